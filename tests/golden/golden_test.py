#!/usr/bin/python3
"""Golden outputs: the tavrel tool's outputs on a fixed set of rendered scenes, on both paths,
compared with the SHA-256 digests made on x86-64 and committed beside this script (digests.txt).

  golden_test.py --tavrel PATH --work DIR [--emulator "qemu-aarch64 -L /"] [--update]

The scenes are rendered at run time with the scene synthesizer (seeded, so every run on the same
Debian packages makes the same bytes); their NV21 frames are digested too, so that a renderer
that changed is told apart from a library that changed. Outputs: for every sheet the sample set
and the normalised samples of the exact path (register --exact) and the reader's templates
(register); for every hand both readings (read --exact --all-scores, read), the exact path's tile
images and the three previews. JSON is digested without its timings, pictures by their decoded
pixels (size, mode and bytes: independent of the PNG encoder's compression).

A cross build runs it with its emulator: an ARM build whose floating-point steps or kernels
differ from x86 in one bit fails here. --update rewrites digests.txt from an x86-64 build (and
refuses any other); scripts/update_golden.sh does that. Every output that differs is listed,
and DIR/digests.actual.txt holds this run's digests for a diff.
"""

import argparse
import hashlib
import json
import os
import platform
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "synth"))
import synth  # noqa: E402
import tileset  # noqa: E402
from PIL import Image  # noqa: E402

DIGESTS = os.path.join(HERE, "digests.txt")

# name: (kind, tileset, condition, layout, frame, seed, sample sheet for hands). Easy scenes
# whose rows both paths find, and hard ones (light gradient, noise, blur, rotation) that take the
# reader through its slant search and uncertain tiles.
SCENES = {
    "sheet-640": ("sheet", "default", "easy", "long", "640x480", 2, None),
    "sheet-1280": ("sheet", "default", "easy", "long", "1280x720", 1, None),
    "sheet-640-hard": ("sheet", "default", "hard", "long", "640x480", 5, None),
    "hand-640-long": ("hand", "default", "easy", "long", "640x480", 12, "sheet-640"),
    "hand-640-usual": ("hand", "default", "easy", "usual", "640x480", 3, "sheet-640"),
    "hand-1280-long": ("hand", "default", "easy", "long", "1280x720", 1, "sheet-1280"),
    "hand-640-hard": ("hand", "default", "hard", "long", "640x480", 7, "sheet-640-hard"),
    "hand-1280-hard": ("hand", "default", "hard", "usual", "1280x720", 4, "sheet-1280"),
}
PREVIEW_MODES = ("rgb", "gray", "bin")
ELF_MACHINE_X86_64 = 62


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def file_digest(path):
    with open(path, "rb") as f:
        return sha256(f.read())


def picture_digest(path):
    """Digest of a picture's decoded pixels, with its size and mode."""
    with Image.open(path) as img:
        img.load()
        head = ("%s %dx%d\n" % (img.mode, img.width, img.height)).encode()
        return sha256(head + img.tobytes())


def without_timings(value):
    if isinstance(value, dict):
        return {k: without_timings(v) for k, v in value.items() if not k.startswith("timing")}
    if isinstance(value, list):
        return [without_timings(v) for v in value]
    return value


def json_digest(text):
    """Digest of a JSON result without its timings, in one canonical spelling."""
    value = without_timings(json.loads(text))
    return sha256(json.dumps(value, sort_keys=True, separators=(",", ":")).encode())


class Runner:
    def __init__(self, tool, work):
        self.tool, self.work, self.digests = tool, work, {}

    def run(self, key, args, json_out=True):
        """Runs the tool in the work folder (relative paths: the JSON names no host folder) and
        records its exit status and its JSON output's digest under KEY."""
        p = subprocess.run(self.tool + args, cwd=self.work, capture_output=True, text=True)
        if p.returncode not in (0, 1):
            raise SystemExit("golden: %s failed (%d): %s" % (" ".join(args), p.returncode, p.stderr))
        self.digests[key + ".status"] = str(p.returncode)
        if json_out and p.returncode == 0:
            self.digests[key + ".json"] = json_digest(p.stdout)
        return p.returncode

    def record(self, key, name, picture=False):
        path = os.path.join(self.work, name)
        if os.path.exists(path):
            self.digests[key] = picture_digest(path) if picture else file_digest(path)
        else:
            self.digests[key] = "absent"


def crop_arg(truth):
    c = truth["crop"]
    return "%d,%d,%d,%d" % (c["x"], c["y"], c["w"], c["h"])


def render(work):
    cache = os.path.join(work, "face-cache")
    faces, truths = {}, {}
    for name, (kind, ts, cond, layout, frame, seed, _) in SCENES.items():
        if ts not in faces:
            faces[ts] = tileset.load_faces(ts, cache)
        truths[name] = synth.render_scene(kind, ts, cond, layout, frame, seed, os.path.join(work, name), faces[ts])
    return truths


def outputs(runner, truths):
    r = runner
    for name, (kind, *_rest, sheet) in SCENES.items():
        truth = truths[name]
        frame = "%dx%d" % (truth["frame"]["width"], truth["frame"]["height"])
        nv21 = name + ".nv21"
        r.record("input/" + nv21, nv21)
        src = [nv21, "--size", frame, "--crop", crop_arg(truth)]
        if kind == "sheet":
            r.run(name + ".exact.register", ["register", "--exact"] + src + ["-o", name + ".bin", "--json",
                                                                               "--tiles", name + ".samples.png"])
            r.record(name + ".bin", name + ".bin")
            r.record(name + ".samples.png", name + ".samples.png", picture=True)
            r.run(name + ".register", ["register"] + src + ["-o", name + ".rt", "--json"])
            r.record(name + ".rt", name + ".rt")
        else:
            r.run(name + ".exact.read", ["read", "--exact"] + src + ["--samples", sheet + ".bin", "--json",
                                                                       "--all-scores", "--tiles", name + ".tiles.png"])
            r.record(name + ".tiles.png", name + ".tiles.png", picture=True)
            r.run(name + ".read", ["read"] + src + ["--samples", sheet + ".rt", "--json"])
            for mode in PREVIEW_MODES:
                out = "%s.preview-%s.png" % (name, mode)
                r.run(name + ".preview-" + mode, ["preview", nv21, "--size", frame, "--mode", mode, "-o", out],
                      json_out=False)
                r.record(out, out, picture=True)


def read_digests(path):
    table = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                key, value = line.split()
                table[key] = value
    return table


def write_digests(path, table, header):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(header)
        for key in sorted(table):
            f.write("%s %s\n" % (key, table[key]))
    os.replace(tmp, path)


def is_x86_64_elf(path):
    with open(path, "rb") as f:
        head = f.read(20)
    return head[:4] == b"\x7fELF" and int.from_bytes(head[18:20], "little") == ELF_MACHINE_X86_64


def compare(expected, actual):
    """The failures: inputs first (a different render explains every output), then outputs."""
    inputs = sorted(k for k in expected if k.startswith("input/") and actual.get(k) != expected[k])
    if inputs:
        return ["the scenes rendered differently from those the digests were made from (%s): the "
                "synthesizer, numpy, PIL, librsvg or the tileset changed, not the library; after checking, "
                "regenerate with scripts/update_golden.sh" % ", ".join(inputs)]
    problems = []
    for key in sorted(set(expected) | set(actual)):
        if key not in actual:
            problems.append("%s: expected but not made" % key)
        elif key not in expected:
            problems.append("%s: made but has no committed digest (regenerate on x86)" % key)
        elif actual[key] != expected[key]:
            problems.append("%s: %s, x86 made %s" % (key, actual[key], expected[key]))
    return problems


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tavrel", required=True)
    ap.add_argument("--work", required=True, help="folder for the scenes and outputs")
    ap.add_argument("--emulator", default="", help="command that runs the tool of a cross build")
    ap.add_argument("--digests", default=DIGESTS)
    ap.add_argument("--update", action="store_true", help="rewrite the digests (x86-64 builds only)")
    args = ap.parse_args(argv)
    tavrel = os.path.abspath(args.tavrel)
    if args.update and (args.emulator or platform.machine() != "x86_64" or not is_x86_64_elf(tavrel)):
        raise SystemExit("golden: the digests are made by an x86-64 tool on an x86-64 host only")
    os.makedirs(args.work, exist_ok=True)
    truths = render(args.work)
    runner = Runner(shlex.split(args.emulator) + [tavrel], args.work)
    outputs(runner, truths)
    header = ("# SHA-256 of the tavrel tool's outputs on the golden scenes (tests/golden/golden_test.py),\n"
              "# made on x86-64 by scripts/update_golden.sh. Pictures: decoded pixels; JSON: without timings.\n")
    write_digests(os.path.join(args.work, "digests.actual.txt"), runner.digests, header)
    if args.update:
        write_digests(args.digests, runner.digests, header)
        print("golden: %d digests written to %s" % (len(runner.digests), args.digests))
        return 0
    if not os.path.exists(args.digests):
        print("golden: no committed digests at %s: run scripts/update_golden.sh on x86" % args.digests)
        return 1
    problems = compare(read_digests(args.digests), runner.digests)
    for p in problems:
        print("golden: " + p)
    if problems:
        print("golden: %d of %d outputs differ from x86; this run's digests: %s" %
              (len(problems), len(runner.digests), os.path.join(args.work, "digests.actual.txt")))
        return 1
    print("golden: all %d outputs equal to x86" % len(runner.digests))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
