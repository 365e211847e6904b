#!/usr/bin/python3
"""Renders the end-to-end scenes and runs the tavrel tool on them (the fixture of the tools_cli
and java_jni tests).

  render_e2e.py --out DIR --tavrel PATH [--emulator "qemu-aarch64 -L /"]

Writes, for every scene NAME in SCENES: NAME.png, NAME.nv21, NAME.json (the synthesizer's
output), NAME.truth.txt (the ground truth as plain lines for the JVM test), and the tool's results
NAME.cli.json and NAME.cli.txt (plain lines); sheets also NAME.bin, the sample set. HAND_JPEG is a
JPEG copy of the first hand. The scenes are easy ones whose rows the exact path can find; the
seeds were picked once by rendering and reading, and the results are deterministic.
"""

import argparse
import json
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "synth"))
import evaluate  # noqa: E402
import synth  # noqa: E402
import tileset  # noqa: E402
from PIL import Image  # noqa: E402

# name: (kind, tileset, condition, layout, frame, seed, sample sheet for hands)
SCENES = {
    "sheet-640": ("sheet", "default", "easy", "long", "640x480", 2, None),
    "sheet-1280": ("sheet", "default", "easy", "long", "1280x720", 1, None),
    "hand-640-long": ("hand", "default", "easy", "long", "640x480", 12, "sheet-640"),
    "hand-640-usual": ("hand", "default", "easy", "usual", "640x480", 3, "sheet-640"),
    "hand-1280-long": ("hand", "default", "easy", "long", "1280x720", 1, "sheet-1280"),
}
HAND_JPEG = "hand-640-long.jpg"


def truth_text(truth):
    lines = ["frame %d %d" % (truth["frame"]["width"], truth["frame"]["height"]),
             "crop %d %d %d %d" % tuple(truth["crop"][k] for k in "xywh")]
    for row in truth["rows"]:
        lines.append("row %s %d" % (row["name"], len(row["tiles"])))
        for t in row["tiles"]:
            lines.append("tile %d %d %d %d %d %d" % tuple(t["face"] + [t["sampleNo"], int(t["sideways"])]))
    return "\n".join(lines) + "\n"


def run(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        raise SystemExit("render_e2e: %s failed (%d): %s" % (" ".join(cmd), p.returncode, p.stderr))
    return p.stdout


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--tavrel", required=True)
    ap.add_argument("--emulator", default="", help="command that runs the tool of a cross build")
    args = ap.parse_args(argv)
    tool = shlex.split(args.emulator) + [args.tavrel]
    os.makedirs(args.out, exist_ok=True)
    # scenes.txt marks a complete folder: the tests that read it fail while it is missing.
    index = os.path.join(args.out, "scenes.txt")
    if os.path.exists(index):
        os.remove(index)
    cache = os.path.join(args.out, "face-cache")
    faces = {}
    for name, (kind, ts, cond, layout, frame, seed, sheet) in SCENES.items():
        prefix = os.path.join(args.out, name)
        if ts not in faces:
            faces[ts] = tileset.load_faces(ts, cache)
        truth = synth.render_scene(kind, ts, cond, layout, frame, seed, prefix, faces[ts])
        with open(prefix + ".truth.txt", "w") as f:
            f.write(truth_text(truth))
        crop = truth["crop"]
        if kind == "sheet":
            out = run(tool + ["register", "--exact", prefix + ".png", "--crop", evaluate.crop_arg(truth), "-o", prefix + ".bin",
                       "--json"])
            result = json.loads(out)
            slots = {s["slot"]: s for s in result["slots"]}
            lines = ["count %d" % result["found"]]
            for k in range(36):
                s = slots.get(k)
                lines.append("slot %d %d %d %d" % ((s["x"] - crop["x"], s["y"] - crop["y"], s["w"], s["h"])
                                                   if s and s["found"] else (0, 0, 0, 0)))
        else:
            out = run(tool + ["read", "--exact", prefix + ".png", "--samples", os.path.join(args.out, sheet + ".bin"),
                       "--crop", evaluate.crop_arg(truth), "--json"])
            result = json.loads(out)
            rows = {r["name"]: r for r in result["rows"]}
            lines = ["counts %d %d %d" % (rows["hand"]["count"], rows["called"]["count"], rows["dora"]["count"])]
            for name_ in ("dora", "hand", "called"):
                for t in rows[name_]["tiles"]:
                    lines.append("rect %d %d %d %d" % (t["x"] - crop["x"], t["y"] - crop["y"], t["w"], t["h"]))
            lines.append("kinds " + " ".join(str(t["kind"]) for t in rows["hand"]["tiles"]))
            lines.append("samples %s.bin" % sheet)
        with open(prefix + ".cli.json", "w") as f:
            f.write(out)
        with open(prefix + ".cli.txt", "w") as f:
            f.write("\n".join(lines) + "\n")
    first_hand = [n for n, s in SCENES.items() if s[0] == "hand"][0]
    Image.open(os.path.join(args.out, first_hand + ".png")).save(os.path.join(args.out, HAND_JPEG), quality=95)
    with open(index, "w") as f:
        f.write("\n".join(SCENES) + "\n")
    print("render_e2e: %d scenes rendered and read in %s" % (len(SCENES), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
