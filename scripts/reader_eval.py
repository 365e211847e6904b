#!/usr/bin/python3
"""Accuracy of the robust reader on synthesized scenes, scored against their ground truth.

  reader_eval.py [--render [--synth SYNTH.py]] --scenes DIR [--build BUILD] [--hands N] [--sheets N]
                 [--tilesets default,classic] [--conditions easy,hard] [--frames 640x480,1280x720]
                 [--exact] [--markdown OUT.md] [--failures]

With --render the scenes are first rendered by tools/synth/synth.py (or --synth, e.g.
tools/synth/synth_wide.py for the stress conditions "bright", "tilted" and "gray"; one batch
per tileset and condition, in parallel) into DIR/<tileset>-<condition>/. Then every sheet is registered and
every hand read with the templates of a sheet of the same tileset, condition and frame
(hand i uses sheet i mod the sheet count) by BUILD/reader_eval. With --exact the library's
exact path (BUILD/tavrel register / read --json) runs on the same scenes for comparison.

Scores per tileset, condition and frame: tiles found (a detected face box with IoU >= 0.5
against the true face, one to one), tiles recognised (found, right kind, not uncertain),
uncertain and wrong tiles, hands read exactly (every row: as many tiles as the truth, all
found and recognised), sheets registered, and the reader's mean and worst time per hand.
"""

import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "synth"))
import evaluate  # noqa: E402

ROWS = evaluate.ROW_NAMES


def render(args):
    """One synth batch per tileset and condition, run in parallel; face caches warmed first."""
    cache = os.path.join(args.scenes, "face-cache")
    os.makedirs(args.scenes, exist_ok=True)
    synth = args.synth
    tools = os.path.join(ROOT, "tools", "synth")
    for ts in args.tilesets.split(","):
        subprocess.run(["/usr/bin/python3", "-c",
                        "import sys; sys.path.insert(0, %r); import tileset; tileset.load_faces(%r, %r)"
                        % (tools, ts, cache)], check=True)
    jobs = []
    for ts in args.tilesets.split(","):
        for cond in args.conditions.split(","):
            out = os.path.join(args.scenes, "%s-%s" % (ts, cond))
            jobs.append(["/usr/bin/python3", synth, "batch", "--out", out, "--tilesets", ts, "--conditions", cond,
                         "--frames", args.frames, "--sheets", str(args.sheets), "--hands", str(args.hands),
                         "--seed", str(args.seed), "--cache", cache])
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for r in pool.map(lambda cmd: subprocess.run(cmd, capture_output=True, text=True), jobs):
            if r.returncode != 0:
                sys.exit("synth failed:\n" + r.stderr)


def load_scenes(args):
    """{(tileset, condition, frame): {"sheet": [...], "hand": [...]}} of (prefix, truth)."""
    groups = collections.defaultdict(lambda: {"sheet": [], "hand": []})
    wanted = (set(args.tilesets.split(",")), set(args.conditions.split(",")), set(args.frames.split(",")))
    for sub in sorted(os.listdir(args.scenes)):
        index = os.path.join(args.scenes, sub, "index.json")
        if not os.path.exists(index):
            continue
        for e in json.load(open(index)):
            if e["tileset"] not in wanted[0] or e["condition"] not in wanted[1] or e["frame"] not in wanted[2]:
                continue
            prefix = os.path.join(args.scenes, sub, e["name"])
            truth = json.load(open(prefix + ".json"))
            groups[(e["tileset"], e["condition"], e["frame"])][e["kind"]].append((prefix, truth))
    return groups


def job_line(verb, name, prefix, truth, templates):
    f, c = truth["frame"], truth["crop"]
    return " ".join([verb, name, prefix + ".nv21", str(f["width"]), str(f["height"]), str(c["x"]), str(c["y"]),
                     str(c["w"]), str(c["h"]), templates])


def run_driver(build, lines):
    exe = os.path.join(build, "reader_eval")
    r = subprocess.run([exe, "-"], input="\n".join(lines) + "\n", capture_output=True, text=True)
    if r.returncode != 0 and not r.stdout:
        sys.exit("reader_eval failed: " + r.stderr)
    return {o["name"]: o for o in map(json.loads, r.stdout.splitlines())}


def run_group(args, key, scenes, workdir):
    """Registers the group's sheets, reads its hands; returns (sheet results, hand results)."""
    tag = "-".join(key)
    lines = []
    for i, (prefix, truth) in enumerate(scenes["sheet"]):
        lines.append(job_line("register", "%s-sheet%d" % (tag, i), prefix, truth,
                              os.path.join(workdir, "%s-sheet%d.tpl" % (tag, i))))
    sheets = run_driver(args.build, lines)
    ok = [i for i in range(len(scenes["sheet"])) if sheets["%s-sheet%d" % (tag, i)].get("result", {}).get("ok")]
    lines = []
    for i, (prefix, truth) in enumerate(scenes["hand"]):
        tpl = "-"
        if ok:
            s = ok[i % len(ok)] if args.any_sheet else i % len(scenes["sheet"])
            if s in ok:
                tpl = os.path.join(workdir, "%s-sheet%d.tpl" % (tag, s))
        lines.append(job_line("read", "%s-hand%d" % (tag, i), prefix, truth, tpl))
    hands = run_driver(args.build, lines)
    return sheets, hands


def score_sheet(result, truth):
    tiles = [t for r in truth["rows"] for t in r["tiles"]]
    slots = result["slots"]
    matched = sum(1 for k, t in enumerate(tiles[:34]) if slots[k]["w"] > 0 and
                  evaluate.iou([slots[k]["x"], slots[k]["y"], slots[k]["w"], slots[k]["h"]], t["face"]) >= 0.5)
    return result["ok"], matched


def inside_fraction(face, crop):
    x0, y0 = max(0, face[0]), max(0, face[1])
    x1, y1 = min(crop["w"], face[0] + face[2]), min(crop["h"], face[1] + face[3])
    return max(0, x1 - x0) * max(0, y1 - y0) / float(face[2] * face[3])


def score_hand(result, truth, stats, failures, name):
    """Adds one hand to the row statistics; True when it was read exactly. True tiles lying
    more than half outside the crop are not in the picture the reader gets: they are counted as
    "outside" and left out of the figures (a detection of one counts as a stray tile)."""
    crop = truth["crop"]
    truth_rows = {}
    for r in truth["rows"]:
        kept = [t for t in r["tiles"] if inside_fraction(t["face"], crop) > 0.5]
        stats[r["name"]]["outside"] += len(r["tiles"]) - len(kept)
        truth_rows[r["name"]] = kept
    exact = True
    for row in result["rows"]:
        det = row["tiles"]
        tru = truth_rows.get(row["name"], [])
        # Truth index -> detected index.
        pairs = {j: i for i, j, _ in evaluate.match([[t["x"], t["y"], t["w"], t["h"]] for t in det],
                                                    [t["face"] for t in tru])}
        s = stats[row["name"]]
        s["truth"] += len(tru)
        s["detected"] += len(det)
        s["found"] += len(pairs)
        if len(det) != len(tru) or len(pairs) != len(tru):
            exact = False
            failures.append("%s %s: %d detected, %d true, %d found" % (name, row["name"], len(det), len(tru),
                                                                      len(pairs)))
        for j, t in enumerate(tru):
            if j not in pairs:
                continue
            d = det[pairs[j]]
            stats["confidence"]["right" if d["kind"] == t["sampleNo"] else "wrong"].append(d["confidence"])
            if d["uncertain"]:
                s["uncertain"] += 1
                s["uncertain_cut" if d.get("partial") else "uncertain_low"] += 1
                exact = False
                if d["kind"] == t["sampleNo"]:
                    s["uncertain_right"] += 1
                failures.append("%s %s tile %d: uncertain %s/%s (true %s, conf %.3f)" % (
                    name, row["name"], j, d["name"], d["runner_up_name"], t["name"], d["confidence"]))
            elif d["kind"] == t["sampleNo"]:
                s["recognised"] += 1
            else:
                s["wrong"] += 1
                exact = False
                failures.append("%s %s tile %d: %s for %s (conf %.3f)" % (name, row["name"], j, d["name"],
                                                                        t["name"], d["confidence"]))
    return exact


def exact_path(args, scenes):
    """The exact path's figures from `tavrel register` and `tavrel read --json` on the same scenes."""
    tool = os.path.join(args.build, "tavrel")
    if not os.path.exists(tool):
        return None
    # The tool reads with the robust reader by default; --exact picks the library's exact path.
    helptext = subprocess.run([tool, "read", "--help"], capture_output=True, text=True)
    exact_flag = ["--exact"] if "--exact" in helptext.stdout + helptext.stderr else []
    stats = collections.defaultdict(collections.Counter)
    with tempfile.TemporaryDirectory() as tmp:
        sample_files = []
        for i, (prefix, truth) in enumerate(scenes["sheet"]):
            out = os.path.join(tmp, "s%d.bin" % i)
            r = subprocess.run([tool, "register", prefix + ".png", "--crop", evaluate.crop_arg(truth), "-o", out] +
                               exact_flag, capture_output=True, text=True)
            sample_files.append(out if r.returncode == 0 and os.path.exists(out) else None)
            stats["sheets"]["registered"] += 1 if sample_files[-1] else 0
            stats["sheets"]["total"] += 1
        exact_hands = 0
        for i, (prefix, truth) in enumerate(scenes["hand"]):
            c = truth["crop"]
            samples = sample_files[i % len(sample_files)] if sample_files else None
            if samples is None:
                samples = next((s for s in sample_files if s), None)
            cmd = [tool, "read", prefix + ".png", "--crop", evaluate.crop_arg(truth), "--json"] + exact_flag
            if samples is None:
                # No sample set: locate only, against a blank set.
                samples = os.path.join(tmp, "blank.bin")
                open(samples, "wb").write(bytes(208896))
            cmd += ["--samples", samples]
            r = subprocess.run(cmd, capture_output=True, text=True)
            if r.returncode != 0:
                continue
            rows = evaluate.compare_hand(json.loads(r.stdout), truth)
            hand_exact = True
            for name in ROWS:
                row = rows.get(name)
                tru = len([t for t in truth["rows"] if t["name"] == name][0]["tiles"]) if row is None else row["truth"]
                s = stats[name]
                s["truth"] += tru
                if row is None:
                    hand_exact = hand_exact and tru == 0
                    continue
                s["found"] += row["matched"]
                s["recognised"] += sum(1 for p in row["pairs"] if p["kind"] == p["true_kind"])
                if not (row["exact_count"] and row["matched"] == tru and
                        all(p["kind"] == p["true_kind"] for p in row["pairs"])):
                    hand_exact = False
            exact_hands += 1 if hand_exact else 0
        stats["hands"]["exact"] = exact_hands
        stats["hands"]["total"] = len(scenes["hand"])
    return stats


def pct(a, b):
    return "-" if b == 0 else "%.1f" % (100.0 * a / b)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scenes", required=True)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "reader"))
    p.add_argument("--render", action="store_true")
    p.add_argument("--synth", default=os.path.join(ROOT, "tools", "synth", "synth.py"),
                   help="the synthesizer to render with (tools/synth/synth_wide.py adds stress conditions)")
    p.add_argument("--tilesets", default="default,classic")
    p.add_argument("--conditions", default="easy,hard")
    p.add_argument("--frames", default="640x480,1280x720")
    p.add_argument("--sheets", type=int, default=4)
    p.add_argument("--hands", type=int, default=50)
    p.add_argument("--seed", type=int, default=11)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--any-sheet", action="store_true", help="hands use any registered sheet of their group")
    p.add_argument("--exact", action="store_true", help="also score the exact path on the same scenes")
    p.add_argument("--markdown", help="write the tables to this file")
    p.add_argument("--failures", action="store_true", help="list every failing row and tile")
    p.add_argument("--confidence", action="store_true", help="show how the confidence separates right and wrong")
    args = p.parse_args(argv)
    if args.render:
        render(args)
    groups = load_scenes(args)
    if not groups:
        sys.exit("no scenes under " + args.scenes)

    out = []
    header = ("| tileset | condition | frame | hands | found dora / hand / called % | recognised % | uncertain | wrong |"
              " hands exact % | sheets | ms mean / max |")
    out.append(header)
    out.append("|" + "---|" * 11)
    outside = 0
    confidences = {"right": [], "wrong": []}
    steps = collections.Counter()
    all_failures = []
    exact_rows = []
    with tempfile.TemporaryDirectory() as workdir:
        keys = sorted(groups)
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(lambda k: run_group(args, k, groups[k], workdir), keys))
        for key, (sheets, hands) in zip(keys, results):
            scenes = groups[key]
            tag = "-".join(key)
            reg, matched_slots = 0, 0
            for i, (prefix, truth) in enumerate(scenes["sheet"]):
                res = sheets["%s-sheet%d" % (tag, i)]
                if "result" not in res:
                    all_failures.append("%s-sheet%d: %s" % (tag, i, res.get("error")))
                    continue
                ok, m = score_sheet(res["result"], truth)
                reg += 1 if ok else 0
                matched_slots += m
                if not ok or m < 34:
                    all_failures.append("%s-sheet%d: ok=%s, %d of 34 slots match (%s)" % (
                        tag, i, ok, m, res["result"]["failure"]))
            stats = collections.defaultdict(collections.Counter)
            stats["confidence"] = {"right": [], "wrong": []}
            exact, times = 0, []
            for i, (prefix, truth) in enumerate(scenes["hand"]):
                name = "%s-hand%d" % (tag, i)
                res = hands[name]
                if "result" not in res:
                    all_failures.append("%s: %s" % (name, res.get("error")))
                    continue
                times.append(res["ms"])
                if score_hand(res["result"], truth, stats, all_failures, os.path.basename(prefix)):
                    exact += 1
            tot = collections.Counter()
            for r in ROWS:
                tot.update(stats[r])
            for kind in ("right", "wrong"):
                confidences[kind].extend(stats["confidence"][kind])
            outside += tot["outside"]
            steps["sheets not registered"] += len(scenes["sheet"]) - reg
            steps["true tiles not found (localisation)"] += tot["truth"] - tot["found"]
            steps["detections matching no true tile (localisation)"] += tot["detected"] - tot["found"]
            steps["uncertain: face cut by the crop's edge"] += tot["uncertain_cut"]
            steps["uncertain: confidence below the threshold"] += tot["uncertain_low"]
            steps["recognised wrongly"] += tot["wrong"]
            steps["tiles scored"] += tot["truth"]
            found = " / ".join(pct(stats[r]["found"], stats[r]["truth"]) for r in ROWS)
            n = len(scenes["hand"])
            out.append("| %s | %s | %s | %d | %s (all %s) | %s | %d | %d | %s | %d/%d | %.1f / %.1f |" % (
                key[0], key[1], key[2], n, found, pct(tot["found"], tot["truth"]),
                pct(tot["recognised"], tot["truth"]), tot["uncertain"], tot["wrong"], pct(exact, n), reg,
                len(scenes["sheet"]), sum(times) / max(1, len(times)), max(times) if times else 0))
            if args.exact:
                ex = exact_path(args, scenes)
                if ex:
                    et = collections.Counter()
                    for r in ROWS:
                        et.update(ex[r])
                    exact_rows.append("| %s | %s | %s | %d | %s (all %s) | %s | %s | %d/%d |" % (
                        key[0], key[1], key[2], n, " / ".join(pct(ex[r]["found"], ex[r]["truth"]) for r in ROWS),
                        pct(et["found"], et["truth"]), pct(et["recognised"], et["truth"]),
                        pct(ex["hands"]["exact"], n), ex["sheets"]["registered"], ex["sheets"]["total"]))
    if exact_rows:
        out.append("")
        out.append("Exact path on the same scenes:")
        out.append("")
        out.append("| tileset | condition | frame | hands | found dora / hand / called % | recognised % |"
                   " hands exact % | sheets |")
        out.append("|" + "---|" * 8)
        out.extend(exact_rows)
    if outside:
        out.append("")
        out.append("%d true tiles lay more than half outside the crop and were left out." % outside)
    out.append("")
    out.append("Where the reader fails, by step (all groups):")
    out.append("")
    out.append("| step | count |")
    out.append("|---|---|")
    for name in ("tiles scored", "sheets not registered", "true tiles not found (localisation)",
                 "detections matching no true tile (localisation)", "uncertain: face cut by the crop's edge",
                 "uncertain: confidence below the threshold", "recognised wrongly"):
        out.append("| %s | %d |" % (name, steps[name]))
    text = "\n".join(out)
    print(text)
    if args.confidence:
        right, wrong = sorted(confidences["right"]), sorted(confidences["wrong"])
        print("\nconfidence of right kinds (%d): lowest %s" % (len(right), " ".join("%.3f" % c for c in right[:15])))
        print("confidence of wrong kinds (%d): highest %s" % (len(wrong), " ".join("%.3f" % c for c in wrong[-15:])))
        for q in (0.05, 0.08, 0.1, 0.12, 0.15, 0.2, 0.25):
            print("  threshold %.2f: %d right tiles below, %d wrong tiles at or above" % (
                q, sum(1 for c in right if c < q), sum(1 for c in wrong if c >= q)))
    if args.failures:
        print("\nfailures (%d):" % len(all_failures))
        for f in all_failures:
            print("  " + f)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
