#!/usr/bin/python3
"""Accuracy report of the exact reading path on synthetic photos (run by hand, not a test).

Renders sample sheets and winning hands with the scene synthesizer (tools/synth) for every
tileset, condition set and frame size, registers every sheet and reads every hand with the
`tavrel` tool, compares the results with the ground truth and writes docs/accuracy.md.

  /usr/bin/python3 scripts/accuracy.py [--tavrel build/normal/tavrel] [--out build/accuracy]
      [--hands 100] [--sheets 10] [--jobs 4] [--report docs/accuracy.md]

Needs Debian's python3 with numpy and PIL, rsvg-convert and the kmahjongg tilesets
(scripts/setup.sh installs them) and a built tavrel (scripts/run.sh builds one).
"""

import argparse
import collections
import json
import multiprocessing
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "synth"))
import evaluate  # noqa: E402
import scene as scenes  # noqa: E402
import synth  # noqa: E402
import tileset  # noqa: E402

TILESETS = ("default", "classic")
CONDITIONS = ("easy", "hard")
FRAMES = ("640x480", "1280x720")
LAYOUTS = ("usual", "long")
ROWS = evaluate.ROW_NAMES

_faces = {}


def _crop_arg(truth):
    c = truth["crop"]
    return "%d,%d,%d,%d" % (c["x"], c["y"], c["w"], c["h"])


# Experiments on the easy long hands: tiles without the thickness strip (sheets and hands), and
# sheets whose tiles are as large as the hand tiles (the hands unchanged).
VARIANTS = {"no-strip": {"strip": False}, "hand-scale-sheet": {"sheet_scale": "hand"}}


def _render(job):
    kind, ts, cond, frame, layout, i, out, cache, variant = job
    name = "%s-%s-%s-%s-%s-%03d" % (kind, ts, cond, frame, layout, i)
    options = {}
    if variant and (kind == "sheet" or variant == "no-strip"):
        name = variant + "-" + name
        options = VARIANTS[variant]
    prefix = os.path.join(out, name)
    if not os.path.exists(prefix + ".json"):
        if ts not in _faces:
            _faces[ts] = tileset.load_faces(ts, cache)
        synth.render_scene(kind, ts, cond, layout if kind == "hand" else "long", frame, 7000 + i, prefix, _faces[ts],
                           **options)
    return prefix


def _register(job):
    tavrel, prefix = job
    truth = json.load(open(prefix + ".json"))
    p = subprocess.run([tavrel, "register", "--exact", prefix + ".png", "--crop", _crop_arg(truth), "-o", prefix + ".bin",
                        "--json"], capture_output=True, text=True)
    if not p.stdout.strip():
        raise RuntimeError("tavrel register failed on %s: %s" % (prefix, p.stderr))
    result = json.loads(p.stdout)
    out = evaluate.compare_sheet(result, truth)
    out.update(prefix=prefix, ms=result["timings_ms"]["register"], diagnosis=result["diagnosis"])
    return out


def _read(job):
    tavrel, prefix, samples = job
    truth = json.load(open(prefix + ".json"))
    p = subprocess.run([tavrel, "read", "--exact", prefix + ".png", "--samples", samples, "--crop", _crop_arg(truth), "--json",
                        "--all-scores"], capture_output=True, text=True, check=True)
    result = json.loads(p.stdout)
    rows = evaluate.compare_hand(result, truth)
    first_sideways = bool(truth["rows"][2]["tiles"]) and truth["rows"][2]["tiles"][0]["sideways"]
    return {"prefix": prefix, "rows": rows, "ms": result["timings_ms"], "first_called_sideways": first_sideways}


def frame_failure(diag, band_w):
    """Why a row frame failed its sanity test, from the probes' hits."""
    hits = diag.get("probe_hits")
    if not hits:
        return "no frame logged"
    if any(v == 9999 for v in hits["top"] + hits["bottom"]):
        return "a top or bottom probe column crossed no tile (a gap, a sideways tile or a short row)"
    if any(v == 9999 for v in hits["left"] + hits["right"]):
        return "a side probe row crossed no tile"
    if any(v == 5 for v in hits["left"] + hits["top"]):
        return "content at a probe's first position (mat brighter than 32)"
    return "frame height or left edge outside the band's limits"


def losses(row, band_w):
    """(stage, count) of the truth tiles a row lost."""
    out = collections.Counter()
    lost = row["truth"] - row["matched"]
    if lost <= 0:
        return out
    stop = row["stop"]
    misplaced = min(lost, row["detected"] - row["matched"])
    if misplaced:
        out["walk: rectangle off the tile (IoU < 0.5)"] += misplaced
    rest = lost - misplaced
    stage = {
        "row_frame": "row frame: " + frame_failure(row["diagnosis"], band_w),
        "first_tile": "first tile: size search power 99 or less",
        "empty_place": "judgement: next place judged empty",
        "weak_tile": "walk: position search power 70 or less",
        "bounds": "walk: next guess outside the band",
        "row_length": "walk: row frame width used up",
        "full": "capacity: list full",
    }.get(stop, "walk: " + stop)
    if rest:
        out[stage] += rest
    return out


def summary(agg, lost, truths, hand_results, variant_results, sheets):
    """The findings, with the figures of this run."""
    def recall(cond, layout, row):
        m = t = 0
        for k, a in agg.items():
            if k[1] == cond and k[3] == layout and k[4] == row:
                m += a["matched"]
                t += a["truth"]
        return pct(m, t)

    def top_loss(cond, layout, row):
        key = (cond, layout, row)
        if not lost[key]:
            return "none"
        stage, n = lost[key].most_common(1)[0]
        return "%s (%d of %d tiles)" % (stage, n, truths[key])

    all_sheets = [r for rs in sheets.values() for r in rs]
    easy_sheets = [r for k, rs in sheets.items() if k[1] == "easy" for r in rs]
    ok, n = recognition_rate(hand_results)
    base_ok = base_n = var_ok = var_n = 0
    for (v, _, _), (base, res) in variant_results.items():
        if v != "no-strip":
            continue
        a, b = recognition_rate(base)
        c, d = recognition_rate(res)
        base_ok, base_n, var_ok, var_n = base_ok + a, base_n + b, var_ok + c, var_n + d
    S = ["## Findings\n"]
    S.append("- **Sheets.** %s of the easy sheets and %s of all sheets were registered with all 36 slots. A "
             "sheet fails as a whole at its row frame when one of the frame's sample lines runs along the dark "
             "gap between two tile rows or columns (the probe then finds no content and its sentinel 9999 "
             "enters the average), and under the hard conditions also when the mat is brighter than 32 where "
             "a probe starts." % (pct(sum(r["count"] == 36 for r in easy_sheets), len(easy_sheets)),
                                  pct(sum(r["count"] == 36 for r in all_sheets), len(all_sheets))))
    S.append("- **Usual layouts.** Dora rows of 1 to 4 tiles are found in %s of their tiles and called rows of "
             "0 to 3 melds in %s (easy): by design, a row is found only when its tiles cross all four probe "
             "columns at 2/7 to 5/7 of the band width, and a sideways tile under a top or bottom probe column "
             "puts its top or bottom outside the probe's range. Hand rows: %s (easy), %s (hard)." % (
                 recall("easy", "usual", "dora"), recall("easy", "usual", "called"),
                 recall("easy", "usual", "hand"), recall("hard", "usual", "hand")))
    S.append("- **Long layouts.** Dora rows %s, hand rows %s, called rows %s of their tiles (easy); %s, %s and "
             "%s (hard). The largest loss of an easy hand row: %s. Of a hard hand row: %s." % (
                 recall("easy", "long", "dora"), recall("easy", "long", "hand"), recall("easy", "long", "called"),
                 recall("hard", "long", "dora"), recall("hard", "long", "hand"), recall("hard", "long", "called"),
                 top_loss("easy", "long", "hand"), top_loss("hard", "long", "hand")))
    first = collections.Counter()
    for r in hand_results:
        t = json.load(open(r["prefix"] + ".json"))
        if t["layout"] == "long" and t["condition"] == "easy":
            k = "sideways" if r["first_called_sideways"] else "standing"
            first[k + "m"] += r["rows"]["called"]["matched"]
            first[k + "t"] += r["rows"]["called"]["truth"]
    S.append("- **Called tiles.** With the sideways tile against the row's near edge (usual layouts) the existence "
             "judgement cannot reach it: its downward scan covers as many rows as the previous tile is wide, "
             "starting half a tile height above it, which ends above a sideways tile's top unless tiles are "
             "wider than three quarters of their height. The long layouts align it with the far edge; then "
             "the sideways search runs. An easy long called row is found in %s of its tiles when it starts "
             "with a standing tile and in %s when it starts with a sideways one (the first-tile search then "
             "fits a nearly square rectangle and the walk goes on from that size); at 640 × 480 four melds "
             "nearly fill the crop and are rarely found (table below)." % (
                 pct(first["standingm"], first["standingt"]), pct(first["sidewaysm"], first["sidewayst"])))
    if base_n and var_n:
        S.append("- **Recognition.** %s of the found tiles were recognised. The loss is mostly in the cut, not "
                 "in the comparison: on the same easy long hands, rendering tiles without their thickness strip "
                 "raises the rate from %s to %s, because a sample is cut with its strip (a slot is the row pitch "
                 "high) and a hand tile without it (the first-tile search keeps the smallest best rectangle), so "
                 "their edge maps are scaled differently. Among the remaining errors the sparse edge maps "
                 "(SOUZU_2 above all) attract tiles whose marks do not coincide with their own sample's." % (
                     pct(ok, n), pct(base_ok, base_n), pct(var_ok, var_n)))
    else:
        S.append("- **Recognition.** %s of the found tiles were recognised." % pct(ok, n))
    S.append("")
    return S


def pct(a, b):
    return "–" if b == 0 else "%.1f %%" % (100.0 * a / b)


def median(values):
    return statistics.median(values) if values else float("nan")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tavrel", default=os.path.join(ROOT, "build", "normal", "tavrel"))
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "accuracy"))
    ap.add_argument("--hands", type=int, default=100, help="hands per tileset, condition and frame size")
    ap.add_argument("--sheets", type=int, default=10, help="sheets per tileset, condition and frame size")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--variant-hands", type=int, default=25,
                    help="easy long hands per tileset and frame size for each experiment")
    ap.add_argument("--report", default=os.path.join(ROOT, "docs", "accuracy.md"))
    ap.add_argument("--reader-section-only", action="store_true",
                    help="only refresh the report's section on the robust reader from docs/reader-accuracy.md")
    args = ap.parse_args(argv)
    if args.reader_section_only:
        with open(args.report) as fh:
            text = fh.read()
        cut = text.find(READER_HEADING)
        if cut >= 0:
            text = text[:cut].rstrip("\n") + "\n"
        with open(args.report, "w") as fh:
            fh.write(text + "\n" + "\n".join(reader_section()) + "\n")
        return 0
    if not os.path.exists(args.tavrel):
        sys.exit("accuracy: %s not found (build it: bash scripts/run.sh)" % args.tavrel)
    scenes_dir = os.path.join(args.out, "scenes")
    cache = os.path.join(args.out, "face-cache")
    os.makedirs(scenes_dir, exist_ok=True)
    for ts in TILESETS:
        tileset.load_faces(ts, cache)  # once, before the workers share the cache

    started = time.time()
    groups = [(ts, c, f) for ts in TILESETS for c in CONDITIONS for f in FRAMES]
    jobs = []
    for ts, c, f in groups:
        jobs += [("sheet", ts, c, f, "sheet", i, scenes_dir, cache, None) for i in range(args.sheets)]
        jobs += [("hand", ts, c, f, LAYOUTS[i % 2], i, scenes_dir, cache, None) for i in range(args.hands)]
    variant_jobs = []
    for v in VARIANTS:
        for ts in TILESETS:
            for f in FRAMES:
                variant_jobs += [("sheet", ts, "easy", f, "sheet", i, scenes_dir, cache, v) for i in range(args.sheets)]
                variant_jobs += [("hand", ts, "easy", f, "long", 2 * i + 1, scenes_dir, cache, v)
                                 for i in range(min(args.variant_hands, args.hands // 2))]
    with multiprocessing.Pool(args.jobs) as pool:
        prefixes = pool.map(_render, jobs + variant_jobs, chunksize=4)
        print("accuracy: %d scenes rendered (%.0f s)" % (len(prefixes), time.time() - started), flush=True)
        by_group = collections.defaultdict(lambda: {"sheets": [], "hands": []})
        for job, prefix in zip(jobs + variant_jobs, prefixes):
            by_group[job[1:4] + (job[8],)]["sheets" if job[0] == "sheet" else "hands"].append((job[4], prefix))
        all_groups = by_group
        by_group = {k[:3]: v for k, v in all_groups.items() if k[3] is None}

        sheet_results = pool.map(_register, [(args.tavrel, p) for g in groups for _, p in by_group[g]["sheets"]])
        sheets = collections.defaultdict(list)
        for r in sheet_results:
            t = json.load(open(r["prefix"] + ".json"))
            sheets[(t["tileset"], t["condition"], t["frame"]["width"])].append(r)
        # The sample set each group's hands are read with: its first sheet with all 34 kinds,
        # else the first such sheet of the same tileset and frame size under the other condition.
        samples, sample_note = {}, {}
        for ts, c, f in groups:
            w = int(f.split("x")[0])
            ok = [r for r in sheets[(ts, c, w)] if r["count"] >= 34]
            if not ok:
                other = [r for cc in CONDITIONS for r in sheets[(ts, cc, w)] if r["count"] >= 34]
                ok, sample_note[(ts, c, f)] = other, "from a sheet of another condition"
            samples[(ts, c, f)] = ok[0]["prefix"] + ".bin" if ok else None
        read_jobs = [(args.tavrel, p, samples[g]) for g in groups for _, p in by_group[g]["hands"] if samples[g]]
        hand_results = pool.map(_read, read_jobs, chunksize=4)
        variant_results = run_variants(pool, args.tavrel, all_groups, samples)
    print("accuracy: %d sheets registered, %d hands read (%.0f s)" %
          (len(sheet_results), len(hand_results), time.time() - started), flush=True)

    write_report(args, groups, sheets, samples, sample_note, hand_results, variant_results)
    print("accuracy: report written to %s" % args.report)
    return 0


def run_variants(pool, tavrel, by_group, samples):
    """Recognition of the easy long hands per experiment, beside the same hands as rendered and read
    with the group's own sample set."""
    out = {}
    for v in VARIANTS:
        for ts in TILESETS:
            for f in FRAMES:
                g = by_group[(ts, "easy", f, v)]
                regs = pool.map(_register, [(tavrel, p) for _, p in g["sheets"]])
                ok = [r for r in regs if r["count"] >= 34]
                if not ok or not samples.get((ts, "easy", f)):
                    continue
                hands = [p for _, p in g["hands"]]
                baseline = [os.path.join(os.path.dirname(p), os.path.basename(p)[len(v) + 1:]) if v == "no-strip"
                            else p for p in hands]
                res = pool.map(_read, [(tavrel, p, ok[0]["prefix"] + ".bin") for p in hands])
                res_base = pool.map(_read, [(tavrel, p, samples[(ts, "easy", f)]) for p in baseline])
                out[(v, ts, f)] = (res_base, res)
    return out


def recognition_rate(results):
    n = ok = 0
    for r in results:
        for name in ROWS:
            for p in r["rows"][name]["pairs"]:
                n += 1
                ok += p["kind"] == p["true_kind"]
    return ok, n


READER_HEADING = "## The robust reader (the tool's default)"


def reader_section():
    """The reader's figures, taken from docs/reader-accuracy.md (written by scripts/reader_eval.py
    from freshly rendered scenes of the same synthesizer, with the exact path's figures beside
    them), its headings moved one level down."""
    path = os.path.join(ROOT, "docs", "reader-accuracy.md")
    L = [READER_HEADING, ""]
    if not os.path.exists(path):
        return L + ["No reader figures yet: run `/usr/bin/python3 scripts/reader_eval.py` (see its --help)."]
    L.append("The tables above measure the library's exact path (`tavrel --exact`, the app's JNI "
             "workflow). `tavrel register` and `tavrel read` use the robust reader (`reader/`) by "
             "default; its figures follow, from `docs/reader-accuracy.md`, made by "
             "`scripts/reader_eval.py` with the exact path's figures on the same scenes beside them.")
    L.append("")
    with open(path) as fh:
        lines = fh.read().splitlines()
    for line in lines[1:]:  # its title is this section's heading
        L.append("#" + line if line.startswith("#") else line)
    return L


def write_report(args, groups, sheets, samples, sample_note, hand_results, variant_results):
    truth_of = {}
    for r in hand_results:
        t = json.load(open(r["prefix"] + ".json"))
        truth_of[r["prefix"]] = t
    L = []
    L.append("# Reading accuracy on synthetic photos\n")
    L.append("Produced by `scripts/accuracy.py` (run by hand: `/usr/bin/python3 scripts/accuracy.py`). "
             "Scenes come from the scene synthesizer (`tools/synth`), rendered from the kmahjongg "
             "tilesets `default` and `classic`; every sheet is registered and every hand read with "
             "`tavrel`, which runs the library's exact path (the same functions as `TavrelDetector` "
             "and `TavrelResultDetector`, then the nearest-template recogniser on every row).\n")
    L.append("Per tileset, condition set and frame size: %d sheets and %d hands (half in the usual layout, "
             "half in the long one). Rendered images stay in the output folder and are not committed.\n"
             % (args.sheets, args.hands))
    summary_at = len(L)
    L.append("## Scenes\n")
    L.append("| Frame | Guide crop | Bands (top rows in the crop, height) | Hand tile (width × face + strip) | Sheet tile |")
    L.append("|---|---|---|---|---|")
    for f in FRAMES:
        g = scenes.GEOMETRIES[f]
        cx, cy, cw, ch = g["crop"]
        b = scenes.bands(ch)
        t, s = g["tile"], g["sheet_tile"]
        L.append("| %s | %d,%d %d × %d | %s, %d rows | %d × (%d + %d) | %d × (%d + %d) |" % (
            f, cx, cy, cw, ch, ", ".join(str(y) for _, y, _ in b), b[0][2], t["width"], t["face"], t["strip"],
            s["width"], s["face"], s["strip"]))
    L.append("")
    L.append("- **Layouts.** *usual*: 1–4 dora indicators, 13 or 14 hand tiles, 0–3 called melds (one "
             "tile of each meld sideways, against the row's near edge, as players lay them). *long*: 10–12 "
             "dora indicators, 13 or 14 hand tiles, 3 or 4 melds, the sideways tiles aligned with the "
             "standing tiles' far edge, each meld's sideways tile and the row's start chosen so that the row "
             "frame's four probe columns cross standing tiles: long enough, and arranged, for every band's "
             "path to run. Dora and hand rows are not arranged: a gap under a probe column happens.")
    L.append("- **Conditions.** *easy*: dark even mat (library gray at most 25), even light, noise σ 1, "
             "2-pixel gaps. *hard*: mat gray 22–40, a light gradient (×0.80 to ×1.12), noise σ 4, blur "
             "0.5–1.1 px, rotation up to ±1.5°, tile size ×0.95–1.05, gaps of 1–3 pixels.")
    L.append("- Sheet tiles are larger than hand tiles: a user fills the guide with the sheet. Hand tiles "
             "are narrower than real ones (width / height about 0.6): 14 of them must fit across the crop "
             "while standing at least half a band high.")
    L.append("- A tile counts as found when a reported rectangle overlaps its face with IoU ≥ 0.5 "
             "(one-to-one, best pairs first). Recognition is scored on found tiles.\n")

    # ---- sheets
    L.append("## Sample sheets\n")
    L.append("| Tileset | Condition | Frame | Sheets | All 36 slots | 34 or more | Slots on their tile (IoU ≥ 0.5) | Median time |")
    L.append("|---|---|---|---|---|---|---|---|")
    frame_fail = collections.Counter()
    for ts, c, f in groups:
        rs = sheets[(ts, c, int(f.split("x")[0]))]
        for r in rs:
            if r["count"] < 36:
                stage = {"bounds": "a slot guess outside the sheet", "weak_tile": "a slot's power 80 or less"}.get(
                    r["stop"], r["stop"])
                reason = frame_failure(r["diagnosis"], scenes.GEOMETRIES[f]["crop"][2])
                if r["count"] == 0 and not reason.startswith("frame height"):
                    stage = "row frame: " + reason
                elif r["count"] == 0:
                    stage = "first slot: " + stage
                else:
                    stage = ("a slot of the first row: " if r["count"] < 9 else "a slot of a later row: ") + stage
                frame_fail[(c, stage)] += 1
        L.append("| %s | %s | %s | %d | %s | %s | %s | %.0f ms |" % (
            ts, c, f, len(rs), pct(sum(r["count"] == 36 for r in rs), len(rs)),
            pct(sum(r["count"] >= 34 for r in rs), len(rs)),
            pct(sum(r["matched"] for r in rs), sum(r["count"] for r in rs)), median([r["ms"] for r in rs])))
    L.append("")
    if frame_fail:
        L.append("Sheets not fully registered, by the step that stopped them:\n")
        L.append("| Condition | Step | Sheets |")
        L.append("|---|---|---|")
        for (c, stage), n in sorted(frame_fail.items()):
            L.append("| %s | %s | %d |" % (c, stage, n))
        L.append("")
    for g in groups:
        if samples[g] is None:
            L.append("- %s / %s / %s: no sheet registered 34 slots; its hands were not read." % g)
        elif g in sample_note:
            L.append("- %s / %s / %s: hands read with a sample set %s." % (g + (sample_note[g],)))
    L.append("")

    # ---- rows
    L.append("## Tile localisation per row\n")
    L.append("Recall: share of the true tiles found; precision: share of the reported tiles that lie on a "
             "true tile; exact count: share of rows reported with exactly the true number of tiles.\n")
    L.append("| Tileset | Condition | Frame | Layout | Row | Rows | True tiles | Recall | Precision | Exact count |")
    L.append("|---|---|---|---|---|---|---|---|---|---|")
    agg = collections.defaultdict(lambda: collections.Counter())
    for r in hand_results:
        t = truth_of[r["prefix"]]
        key = (t["tileset"], t["condition"], "%dx%d" % (t["frame"]["width"], t["frame"]["height"]), t["layout"])
        for name in ROWS:
            row = r["rows"][name]
            a = agg[key + (name,)]
            a["rows"] += 1
            a["truth"] += row["truth"]
            a["det"] += row["detected"]
            a["matched"] += row["matched"]
            a["exact"] += row["exact_count"]
    for ts, c, f in groups:
        for lay in LAYOUTS:
            for name in ROWS:
                a = agg[(ts, c, f, lay, name)]
                if not a["rows"]:
                    continue
                L.append("| %s | %s | %s | %s | %s | %d | %d | %s | %s | %s |" % (
                    ts, c, f, lay, name, a["rows"], a["truth"], pct(a["matched"], a["truth"]),
                    pct(a["matched"], a["det"]), pct(a["exact"], a["rows"])))
    L.append("")

    # ---- losses
    L.append("## Where tiles are lost\n")
    L.append("Every true tile that was not found, charged to the step that stopped its row (read from "
             "the library's log lines: the row frame's probe hits and the walk's stop message). Rows "
             "with no true tile are left out.\n")
    lost = collections.defaultdict(collections.Counter)
    truths = collections.Counter()
    for r in hand_results:
        t = truth_of[r["prefix"]]
        band_w = t["crop"]["w"]
        for name in ROWS:
            row = r["rows"][name]
            key = (t["condition"], t["layout"], name)
            truths[key] += row["truth"]
            lost[key].update(losses(row, band_w))
    L.append("| Condition | Layout | Row | True tiles | Step | Tiles lost |")
    L.append("|---|---|---|---|---|---|")
    for c in CONDITIONS:
        for lay in LAYOUTS:
            for name in ROWS:
                key = (c, lay, name)
                for i, (stage, n) in enumerate(lost[key].most_common()):
                    L.append("| %s | %s | %s | %s | %s | %d |" % (c, lay, name, truths[key] if i == 0 else "",
                                                                  stage, n))
    L.append("")
    called = collections.Counter()
    melds = collections.Counter()
    for r in hand_results:
        t = truth_of[r["prefix"]]
        if t["layout"] != "long" or t["condition"] != "easy":
            continue
        row = r["rows"]["called"]
        k = "sideways" if r["first_called_sideways"] else "standing"
        called[(k, "rows")] += 1
        called[(k, "truth")] += row["truth"]
        called[(k, "matched")] += row["matched"]
        tiles = t["rows"][2]["tiles"]
        cw = t["crop"]["w"]
        crossed = all(any(x["face"][0] + 3 <= (q * cw) // 7 < x["face"][0] + x["face"][2] - 3 and not x["sideways"]
                          for x in tiles) for q in range(2, 6))
        f = "%dx%d" % (t["frame"]["width"], t["frame"]["height"])
        key = (f, len(tiles) // 3)
        melds[key + ("rows",)] += 1
        melds[key + ("crossed",)] += crossed
        melds[key + ("truth",)] += row["truth"]
        melds[key + ("matched",)] += row["matched"]
    if melds:
        L.append("Called rows of the easy long layouts by frame size and number of melds. *Arranged*: rows whose "
                 "four probe columns cross standing tiles (3 pixels inside their sides); at 640 × 480 four melds "
                 "nearly fill the crop and leave almost no start column and sideways placement for which this "
                 "holds.\n")
        L.append("| Frame | Melds | Rows | Arranged | Recall |")
        L.append("|---|---|---|---|---|")
        for f in FRAMES:
            for m in (3, 4):
                key = (f, m)
                if melds[key + ("rows",)]:
                    L.append("| %s | %d | %d | %d | %s |" % (f, m, melds[key + ("rows",)], melds[key + ("crossed",)],
                                                            pct(melds[key + ("matched",)], melds[key + ("truth",)])))
        L.append("")
    if called:
        L.append("Called rows of the easy long layouts, by their first tile (when it lies sideways, the first-tile "
                 "search fits a nearly square rectangle on it and the walk goes on from that size):\n")
        L.append("| First called tile | Rows | Recall |")
        L.append("|---|---|---|")
        for k in ("standing", "sideways"):
            L.append("| %s | %d | %s |" % (k, called[(k, "rows")], pct(called[(k, "matched")], called[(k, "truth")])))
        L.append("")

    # ---- recognition
    L.append("## Recognition of found tiles\n")
    L.append("The nearest-template recogniser on the normalised tile images of found tiles, against the "
             "group's sample set. *Well placed*: the reported rectangle lies within 2 pixels of the face "
             "on every side.\n")
    L.append("| Tileset | Condition | Frame | Hand tiles found | Correct | Well placed | Correct when well placed | All rows: correct |")
    L.append("|---|---|---|---|---|---|---|---|")
    confusion = collections.Counter()
    per_kind = collections.defaultdict(collections.Counter)
    for ts, c, f in groups:
        n = ok = wp = wp_ok = alln = allok = 0
        for r in hand_results:
            t = truth_of[r["prefix"]]
            if (t["tileset"], t["condition"], "%dx%d" % (t["frame"]["width"], t["frame"]["height"])) != (ts, c, f):
                continue
            for name in ROWS:
                for p in r["rows"][name]["pairs"]:
                    good = p["kind"] == p["true_kind"]
                    alln += 1
                    allok += good
                    per_kind[p["true_kind"]]["n"] += 1
                    per_kind[p["true_kind"]]["ok"] += good
                    if not good:
                        confusion[(p["true_kind"], p["kind"])] += 1
                    if name != "hand":
                        continue
                    n += 1
                    ok += good
                    b, fc = p["box"], p["face"]
                    placed = max(abs(b[0] - fc[0]), abs(b[1] - fc[1]), abs(b[0] + b[2] - fc[0] - fc[2]),
                                 abs(b[1] + b[3] - fc[1] - fc[3])) <= 2
                    wp += placed
                    wp_ok += placed and good
        L.append("| %s | %s | %s | %d | %s | %s | %s | %s |" % (ts, c, f, n, pct(ok, n), pct(wp, n), pct(wp_ok, wp),
                                                                pct(allok, alln)))
    L.append("")
    names = tileset.SAMPLE_NAMES
    L.append("Most confused pairs of kinds (all rows, all groups):\n")
    L.append("| True kind | Recognised as | Times |")
    L.append("|---|---|---|")
    for (a, b), n in confusion.most_common(15):
        L.append("| %s | %s | %d |" % (names[a], names[b], n))
    L.append("")
    L.append("Recognition by true kind (all rows, all groups):\n")
    L.append("| Kind | Found | Correct |")
    L.append("|---|---|---|")
    for k in range(34):
        v = per_kind[k]
        L.append("| %s | %d | %s |" % (names[k], v["n"], pct(v["ok"], v["n"])))
    L.append("")

    # ---- how close
    L.append("### How close the true kind came\n")
    gaps, ranks, chosen, blank, haku_found, haku_ok = [], [], collections.Counter(), 0, 0, 0
    for r in hand_results:
        for name in ROWS:
            for p in r["rows"][name]["pairs"]:
                if p["score"] == 1000:
                    blank += 1
                if p["true_kind"] == 31:
                    haku_found += 1
                    haku_ok += p["kind"] == 31
                if p["kind"] == p["true_kind"] or not p["all_scores"] or p["true_kind"] == 31:
                    continue
                sc = p["all_scores"]
                gaps.append(sc[p["true_kind"]] - p["score"])
                ranks.append(1 + sum(1 for k, v in enumerate(sc) if k != 31 and v < sc[p["true_kind"]]))
                chosen[p["kind"]] += 1
    if gaps:
        L.append("For the %d misrecognised found tiles (HAKU left out): the true kind scored a median %d points "
                 "(of 255) worse than the chosen one, within 3 points in %s of them; its median rank among the "
                 "33 compared samples was %d. Scores of a tile against its own kind are rarely low: two edge "
                 "maps of the same face differ in a sixth of their pixels or more once the cuts differ by a "
                 "pixel or two, and an edge map with few marks (SOUZU_2, SOUZU_1) is near to every tile whose "
                 "marks do not coincide. The kinds chosen most often in error: %s.\n" % (
                     len(gaps), median(gaps), pct(sum(g <= 3 for g in gaps), len(gaps)), median(ranks),
                     ", ".join("%s (%d)" % (names[k], n) for k, n in chosen.most_common(4))))
    L.append("Blank test: %d found tiles were taken as blank (score 1000); %d HAKU tiles were found and %d of "
             "them recognised. HAKU is decided by the blank test alone (its sample is never compared): a tile "
             "image with more than 122 bright pixels is never HAKU, and a blank face still shows parts of its "
             "outline and of the face-to-strip edge in its tile image whenever the cut is a pixel or two off "
             "(and the classic set's white dragon is drawn, not blank).\n" % (blank, haku_found, haku_ok))

    # ---- experiments
    if variant_results:
        L.append("## Experiments: which step loses the recognition\n")
        L.append("The easy long hands again (%d per tileset and frame size, the same seeds), each read with the "
                 "group's sample set as above and in an experiment: *no-strip* renders sheets and hands without "
                 "the thickness strip; *hand-scale-sheet* renders the sheet with tiles as large as the hand "
                 "tiles (the hands unchanged). A sheet slot's rectangle is the row pitch high (its first guess is "
                 "the row frame's height / 4 and the slot search only tries ±2), so it takes in the strip, while "
                 "the hand's first-tile search keeps the smallest best rectangle, which stops at the face's lower "
                 "edge: the sample and the hand tile are cut differently and scaled differently into 64 × 96.\n"
                 % args.variant_hands)
        L.append("| Tileset | Frame | Experiment | Found tiles | Correct as rendered | Found tiles | Correct in the experiment |")
        L.append("|---|---|---|---|---|---|---|")
        for (v, ts, f), (base, res) in sorted(variant_results.items()):
            bok, bn = recognition_rate(base)
            vok, vn = recognition_rate(res)
            L.append("| %s | %s | %s | %d | %s | %d | %s |" % (ts, f, v, bn, pct(bok, bn), vn, pct(vok, vn)))
        L.append("")

    # ---- timings
    L.append("## Time per call\n")
    L.append("Median wall time inside `tavrel` (the build the report ran with, one core of the machine that ran "
             "it; the crop conversion included). Register: "
             "sheet extraction, matching pipeline and normalisation; detect: `agariMain` over the three "
             "bands; recognise: the nearest-template recogniser on every row.\n")
    L.append("| Frame | Register | Detect | Recognise |")
    L.append("|---|---|---|---|")
    for f in FRAMES:
        w = int(f.split("x")[0])
        reg = [r["ms"] for k, rs in sheets.items() if k[2] == w for r in rs]
        det = [r["ms"]["crop"] + r["ms"]["detect"] for r in hand_results if "-%s-" % f in r["prefix"]]
        rec = [r["ms"]["recognise"] for r in hand_results if "-%s-" % f in r["prefix"]]
        L.append("| %s | %.1f ms | %.1f ms | %.1f ms |" % (f, median(reg), median(det), median(rec)))
    L.append("")
    L[summary_at:summary_at] = summary(agg, lost, truths, hand_results, variant_results, sheets)
    L += [""] + reader_section()
    with open(args.report, "w") as fh:
        fh.write("\n".join(L) + "\n")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
