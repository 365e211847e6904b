#!/usr/bin/python3
"""Renders a few photographed scenes (a sheet and two hands at 640 x 480, cached in --out by
their key) with tools/photo and checks their truth: pictures decode at the frame's size, the
NV21 frames are the decoded pictures', every tile lies in the frame, the guide rectangle and its
band, the counts make a sheet or a winning hand; and that the check finds a tile moved out of its
band. Fails when POV-Ray is missing.

  photo_scenes_test.py --out DIR
"""

import argparse
import copy
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "photo"))
import photo  # noqa: E402

# name, kind, tileset, condition, layout, frame, seed: one scene per condition and layout; the
# hands hold red fives and called melds.
SCENES = [
    ("sheet-default-photo", "sheet", "default", "photo", "long", "640x480", 1),
    ("hand-default-photo-usual", "hand", "default", "photo", "usual", "640x480", 6),
    ("hand-classic-hard-long", "hand", "classic", "photo-hard", "long", "640x480", 5),
]


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args(argv)
    photo.run_batch(args.out, [(n, k, ts, c, lo, f, s) for n, k, ts, c, lo, f, s in SCENES],
                    os.path.dirname(os.path.abspath(args.out)), workers=1, progress=False)
    failures = []
    for name, kind, *_ in SCENES:
        failures += photo.check_scene(os.path.join(args.out, name))
    truths = [json.load(open(os.path.join(args.out, s[0] + ".json"))) for s in SCENES]
    tiles = [t for tr in truths for r in tr["rows"] for t in r["tiles"]]
    if not any(t["red"] for t in tiles):
        failures.append("no red five in the test scenes")
    if not any(t["sideways"] for t in tiles):
        failures.append("no called meld in the test scenes")

    # The check must see a tile pushed out of its band and a hand that is not a winning one.
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(args.out, SCENES[1][0])
        for ext in (".jpg", ".nv21"):
            shutil.copy(src + ext, os.path.join(tmp, "x" + ext))
        truth = json.load(open(src + ".json"))
        for mutate, expect in ((lambda t: t["rows"][1]["tiles"][0]["outline"].__setitem__(1, t["geometry"]["bands"][1]["y"] - 2),
                                "outside rows"),
                               (lambda t: t["rows"][1]["tiles"].pop(), "not 14 tiles")):
            bad = copy.deepcopy(truth)
            mutate(bad)
            json.dump(bad, open(os.path.join(tmp, "x.json"), "w"))
            if not any(expect in p for p in photo.check_scene(os.path.join(tmp, "x"))):
                failures.append("the check missed a broken truth (%s)" % expect)

    for f in failures:
        print("photo_scenes_test: " + f)
    print("photo_scenes_test: %d scenes, %d tiles, %d failures" % (len(SCENES), len(tiles), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
