#!/usr/bin/python3
"""Scene synthesizer: renders sample sheets and winning hands from the kmahjongg tilesets.

  synth.py scene --kind sheet|hand --out PREFIX [--tileset default] [--condition easy|hard]
                 [--layout usual|long|winning] [--frame 640x480|1280x720] [--seed N]
  synth.py batch --out DIR [--tilesets default,classic] [--conditions easy,hard]
                 [--frames 640x480,1280x720] [--layouts usual,long] [--sheets 10] [--hands 100]
                 [--seed N]

Every scene is written as PREFIX.png (the render), PREFIX.nv21 (the camera frame) and PREFIX.json
(the ground truth: frame size, crop, per row the tiles with their face rectangle in crop
coordinates, sampleNo and sideways flag). A batch also writes DIR/index.json. The output is
fully determined by the arguments and the seed. Faces are rendered once per tileset into a cache
folder (--cache, default DIR/../face-cache or $TAVREL_FACE_CACHE).
"""

import argparse
import json
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scene as scenes  # noqa: E402
import tileset  # noqa: E402


def render_scene(kind, tileset_name, condition, layout, frame, seed, prefix, faces, sheet_scale="fill", strip=True):
    sc = scenes.Scene(kind, tileset_name, condition, layout, frame, seed, sheet_scale, strip).build()
    picture, truth = sc.render(faces)
    nv21 = scenes.to_nv21(picture)
    fw, fh = truth["frame"]["width"], truth["frame"]["height"]
    truth["mat_max_gray"] = mat_max_gray(nv21, fw, fh, truth)
    Image.fromarray(picture, "RGB").save(prefix + ".png")
    with open(prefix + ".nv21", "wb") as f:
        f.write(nv21)
    with open(prefix + ".json", "w") as f:
        json.dump(truth, f, indent=1)
    return truth


def mat_max_gray(nv21, fw, fh, truth):
    """Brightest library gray value of the mat inside the crop, two pixels away from any tile."""
    gray = scenes.library_gray(nv21, fw, fh)
    c = truth["crop"]
    mask = np.ones((c["h"], c["w"]), dtype=bool)
    for row in truth["rows"]:
        for t in row["tiles"]:
            x, y, w, h = t["outline"]
            mask[max(0, y - 2):max(0, y + h + 2), max(0, x - 2):max(0, x + w + 2)] = False
    crop = gray[c["y"]:c["y"] + c["h"], c["x"]:c["x"] + c["w"]]
    return int(crop[mask].max()) if mask.any() else 0


def default_cache(out_dir):
    return os.environ.get("TAVREL_FACE_CACHE") or os.path.join(os.path.dirname(os.path.abspath(out_dir)),
                                                               "face-cache")


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    one = sub.add_parser("scene", help="render one scene")
    one.add_argument("--kind", choices=("sheet", "hand"), required=True)
    one.add_argument("--out", required=True, help="output prefix (PREFIX.png, .nv21, .json)")
    one.add_argument("--tileset", default="default")
    one.add_argument("--condition", choices=sorted(scenes.CONDITIONS), default="easy")
    one.add_argument("--layout", choices=("usual", "long", "winning"), default="long",
                     help="winning: a complete winning hand (14 tiles with its called melds)")
    one.add_argument("--frame", choices=sorted(scenes.GEOMETRIES), default="640x480")
    one.add_argument("--seed", type=int, default=1)
    one.add_argument("--sheet-scale", choices=("fill", "hand"), default="fill",
                     help="sheet tiles filling the guide (fill) or as large as hand tiles (hand)")
    one.add_argument("--no-strip", action="store_true", help="tiles without the thickness strip (experiments)")
    one.add_argument("--cache")
    many = sub.add_parser("batch", help="render a set of scenes and an index")
    many.add_argument("--out", required=True)
    many.add_argument("--tilesets", default="default,classic")
    many.add_argument("--conditions", default="easy,hard")
    many.add_argument("--frames", default="640x480,1280x720")
    many.add_argument("--layouts", default="usual,long")
    many.add_argument("--sheets", type=int, default=10, help="sheets per tileset, condition and frame")
    many.add_argument("--hands", type=int, default=100,
                      help="hands per tileset, condition and frame (split over the layouts)")
    many.add_argument("--seed", type=int, default=1)
    many.add_argument("--cache")
    args = p.parse_args(argv)

    if args.command == "scene":
        out_dir = os.path.dirname(os.path.abspath(args.out))
        os.makedirs(out_dir, exist_ok=True)
        faces = tileset.load_faces(args.tileset, args.cache or default_cache(out_dir))
        render_scene(args.kind, args.tileset, args.condition, args.layout, args.frame, args.seed, args.out, faces,
                     args.sheet_scale, not args.no_strip)
        print("synth: %s.png, .nv21, .json written" % args.out)
        return 0

    os.makedirs(args.out, exist_ok=True)
    cache = args.cache or default_cache(args.out)
    index = []
    layouts = args.layouts.split(",")
    for ts in args.tilesets.split(","):
        faces = tileset.load_faces(ts, cache)
        for cond in args.conditions.split(","):
            for frame in args.frames.split(","):
                jobs = [("sheet", "sheet", i) for i in range(args.sheets)]
                jobs += [("hand", layouts[i % len(layouts)], i) for i in range(args.hands)]
                for kind, layout, i in jobs:
                    name = "%s-%s-%s-%s-%s-%03d" % (kind, ts, cond, frame, layout, i)
                    seed = args.seed * 100000 + i
                    render_scene(kind, ts, cond, layout if kind == "hand" else "long", frame, seed,
                                 os.path.join(args.out, name), faces)
                    index.append({"name": name, "kind": kind, "tileset": ts, "condition": cond,
                                  "frame": frame, "layout": layout, "seed": seed})
                print("synth: %s %s %s: %d scenes" % (ts, cond, frame, len(jobs)), flush=True)
    with open(os.path.join(args.out, "index.json"), "w") as f:
        json.dump(index, f, indent=1)
    print("synth: %d scenes and index.json written to %s" % (len(index), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
