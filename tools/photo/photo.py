#!/usr/bin/python3
"""Photographs of real tiles: 3D scenes rendered with POV-Ray, then what a phone camera adds.

  photo.py scene --kind sheet|hand --out PREFIX [--tileset default] [--condition photo|photo-hard]
                 [--layout usual|long] [--frame 640x480|1280x720] [--seed N] [--threads N]
  photo.py batch --out DIR [--tilesets default,classic] [--conditions photo,photo-hard]
                 [--frames 640x480,1280x720] [--layouts usual,long] [--sheets 2] [--hands 20]
                 [--seed N] [--jobs N]
  photo.py check DIR...
  photo.py show PREFIX -o OUT.png

Every scene is written as PREFIX.jpg (the phone's picture), PREFIX.nv21 (the camera frame made
from the decoded JPEG) and PREFIX.json (the ground truth: frame, guide rectangle, camera, and per
row every tile's projected face quad, face box and outline box in guide rectangle coordinates,
its sampleNo, red flag, sideways flag and called meld). A batch also writes DIR/index.json, in
the scene synthesizer's index format. The output is fully determined by the arguments: a scene
whose files exist with the same key (the renderer's code, POV-Ray's version and the arguments)
is not rendered again. Textures and the face cache live in DIR/.. (--textures to change).
`check` verifies the truth of every scene of the folders' indexes (see check_scene); `show`
draws a scene's truth (face quads, outline boxes, bands) over its picture.
"""

import argparse
import collections
import hashlib
import json
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "synth"))
import layout as lay  # noqa: E402
import phone  # noqa: E402
import povscene  # noqa: E402
import scene as flat  # noqa: E402

CODE_FILES = [os.path.join(HERE, f) for f in ("layout.py", "povscene.py", "phone.py", "photo.py")] + \
    [os.path.join(os.path.dirname(HERE), "synth", f) for f in ("scene.py", "tileset.py")]
LAYOUTS = ("usual", "long")


def _povray_version():
    try:
        p = subprocess.run(["povray", "--version"], capture_output=True, text=True)
        return (p.stdout + p.stderr).strip().splitlines()[-1] if (p.stdout + p.stderr).strip() else "?"
    except OSError:
        return "missing"


_CODE_HASH = None


def scene_key(kind, tileset, condition, layout, frame, seed):
    """The cache key of a scene: its arguments, the renderer's code and POV-Ray's version."""
    global _CODE_HASH
    if _CODE_HASH is None:
        h = hashlib.sha256()
        for path in CODE_FILES:
            h.update(open(path, "rb").read())
        h.update(_povray_version().encode())
        _CODE_HASH = h.hexdigest()
    return hashlib.sha256(("%s|%s|%s|%s|%s|%s|%d" % (_CODE_HASH, kind, tileset, condition, layout, frame, seed))
                          .encode()).hexdigest()[:20]


def cached(prefix, key):
    try:
        with open(prefix + ".json") as f:
            ok = json.load(f).get("key") == key
        return ok and os.path.exists(prefix + ".jpg") and os.path.exists(prefix + ".nv21")
    except (OSError, ValueError):
        return False


def _write_whole(path, data):
    tmp = path + ".tmp%d" % os.getpid()
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def render_scene(kind, tileset, condition, layout, frame, seed, prefix, textures, threads=1):
    """Renders one scene unless its files exist with the same key; returns its truth."""
    key = scene_key(kind, tileset, condition, layout, frame, seed)
    if cached(prefix, key):
        with open(prefix + ".json") as f:
            return json.load(f)
    t0 = time.time()
    rng = lay.new_rng(kind, tileset, condition, layout, frame, seed)
    plan = lay.Layout(kind, condition, layout, frame, rng).build()
    folder = povscene.texture_folder(textures, tileset)
    back = rng.choice(povscene.BACKS)
    text, info = povscene.scene_text(plan, rng, back)
    w, h = plan.geo["frame"]
    t1 = time.time()
    rendered = povscene.render(text, folder, w, h, threads)
    t2 = time.time()
    jpeg, cam_info = phone.apply(rendered, condition, frame, rng)
    nv21 = flat.to_nv21(phone.decode(jpeg))
    truth = plan.truth()
    truth.update({"tileset": tileset, "seed": seed, "key": key, "scene": info, "phone": cam_info,
                  "render_s": round(t2 - t1, 2), "total_s": round(time.time() - t0, 2)})
    _write_whole(prefix + ".jpg", jpeg)
    _write_whole(prefix + ".nv21", nv21)
    # The truth last: it holds the key that marks the scene complete.
    _write_whole(prefix + ".json", json.dumps(truth, indent=1).encode())
    return truth


# ------------------------------------------------------------------------------ checks
def _winning(hand, called):
    """True when the hand row and the called melds make four sets and a pair."""
    def sets_only(counts):
        k = next((i for i in range(34) if counts[i]), None)
        if k is None:
            return True
        if counts[k] >= 3:
            counts[k] -= 3
            if sets_only(counts):
                return True
            counts[k] += 3
        if k < 27 and k % 9 <= 6 and counts[k + 1] and counts[k + 2]:
            for d in range(3):
                counts[k + d] -= 1
            ok = sets_only(counts)
            for d in range(3):
                counts[k + d] += 1
            return ok
        return False
    for meld in called:
        m = sorted(meld)
        if not (m[0] == m[1] == m[2] or (m[0] < 27 and m[0] % 9 <= 6 and m == [m[0], m[0] + 1, m[0] + 2])):
            return False
    counts = [hand.count(k) for k in range(34)]
    for p in range(34):
        if counts[p] >= 2:
            counts[p] -= 2
            if sets_only(counts):
                return True
            counts[p] += 2
    return False


def check_scene(prefix):
    """Problems with a scene's files and truth ([] when none): the picture decodes at the frame's
    size, the NV21 frame is the decoded picture's, every tile's boxes lie inside the frame, the
    guide rectangle and (hands) its band, and the face box covers the projected quad; a sheet
    holds the 34 kinds in order in 4 rows of 9; a hand is a winning hand (hand row plus three per
    called meld = 14, one sideways tile per meld, no kind more than four times, 1 to 4 or 10 to
    12 dora indicators) whose red tiles are fives, at most one per suit."""
    problems = []
    try:
        truth = json.load(open(prefix + ".json"))
        rgb = phone.decode(open(prefix + ".jpg", "rb").read())
        nv21 = open(prefix + ".nv21", "rb").read()
    except (OSError, ValueError) as e:
        return ["%s: %s" % (prefix, e)]
    fw, fh = truth["frame"]["width"], truth["frame"]["height"]
    if rgb.shape != (fh, fw, 3):
        problems.append("picture is %s, frame %dx%d" % (rgb.shape, fw, fh))
    elif len(nv21) != fw * fh * 3 // 2 or nv21 != flat.to_nv21(rgb):
        problems.append("NV21 frame (%d bytes) is not the decoded picture's" % len(nv21))
    c = truth["crop"]
    if not (0 <= c["x"] and 0 <= c["y"] and c["x"] + c["w"] <= fw and c["y"] + c["h"] <= fh):
        problems.append("guide rectangle outside the frame")
    bands = {b["name"]: (b["y"], min(b["y"] + b["h"], c["h"])) for b in truth["geometry"]["bands"]}
    rows = {r["name"]: r["tiles"] for r in truth["rows"]}
    for name, tiles in rows.items():
        lo, hi = bands.get(name, (0, c["h"]))
        for i, t in enumerate(tiles):
            where = "%s tile %d" % (name, i)
            for box_name in ("face", "outline"):
                x, y, w, h = t[box_name]
                if w <= 0 or h <= 0 or x < 0 or y < lo or x + w > c["w"] or y + h > hi:
                    problems.append("%s: %s box %s outside rows %d..%d of the guide %dx%d" % (
                        where, box_name, t[box_name], lo, hi, c["w"], c["h"]))
            q = np.array(t["quad"])
            x, y, w, h = t["face"]
            if q.min(axis=0)[0] < x - 1e-6 or q.min(axis=0)[1] < y - 1e-6 or q.max(axis=0)[0] > x + w + 1e-6 \
                    or q.max(axis=0)[1] > y + h + 1e-6:
                problems.append("%s: face box %s does not cover its quad" % (where, t["face"]))
            if t["red"] and t["sampleNo"] not in lay.RED_FIVES:
                problems.append("%s: red %s is not a five" % (where, t["name"]))
    all_kinds = [t["sampleNo"] for tiles in rows.values() for t in tiles]
    if truth["kind"] == "sheet":
        if [len(rows.get("row%d" % r, [])) for r in range(1, 5)] != [9] * 4:
            problems.append("sheet rows are not 4 x 9")
        elif all_kinds[:34] != list(range(34)):
            problems.append("sheet kinds are not in sample order")
    else:
        hand = [t["sampleNo"] for t in rows["hand"]]
        melds = collections.defaultdict(list)
        for t in rows["called"]:
            melds[t["meld"]].append(t)
        if len(hand) + 3 * len(melds) != 14 or any(len(m) != 3 for m in melds.values()):
            problems.append("hand row %d + %d called melds is not 14 tiles" % (len(hand), len(melds)))
        if any(sum(t["sideways"] for t in m) != 1 for m in melds.values()):
            problems.append("a called meld has not exactly one sideways tile")
        if not _winning(hand, [[t["sampleNo"] for t in m] for m in melds.values()]):
            problems.append("not a winning hand")
        if not (1 <= len(rows["dora"]) <= 4 or 10 <= len(rows["dora"]) <= 12):
            problems.append("%d dora indicators" % len(rows["dora"]))
        over = [k for k, n in collections.Counter(all_kinds).items() if n > 4]
        if over:
            problems.append("kinds more than four times: %s" % over)
        reds = collections.Counter(t["sampleNo"] for tiles in rows.values() for t in tiles if t["red"])
        if any(n > 1 for n in reds.values()):
            problems.append("more than one red five of a suit")
    return ["%s: %s" % (os.path.basename(prefix), p) for p in problems]


def show(prefix, out):
    """Writes the picture with its truth drawn over it: bands and guide in gray, outline boxes in
    blue, face quads in green (red for red fives), sideways tiles' quads in yellow."""
    from PIL import Image, ImageDraw
    truth = json.load(open(prefix + ".json"))
    im = Image.fromarray(phone.decode(open(prefix + ".jpg", "rb").read()))
    draw = ImageDraw.Draw(im)
    c = truth["crop"]
    ox, oy = c["x"], c["y"]
    draw.rectangle([ox, oy, ox + c["w"] - 1, oy + c["h"] - 1], outline=(160, 160, 160))
    for b in truth["geometry"]["bands"]:
        draw.rectangle([ox + 2, oy + b["y"], ox + c["w"] - 3, oy + min(c["h"], b["y"] + b["h"]) - 1], outline=(110, 110, 110))
    for row in truth["rows"]:
        for t in row["tiles"]:
            x, y, w, h = t["outline"]
            draw.rectangle([ox + x, oy + y, ox + x + w - 1, oy + y + h - 1], outline=(60, 120, 255))
            colour = (255, 40, 40) if t["red"] else (255, 230, 0) if t["sideways"] else (0, 255, 0)
            draw.polygon([(ox + px, oy + py) for px, py in t["quad"]], outline=colour)
    im.save(out)


# ------------------------------------------------------------------------------ batches
def batch_jobs(tilesets, conditions, frames, layouts, sheets, hands, seed):
    """(name, kind, tileset, condition, layout, frame, seed) of a batch, in index order."""
    jobs = []
    for ts in tilesets:
        for cond in conditions:
            for frame in frames:
                for i in range(sheets):
                    jobs.append(("sheet-%s-%s-%s-%03d" % (ts, cond, frame, i), "sheet", ts, cond, "long", frame,
                                 seed * 100000 + i))
                for i in range(hands):
                    lo = layouts[i % len(layouts)]
                    jobs.append(("hand-%s-%s-%s-%s-%03d" % (ts, cond, frame, lo, i), "hand", ts, cond, lo, frame,
                                 seed * 100000 + i))
    return jobs


def run_batch(out, jobs, textures, workers=2, progress=True):
    """Renders the jobs (cached ones are kept) and writes out/index.json; returns the truths."""
    os.makedirs(out, exist_ok=True)
    for ts in sorted({j[2] for j in jobs}):
        povscene.texture_folder(textures, ts)
    done = [0]

    def one(job):
        name, kind, ts, cond, lo, frame, seed = job
        truth = render_scene(kind, ts, cond, lo, frame, seed, os.path.join(out, name), textures)
        done[0] += 1
        if progress and done[0] % 20 == 0:
            print("photo: %d of %d scenes" % (done[0], len(jobs)), flush=True)
        return truth

    with ThreadPoolExecutor(max_workers=workers) as pool:
        truths = list(pool.map(one, jobs))
    index = [{"name": j[0], "kind": j[1], "tileset": j[2], "condition": j[3], "layout": j[4], "frame": j[5],
              "seed": j[6]} for j in jobs]
    _write_whole(os.path.join(out, "index.json"), json.dumps(index, indent=1).encode())
    return truths


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    one = sub.add_parser("scene", help="render one scene")
    one.add_argument("--kind", choices=("sheet", "hand"), required=True)
    one.add_argument("--out", required=True, help="output prefix (PREFIX.jpg, .nv21, .json)")
    one.add_argument("--tileset", default="default")
    one.add_argument("--condition", choices=sorted(lay.CONDITIONS), default="photo")
    one.add_argument("--layout", choices=LAYOUTS, default="usual")
    one.add_argument("--frame", choices=sorted(lay.FRAMES), default="1280x720")
    one.add_argument("--seed", type=int, default=1)
    one.add_argument("--threads", type=int, default=2, help="POV-Ray's render threads")
    one.add_argument("--textures", help="texture folder root (default: beside the output)")
    many = sub.add_parser("batch", help="render a set of scenes and an index")
    many.add_argument("--out", required=True)
    many.add_argument("--tilesets", default="default,classic")
    many.add_argument("--conditions", default="photo,photo-hard")
    many.add_argument("--frames", default="640x480,1280x720")
    many.add_argument("--layouts", default="usual,long")
    many.add_argument("--sheets", type=int, default=2, help="sheets per tileset, condition and frame")
    many.add_argument("--hands", type=int, default=20, help="hands per tileset, condition and frame")
    many.add_argument("--seed", type=int, default=1)
    many.add_argument("--jobs", type=int, default=2, help="scenes rendered at once (one core each)")
    many.add_argument("--textures")
    chk = sub.add_parser("check", help="check the truth of rendered scenes")
    chk.add_argument("dirs", nargs="+")
    sh = sub.add_parser("show", help="draw a scene's truth over its picture")
    sh.add_argument("prefix")
    sh.add_argument("-o", required=True)
    args = p.parse_args(argv)

    if args.command == "show":
        show(args.prefix, args.o)
        return 0
    if args.command == "check":
        problems, n = [], 0
        for d in args.dirs:
            for e in json.load(open(os.path.join(d, "index.json"))):
                problems += check_scene(os.path.join(d, e["name"]))
                n += 1
        for line in problems:
            print("photo check: " + line)
        print("photo check: %d scenes, %d problems" % (n, len(problems)))
        return 1 if problems or n == 0 else 0
    if args.command == "scene":
        out_dir = os.path.dirname(os.path.abspath(args.out))
        os.makedirs(out_dir, exist_ok=True)
        truth = render_scene(args.kind, args.tileset, args.condition, args.layout, args.frame, args.seed, args.out,
                             args.textures or os.path.dirname(out_dir), args.threads)
        print("photo: %s.jpg, .nv21, .json (render %.1f s)" % (args.out, truth["render_s"]))
        return 0
    jobs = batch_jobs(args.tilesets.split(","), args.conditions.split(","), args.frames.split(","),
                      args.layouts.split(","), args.sheets, args.hands, args.seed)
    t0 = time.time()
    truths = run_batch(args.out, jobs, args.textures or os.path.dirname(os.path.abspath(args.out)), args.jobs)
    fresh = [t["render_s"] for t in truths]
    print("photo: %d scenes in %s (%.0f s; POV-Ray %.1f s mean per scene as recorded)" % (
        len(jobs), args.out, time.time() - t0, sum(fresh) / max(1, len(fresh))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
