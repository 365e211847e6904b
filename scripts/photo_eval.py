#!/usr/bin/python3
"""The reader on photographs: renders 3D photo scenes with tools/photo, reads them with the
tavrel tool and scores the readings against the truth (the scoring of scripts/reader_eval.py).

  photo_eval.py --scenes DIR [--build build/normal] [--tilesets default,classic]
                [--held-out alphabet,egypt,jade,traditional] [--conditions photo,photo-hard]
                [--frames 640x480,1280x720] [--sheets 2] [--hands 20] [--held-out-hands 10]
                [--seed 7] [--jobs 4] [--markdown docs/reader-accuracy.md] [--failures]
                [--validation DIR [--validation-seed 8] [--validation-hands 15]]

Per tileset, condition and frame: the sheets are registered (`tavrel register SHEET.jpg --crop
... --json`) and every hand read (`tavrel read HAND.jpg --samples ... --crop ... --json`) with
the templates of sheet i mod the sheet count of its group (another registered sheet of the group,
else of the same tileset and frame, when that one was not registered). Scenes are cached in DIR
by their key, so a second run only reads. With --markdown the tables replace the section
"Photographs" of that page (or are appended as it).

With --validation, a second set of the developed tilesets made with another seed (its own scenes
folder) is read and scored the same way and reported in a table of its own: scenes no change was
ever tuned on, the check that what helps the development scenes is no fit to them alone.

Found: a reported face box with IoU >= 0.5 against the true face box (the box of the projected
face quad), one to one. Recognised: found, right kind, not uncertain. Wrong: found, another kind,
not uncertain. Stray: reported tiles matching no true tile. A hand is exact when every row holds
as many tiles as the truth and all are recognised. Red fives: true red fives read as their five
(recognised), and reported red (the result's "red" flag); false flags: true normal fives (of a
suit, not red) found and reported red.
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
sys.path.insert(0, os.path.join(ROOT, "scripts"))
sys.path.insert(0, os.path.join(ROOT, "tools", "photo"))
import photo  # noqa: E402
import reader_eval  # noqa: E402  (the shared scoring: matching, per-row statistics, sheets)
import evaluate  # noqa: E402  (on the path reader_eval sets: tools/synth)
from reader_eval import pct  # noqa: E402

SECTION = "## Photographs"
FIVES = (4, 13, 22)  # sampleNo of the fives of characters, bamboos and circles


def to_crop(result, truth):
    """The tool's picture coordinates moved into the guide rectangle's, as the truth holds them."""
    cx, cy = truth["crop"]["x"], truth["crop"]["y"]
    for row in result.get("rows", []):
        for t in row["tiles"]:
            t["x"] -= cx
            t["y"] -= cy
    for s in result.get("slots", []):
        if s["w"] > 0:
            s["x"] -= cx
            s["y"] -= cy
    return result


def run_tool(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True)
    try:
        return json.loads(p.stdout) if p.stdout.strip() else None, p.stderr.strip()
    except ValueError:
        return None, p.stderr.strip() or p.stdout[:200]


def read_all(args, scenes_dir, index, workdir):
    """Registers every sheet and reads every hand; returns {name: (result or None, error)}."""
    tool = os.path.join(args.build, "tavrel")
    if not os.path.exists(tool):
        sys.exit("photo_eval: %s is missing (build the project first)" % tool)
    truths = {e["name"]: json.load(open(os.path.join(scenes_dir, e["name"] + ".json"))) for e in index}

    def register(e):
        prefix = os.path.join(scenes_dir, e["name"])
        tpl = os.path.join(workdir, e["name"] + ".rt")
        res, err = run_tool([tool, "register", prefix + ".jpg", "--crop", evaluate.crop_arg(truths[e["name"]]),
                             "-o", tpl, "--json"])
        return e["name"], (res, err, tpl if os.path.exists(tpl) else None)

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        sheets = dict(pool.map(register, [e for e in index if e["kind"] == "sheet"]))
    groups = collections.defaultdict(list)
    for e in index:
        if e["kind"] == "sheet":
            groups[(e["tileset"], e["condition"], e["frame"])].append(e["name"])
    hands_by_group = collections.defaultdict(int)

    def templates_for(e, i):
        own = groups[(e["tileset"], e["condition"], e["frame"])]
        ordered = own[i % len(own):] + own[:i % len(own)] if own else []
        others = [n for (ts, _, fr), names in sorted(groups.items()) if ts == e["tileset"] and fr == e["frame"]
                  for n in names if n not in own]
        for n in ordered + others:
            if sheets[n][2]:
                return sheets[n][2]
        return None

    jobs = []
    for e in index:
        if e["kind"] != "hand":
            continue
        key = (e["tileset"], e["condition"], e["frame"])
        jobs.append((e, templates_for(e, hands_by_group[key])))
        hands_by_group[key] += 1

    def read(job):
        e, tpl = job
        if tpl is None:
            return e["name"], (None, "no registered sheet", None)
        prefix = os.path.join(scenes_dir, e["name"])
        res, err = run_tool([tool, "read", prefix + ".jpg", "--samples", tpl, "--crop",
                             evaluate.crop_arg(truths[e["name"]]), "--json"])
        return e["name"], (res, err, tpl)

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        hands = dict(pool.map(read, jobs))
    return truths, sheets, hands


def score(index, truths, sheets, hands):
    """{(tileset, condition, frame): figures} and the failure lines."""
    groups = collections.defaultdict(lambda: {"stats": collections.defaultdict(collections.Counter),
                                              "hands": 0, "exact": 0, "sheets": 0, "registered": 0,
                                              "red": collections.Counter(), "times": []})
    failures = []
    for e in index:
        key = (e["tileset"], e["condition"], e["frame"])
        g = groups[key]
        truth = truths[e["name"]]
        if e["kind"] == "sheet":
            res, err, _ = sheets[e["name"]]
            g["sheets"] += 1
            if res is None:
                failures.append("%s: %s" % (e["name"], err))
                continue
            ok, matched = reader_eval.score_sheet(to_crop(res, truth), truth)
            g["registered"] += 1 if ok else 0
            if not ok or matched < 34:
                failures.append("%s: registered %s, %d of 34 slots match (%s)" % (e["name"], ok, matched,
                                                                                  res.get("failure")))
            continue
        g["hands"] += 1
        res, err, _ = hands[e["name"]]
        stats = g["stats"]
        stats["confidence"] = stats.get("confidence") or {"right": [], "wrong": []}
        if res is None:
            failures.append("%s: %s" % (e["name"], err))
            for r in truth["rows"]:
                stats[r["name"]]["truth"] += len(r["tiles"])
            for t in (t for r in truth["rows"] for t in r["tiles"] if t["red"]):
                g["red"]["total"] += 1
            continue
        res = to_crop(res, truth)
        g["times"].append(res.get("timings_ms", {}).get("read", 0.0))
        if reader_eval.score_hand(res, truth, stats, failures, e["name"]):
            g["exact"] += 1
        # Red fives: matched like the rows are matched, then read as the five and flagged red.
        for row in res["rows"]:
            tru = next((r["tiles"] for r in truth["rows"] if r["name"] == row["name"]), [])
            pairs = {j: i for i, j, _ in evaluate.match([[t["x"], t["y"], t["w"], t["h"]] for t in row["tiles"]],
                                                        [t["face"] for t in tru])}
            for j, t in enumerate(tru):
                if not t["red"]:
                    if t["sampleNo"] in FIVES:
                        d = row["tiles"][pairs[j]] if j in pairs else None
                        g["red"]["normal"] += 1
                        g["red"]["false"] += 1 if d and d.get("red") is True else 0
                    continue
                g["red"]["total"] += 1
                d = row["tiles"][pairs[j]] if j in pairs else None
                if d and d["kind"] == t["sampleNo"] and not d["uncertain"]:
                    g["red"]["five"] += 1
                if d and d.get("red") is True:
                    g["red"]["flagged"] += 1
        for row in truth["rows"]:
            if not any(r["name"] == row["name"] for r in res["rows"]):
                stats[row["name"]]["truth"] += len(row["tiles"])
    return groups, failures


def table(groups, keys):
    out = ["| tileset | condition | frame | hands | tiles found % | recognised % | wrong kind % | uncertain |"
           " stray | hands exact % | red fives read as five / flagged red | normal fives flagged red |"
           " sheets registered |",
           "|" + "---|" * 13]
    for key in keys:
        g = groups[key]
        tot = collections.Counter()
        for r in reader_eval.ROWS:
            tot.update(g["stats"][r])
        red = g["red"]
        out.append("| %s | %s | %s | %d | %s | %s | %s | %d | %d | %s | %s | %s | %d/%d |" % (
            key[0], key[1], key[2], g["hands"], pct(tot["found"], tot["truth"]), pct(tot["recognised"], tot["truth"]),
            pct(tot["wrong"], tot["truth"]), tot["uncertain"], tot["detected"] - tot["found"],
            pct(g["exact"], g["hands"]),
            "%d: %s / %s %%" % (red["total"], pct(red["five"], red["total"]), pct(red["flagged"], red["total"]))
            if red["total"] else "-", "%d of %d" % (red["false"], red["normal"]) if red["normal"] else "-",
            g["registered"], g["sheets"]))
    return out


def steps(groups, keys):
    tot = collections.Counter()
    for key in keys:
        g = groups[key]
        for r in reader_eval.ROWS:
            tot.update(g["stats"][r])
        tot["sheets"] += g["sheets"]
        tot["registered"] += g["registered"]
    return ["| step | count |", "|---|---|",
            "| tiles scored | %d |" % tot["truth"],
            "| sheets not registered | %d of %d |" % (tot["sheets"] - tot["registered"], tot["sheets"]),
            "| true tiles not found | %d |" % (tot["truth"] - tot["found"]),
            "| stray detections | %d |" % (tot["detected"] - tot["found"]),
            "| uncertain: face cut by the guide's edge | %d |" % tot["uncertain_cut"],
            "| uncertain: confidence below the threshold | %d |" % tot["uncertain_low"],
            "| recognised wrongly | %d |" % tot["wrong"]]


def render_times(truths):
    by = collections.defaultdict(list)
    for t in truths.values():
        by[(t["frame"]["width"], t["kind"])].append(t["render_s"])
    out = ["| frame | scene | scenes | POV-Ray s mean / max (one core) |", "|---|---|---|---|"]
    for (w, kind), v in sorted(by.items()):
        out.append("| %s | %s | %d | %.1f / %.1f |" % ("1280x720" if w == 1280 else "640x480", kind, len(v),
                                                      sum(v) / len(v), max(v)))
    return out


def write_section(path, text):
    """Replaces the page's "Photographs" section (up to the next "## " heading) or appends it."""
    old = open(path).read() if os.path.exists(path) else ""
    if SECTION in old:
        start = old.index(SECTION)
        nxt = old.find("\n## ", start + len(SECTION))
        new = old[:start] + text + ("\n" + old[nxt + 1:] if nxt >= 0 else "")
    else:
        new = old.rstrip("\n") + "\n\n" + text
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(new)
    os.replace(tmp, path)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scenes", required=True)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "normal"))
    p.add_argument("--tilesets", default="default,classic")
    p.add_argument("--held-out", default="", help="tilesets reported separately (not developed on)")
    p.add_argument("--conditions", default="photo,photo-hard")
    p.add_argument("--frames", default="640x480,1280x720")
    p.add_argument("--sheets", type=int, default=2)
    p.add_argument("--hands", type=int, default=20)
    p.add_argument("--held-out-hands", type=int, default=10)
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--markdown", help="the page whose section \"Photographs\" the tables replace")
    p.add_argument("--failures", action="store_true")
    p.add_argument("--validation", help="scenes folder of the validation set (the developed tilesets, another seed)")
    p.add_argument("--validation-seed", type=int, default=8)
    p.add_argument("--validation-hands", type=int, default=15)
    p.add_argument("--validation-note", default="", help="a sentence under the validation table (what was looked at there)")
    args = p.parse_args(argv)
    if args.validation and args.validation_seed == args.seed:
        sys.exit("photo_eval: the validation set needs a seed of its own")
    dev = [t for t in args.tilesets.split(",") if t]
    held = [t for t in args.held_out.split(",") if t]
    conds, frames = args.conditions.split(","), args.frames.split(",")
    jobs = photo.batch_jobs(dev, conds, frames, list(photo.LAYOUTS), args.sheets, args.hands, args.seed)
    if held:
        jobs += photo.batch_jobs(held, conds, frames, list(photo.LAYOUTS), args.sheets, args.held_out_hands, args.seed)
    photo.run_batch(args.scenes, jobs, os.path.dirname(os.path.abspath(args.scenes)), args.jobs)
    index = json.load(open(os.path.join(args.scenes, "index.json")))
    with tempfile.TemporaryDirectory() as workdir:
        truths, sheets, hands = read_all(args, args.scenes, index, workdir)
    groups, failures = score(index, truths, sheets, hands)
    val_groups, val_failures, val_index = {}, [], []
    if args.validation:
        vjobs = photo.batch_jobs(dev, conds, frames, list(photo.LAYOUTS), args.sheets, args.validation_hands,
                                 args.validation_seed)
        photo.run_batch(args.validation, vjobs, os.path.dirname(os.path.abspath(args.validation)), args.jobs)
        val_index = json.load(open(os.path.join(args.validation, "index.json")))
        with tempfile.TemporaryDirectory() as workdir:
            vt, vs, vh = read_all(args, args.validation, val_index, workdir)
        val_groups, val_failures = score(val_index, vt, vs, vh)
    dev_keys = sorted(k for k in groups if k[0] in dev)
    held_keys = sorted(k for k in groups if k[0] in held)
    n_hands = sum(groups[k]["hands"] for k in groups)

    out = [SECTION, "",
           "3D-rendered photographs (`tools/photo/photo.py`: POV-Ray tile blocks on a felt, cloth or wood mat,",
           "an area light, a 26 mm-equivalent phone camera, then blur, vignetting, white balance, noise and",
           "JPEG), read by the robust reader through the tool (`tavrel register` / `tavrel read` on the JPEG).",
           "Made by:", "",
           "```",
           "/usr/bin/python3 scripts/photo_eval.py --scenes build/photo-eval/scenes --tilesets %s \\" % ",".join(dev),
           "    --held-out %s --sheets %d --hands %d --held-out-hands %d --seed %d%s --markdown docs/reader-accuracy.md"
           % (",".join(held) or '""', args.sheets, args.hands, args.held_out_hands, args.seed,
              " \\\n    --validation %s --validation-seed %d --validation-hands %d"
              % (args.validation, args.validation_seed, args.validation_hands) if args.validation else "")
           + (' \\\n    --validation-note "%s"' % args.validation_note if args.validation_note else ""),
           "```", "",
           "Conditions: `photo`: camera tilt 0-6 degrees off vertical, yaw up to 2, even light (a large high lamp",
           "and strong ambient light), blur on 3 scenes in 10 (slight), JPEG 85-95. `photo-hard`: tilt 6-12",
           "degrees, yaw up to 3, a small lamp at 45-85 degrees of elevation placed so that it shines off some",
           "faces (shadows beside every tile, highlights), little ambient light, defocus or motion blur on",
           "every scene, stronger noise, vignetting and white balance cast, JPEG 60-75. Hands: valid winning",
           "hands, 1-4 or 10-12 dora indicators, 0-4 called melds; half the hands' sets have red fives. Hand",
           "*i* is read with the templates of sheet *i* mod %d of its group. Scoring as in the tables above" % args.sheets,
           "(found: IoU >= 0.5 with the box of the projected face quad; recognised: right kind, not uncertain;",
           "stray: reported tiles matching no true tile; normal fives flagged red: true fives that are not",
           "red, found and reported red). A five is red when its ink is markedly redder than the registered",
           "sheet's own normal five of its suit. Held out: the other installed tilesets that",
           "`tools/synth/tileset.py` reads (it finds no shared face rectangle in `alphabet`).", "",
           "The renderer does not imitate: hands or fingers, clutter, other tiles beside the rows, tiles",
           "that touch at an angle or stand upright, worn or dirty faces, lens distortion, rolling shutter,",
           "phone sharpening and noise reduction, or the exposure of a real phone's auto exposure.", "",
           "### Developed on (%s)" % ", ".join(dev), ""]
    out += table(groups, dev_keys)
    if held_keys:
        out += ["", "### Held out (%s)" % ", ".join(held), ""]
        out += table(groups, held_keys)
    if val_groups:
        out += ["", "### Validation (%s, seed %d: another draw of scenes, not developed on)" % (", ".join(dev),
                                                                                         args.validation_seed), ""]
        out += table(val_groups, sorted(val_groups))
        if args.validation_note:
            out += ["", args.validation_note]
    out += ["", "Where the reader fails, by step (all groups, %d hands):" % n_hands, ""]
    out += steps(groups, dev_keys + held_keys)
    total = sum(t["total_s"] for t in truths.values())
    out += ["", "Render times: POV-Ray's time per scene as recorded when the scene was rendered (one thread,",
            "%d scenes at once, on the shared development machine with other work running); the %d scenes" % (
                args.jobs, len(index)),
            "took %.0f s of one core in all, layout and phone effects included:" % total, ""]
    out += render_times(truths)
    text = "\n".join(out) + "\n"
    print(text)
    if args.failures:
        print("failures (%d):" % len(failures))
        for f in failures:
            print("  " + f)
        if args.validation:
            print("validation failures (%d):" % len(val_failures))
            for f in val_failures:
                print("  " + f)
    if args.markdown:
        write_section(args.markdown, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
