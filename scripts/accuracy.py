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
import re
import statistics
import string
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
    p = subprocess.run([tavrel, "register", "--exact", prefix + ".png", "--crop", evaluate.crop_arg(truth), "-o", prefix + ".bin",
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
    p = subprocess.run([tavrel, "read", "--exact", prefix + ".png", "--samples", samples, "--crop", evaluate.crop_arg(truth), "--json",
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


TEMPLATE = os.path.join(ROOT, "docs", "templates", "accuracy.md.in")
_MARKER = re.compile(r"<!-- (if (\w+)|else|end) -->")
_LIST = re.compile(r"\$\{(\w+)\}")


def fill_template(text, values):
    """The report from its template: its leading comment dropped, the sections between
    <!-- if NAME --> and <!-- else --> or <!-- end --> kept by the truth of values[NAME] (the
    <!-- else --> part otherwise), a line holding only ${NAME} of a list replaced by its lines
    (none: the line goes), every other ${NAME} by its value. Sections do not nest."""
    text = text[text.index("-->") + len("-->"):].lstrip("\n") if text.startswith("<!--") else text
    out, keep = [], True
    for line in text.split("\n"):
        marker = _MARKER.fullmatch(line)
        if marker:
            keep = bool(values[marker.group(2)]) if marker.group(2) else (not keep if marker.group(1) == "else" else True)
            continue
        if not keep:
            continue
        whole = _LIST.fullmatch(line)
        if whole and isinstance(values[whole.group(1)], list):
            out.extend(values[whole.group(1)])
        else:
            out.append(string.Template(line).substitute(values))
    return "\n".join(out)


def _frame_of(truth):
    return "%dx%d" % (truth["frame"]["width"], truth["frame"]["height"])


def _scene_rows():
    rows = []
    for f in FRAMES:
        g = scenes.GEOMETRIES[f]
        cx, cy, cw, ch = g["crop"]
        b = scenes.bands(ch)
        t, s = g["tile"], g["sheet_tile"]
        rows.append("| %s | %d,%d %d × %d | %s, %d rows | %d × (%d + %d) | %d × (%d + %d) |" % (
            f, cx, cy, cw, ch, ", ".join(str(y) for _, y, _ in b), b[0][2], t["width"], t["face"], t["strip"],
            s["width"], s["face"], s["strip"]))
    return rows


def _sheet_figures(groups, sheets, samples, sample_note):
    """The sample sheets' table, the sheets not fully registered by the step that stopped them,
    and a note for each group read with another group's samples or not at all."""
    rows, frame_fail = [], collections.Counter()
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
        rows.append("| %s | %s | %s | %d | %s | %s | %s | %.0f ms |" % (
            ts, c, f, len(rs), pct(sum(r["count"] == 36 for r in rs), len(rs)),
            pct(sum(r["count"] >= 34 for r in rs), len(rs)),
            pct(sum(r["matched"] for r in rs), sum(r["count"] for r in rs)), median([r["ms"] for r in rs])))
    notes = []
    for g in groups:
        if samples[g] is None:
            notes.append("- %s / %s / %s: no sheet registered 34 slots; its hands were not read." % g)
        elif g in sample_note:
            notes.append("- %s / %s / %s: hands read with a sample set %s." % (g + (sample_note[g],)))
    all_sheets = [r for rs in sheets.values() for r in rs]
    easy_sheets = [r for k, rs in sheets.items() if k[1] == "easy" for r in rs]
    return {
        "sheet_rows": rows, "sheet_failures": bool(frame_fail), "sample_notes": notes,
        "sheet_failure_rows": ["| %s | %s | %d |" % (c, stage, n) for (c, stage), n in sorted(frame_fail.items())],
        "easy_sheets_full": pct(sum(r["count"] == 36 for r in easy_sheets), len(easy_sheets)),
        "all_sheets_full": pct(sum(r["count"] == 36 for r in all_sheets), len(all_sheets)),
    }


def _row_figures(groups, hand_results, truth_of):
    """Localisation per tileset, condition, frame, layout and row, and the recall of every
    condition, layout and row (recall_<condition>_<layout>_<row>)."""
    agg = collections.defaultdict(lambda: collections.Counter())
    for r in hand_results:
        t = truth_of[r["prefix"]]
        key = (t["tileset"], t["condition"], _frame_of(t), t["layout"])
        for name in ROWS:
            row = r["rows"][name]
            a = agg[key + (name,)]
            a["rows"] += 1
            a["truth"] += row["truth"]
            a["det"] += row["detected"]
            a["matched"] += row["matched"]
            a["exact"] += row["exact_count"]
    rows = []
    for ts, c, f in groups:
        for lay in LAYOUTS:
            for name in ROWS:
                a = agg[(ts, c, f, lay, name)]
                if not a["rows"]:
                    continue
                rows.append("| %s | %s | %s | %s | %s | %d | %d | %s | %s | %s |" % (
                    ts, c, f, lay, name, a["rows"], a["truth"], pct(a["matched"], a["truth"]),
                    pct(a["matched"], a["det"]), pct(a["exact"], a["rows"])))
    out = {"row_rows": rows}
    for c in CONDITIONS:
        for lay in LAYOUTS:
            for name in ROWS:
                m = sum(a["matched"] for k, a in list(agg.items()) if k[1] == c and k[3] == lay and k[4] == name)
                t = sum(a["truth"] for k, a in list(agg.items()) if k[1] == c and k[3] == lay and k[4] == name)
                out["recall_%s_%s_%s" % (c, lay, name)] = pct(m, t)
    return out


def _loss_figures(hand_results, truth_of):
    """Every lost true tile by the step that stopped its row, and the largest loss of each
    condition's long hand rows (top_loss_<condition>_long_hand)."""
    lost = collections.defaultdict(collections.Counter)
    truths = collections.Counter()
    for r in hand_results:
        t = truth_of[r["prefix"]]
        for name in ROWS:
            row = r["rows"][name]
            key = (t["condition"], t["layout"], name)
            truths[key] += row["truth"]
            lost[key].update(losses(row, t["crop"]["w"]))
    rows = []
    for c in CONDITIONS:
        for lay in LAYOUTS:
            for name in ROWS:
                key = (c, lay, name)
                for i, (stage, n) in enumerate(lost[key].most_common()):
                    rows.append("| %s | %s | %s | %s | %s | %d |" % (c, lay, name, truths[key] if i == 0 else "",
                                                                     stage, n))
    out = {"loss_rows": rows}
    for c in CONDITIONS:
        key = (c, "long", "hand")
        if not lost[key]:
            out["top_loss_%s_long_hand" % c] = "none"
        else:
            stage, n = lost[key].most_common(1)[0]
            out["top_loss_%s_long_hand" % c] = "%s (%d of %d tiles)" % (stage, n, truths[key])
    return out


def _called_figures(hand_results, truth_of):
    """The called rows of the easy long hands: by frame and meld count (whether their probe
    columns cross standing tiles), and by their first tile."""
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
        key = (_frame_of(t), len(tiles) // 3)
        melds[key + ("rows",)] += 1
        melds[key + ("crossed",)] += crossed
        melds[key + ("truth",)] += row["truth"]
        melds[key + ("matched",)] += row["matched"]
    meld_rows = []
    for f in FRAMES:
        for m in (3, 4):
            key = (f, m)
            if melds[key + ("rows",)]:
                meld_rows.append("| %s | %d | %d | %d | %s |" % (
                    f, m, melds[key + ("rows",)], melds[key + ("crossed",)],
                    pct(melds[key + ("matched",)], melds[key + ("truth",)])))
    return {
        "meld_table": bool(melds), "meld_rows": meld_rows, "first_called_table": bool(called),
        "first_called_rows": ["| %s | %d | %s |" % (k, called[(k, "rows")],
                                                    pct(called[(k, "matched")], called[(k, "truth")]))
                              for k in ("standing", "sideways")] if called else [],
        "called_first_standing": pct(called[("standing", "matched")], called[("standing", "truth")]),
        "called_first_sideways": pct(called[("sideways", "matched")], called[("sideways", "truth")]),
    }


def _recognition_figures(groups, hand_results, truth_of):
    """Recognition per group (hand rows apart), the most confused pairs and each kind's rate."""
    rows = []
    confusion = collections.Counter()
    per_kind = collections.defaultdict(collections.Counter)
    for ts, c, f in groups:
        n = ok = wp = wp_ok = alln = allok = 0
        for r in hand_results:
            t = truth_of[r["prefix"]]
            if (t["tileset"], t["condition"], _frame_of(t)) != (ts, c, f):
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
        rows.append("| %s | %s | %s | %d | %s | %s | %s | %s |" % (ts, c, f, n, pct(ok, n), pct(wp, n),
                                                                   pct(wp_ok, wp), pct(allok, alln)))
    names = tileset.SAMPLE_NAMES
    return {
        "recognition_rows": rows,
        "confusion_rows": ["| %s | %s | %d |" % (names[a], names[b], n) for (a, b), n in confusion.most_common(15)],
        "kind_rows": ["| %s | %d | %s |" % (names[k], per_kind[k]["n"], pct(per_kind[k]["ok"], per_kind[k]["n"]))
                      for k in range(34)],
    }


def _closeness_figures(hand_results):
    """How far the true kind's score was from the chosen one's on misrecognised tiles, and the
    blank test's count."""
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
    names = tileset.SAMPLE_NAMES
    return {
        "how_close": bool(gaps), "misrecognised": "%d" % len(gaps),
        "gap_median": "%d" % median(gaps) if gaps else "", "gap_within_3": pct(sum(g <= 3 for g in gaps), len(gaps)),
        "rank_median": "%d" % median(ranks) if ranks else "",
        "chosen_in_error": ", ".join("%s (%d)" % (names[k], n) for k, n in chosen.most_common(4)),
        "blank_tiles": "%d" % blank, "haku_found": "%d" % haku_found, "haku_recognised": "%d" % haku_ok,
    }


def _experiment_figures(hand_results, variant_results):
    """The overall recognition rate, the no-strip experiment's rates before and after, and the
    experiments' table."""
    ok, n = recognition_rate(hand_results)
    base_ok = base_n = var_ok = var_n = 0
    rows = []
    for (v, ts, f), (base, res) in sorted(variant_results.items()):
        bok, bn = recognition_rate(base)
        vok, vn = recognition_rate(res)
        rows.append("| %s | %s | %s | %d | %s | %d | %s |" % (ts, f, v, bn, pct(bok, bn), vn, pct(vok, vn)))
        if v == "no-strip":
            base_ok, base_n, var_ok, var_n = base_ok + bok, base_n + bn, var_ok + vok, var_n + vn
    return {
        "recognised": pct(ok, n), "no_strip_figures": bool(base_n and var_n),
        "no_strip_before": pct(base_ok, base_n), "no_strip_after": pct(var_ok, var_n),
        "experiments": bool(variant_results), "experiment_rows": rows,
    }


def _time_rows(sheets, hand_results):
    rows = []
    for f in FRAMES:
        w = int(f.split("x")[0])
        reg = [r["ms"] for k, rs in sheets.items() if k[2] == w for r in rs]
        det = [r["ms"]["crop"] + r["ms"]["detect"] for r in hand_results if "-%s-" % f in r["prefix"]]
        rec = [r["ms"]["recognise"] for r in hand_results if "-%s-" % f in r["prefix"]]
        rows.append("| %s | %.1f ms | %.1f ms | %.1f ms |" % (f, median(reg), median(det), median(rec)))
    return rows


def write_report(args, groups, sheets, samples, sample_note, hand_results, variant_results):
    """docs/accuracy.md: the template docs/templates/accuracy.md.in filled with this run's
    figures, then the reader's section."""
    truth_of = {r["prefix"]: json.load(open(r["prefix"] + ".json")) for r in hand_results}
    values = {"sheets_per_group": "%d" % args.sheets, "hands_per_group": "%d" % args.hands,
              "variant_hands": "%d" % args.variant_hands, "scene_rows": _scene_rows(),
              "time_rows": _time_rows(sheets, hand_results), "reader_section": reader_section()}
    values.update(_sheet_figures(groups, sheets, samples, sample_note))
    values.update(_row_figures(groups, hand_results, truth_of))
    values.update(_loss_figures(hand_results, truth_of))
    values.update(_called_figures(hand_results, truth_of))
    values.update(_recognition_figures(groups, hand_results, truth_of))
    values.update(_closeness_figures(hand_results))
    values.update(_experiment_figures(hand_results, variant_results))
    with open(TEMPLATE) as fh:
        text = fill_template(fh.read(), values)
    with open(args.report, "w") as fh:
        fh.write(text)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
