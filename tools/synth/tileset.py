"""Tile artwork from the kmahjongg SVG tilesets (Debian package kdegames-mahjongg-data-kf5).

Each face of a tileset is an SVG element (CHARACTER_1 ... DRAGON_3) drawn over an invisible face
rectangle that every face shares. The face rectangle gives the crop: a copy of the SVG with that
rectangle filled is rendered once per face to find its box, the original (with the rectangle
hidden) to get the artwork. Faces are rendered once per tileset at a fixed resolution and kept in
a cache folder as RGBA PNGs; scenes scale them down.
"""

import collections
import gzip
import io
import os
import re
import subprocess
import xml.etree.ElementTree as ET

from PIL import Image

TILESET_DIR = os.environ.get("TAVREL_TILESETS", "/usr/share/kmahjongglib/tilesets")

# Face element -> sampleNo. Found by rendering every face and looking at it: the suits map by
# number (CHARACTER = WANZU, BAMBOO = SOUZU, ROD = PINZU); the winds are drawn in the order
# north, south, east, west (WIND_1 shows 北 / "N"); DRAGON_1 is the white dragon (blank in
# "default", a pale dragon marked "P" in "classic"), DRAGON_2 the green (發 / "F"), DRAGON_3 the
# red (中 / "C").
FACE_SAMPLE = {}
for _n in range(1, 10):
    FACE_SAMPLE["CHARACTER_%d" % _n] = _n - 1
    FACE_SAMPLE["BAMBOO_%d" % _n] = 8 + _n
    FACE_SAMPLE["ROD_%d" % _n] = 17 + _n
FACE_SAMPLE.update({"WIND_1": 30, "WIND_2": 28, "WIND_3": 27, "WIND_4": 29,
                    "DRAGON_1": 31, "DRAGON_2": 32, "DRAGON_3": 33})

SAMPLE_NAMES = (["WANZU_%d" % i for i in range(1, 10)] + ["SOUZU_%d" % i for i in range(1, 10)] +
                ["PINZU_%d" % i for i in range(1, 10)] +
                ["TONN", "NANN", "SHA", "PEI", "HAKU", "HATU", "TYUN"])

# Resolution of the cached faces: the face rectangle's height in pixels.
CACHE_FACE_HEIGHT = 256

_XLINK = "{http://www.w3.org/1999/xlink}href"


def available(name):
    return os.path.exists(os.path.join(TILESET_DIR, name + ".svgz"))


def _load_svg(name):
    path = os.path.join(TILESET_DIR, name + ".svgz")
    if not os.path.exists(path):
        raise FileNotFoundError("tileset %s not found in %s (install kdegames-mahjongg-data-kf5)"
                                % (name, TILESET_DIR))
    with gzip.open(path, "rb") as f:
        return f.read().decode("utf-8")


def _desktop(name):
    info = {}
    path = os.path.join(TILESET_DIR, name + ".desktop")
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            if "=" in line and "[" not in line.split("=", 1)[0]:
                k, v = line.strip().split("=", 1)
                info[k] = v
    return info


def _face_rect_id(svg_text):
    """The rectangle that the face elements share: the rect most of them reference with <use>."""
    root = ET.fromstring(svg_text)
    by_id = {e.get("id"): e for e in root.iter() if e.get("id")}
    votes = collections.Counter()
    for face in FACE_SAMPLE:
        element = by_id[face]
        for e in element.iter():
            target = None
            if e.tag.endswith("use"):
                target = (e.get(_XLINK) or "").lstrip("#")
            elif e.tag.endswith("rect") and e.get("id"):
                target = e.get("id")
            if target and target in by_id and by_id[target].tag.endswith("rect"):
                votes[target] += 1
                break
    if not votes:
        raise ValueError("no shared face rectangle found")
    return votes.most_common(1)[0][0]


def _restyle(svg_text, element_id, style):
    at = svg_text.index('id="%s"' % element_id)
    start = svg_text.rindex("<", 0, at)
    end = svg_text.index(">", at)
    tag = svg_text[start:end]
    if 'style="' in tag:
        tag = re.sub(r'style="[^"]*"', 'style="%s"' % style, tag)
    else:
        tag = tag + ' style="%s"' % style
    return svg_text[:start] + tag + svg_text[end:]


def _render(svg_path, element_id, zoom):
    png = subprocess.run(["rsvg-convert", "-z", "%.6f" % zoom, "-i", element_id, svg_path],
                         capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(png)).convert("RGBA")


def load_faces(name, cache_dir):
    """{sampleNo: RGBA face image} for the 34 kinds, the face rectangle filling each image."""
    folder = os.path.join(cache_dir, "faces-%s-%d" % (name, CACHE_FACE_HEIGHT))
    done = os.path.join(folder, "complete")
    if not os.path.exists(done):
        os.makedirs(folder, exist_ok=True)
        svg = _load_svg(name)
        rect = _face_rect_id(svg)
        box_svg = os.path.join(folder, "box.svg")
        art_svg = os.path.join(folder, "art.svg")
        with open(box_svg, "w", encoding="utf-8") as f:
            f.write(_restyle(svg, rect, "fill:#ff00ff;fill-opacity:1;stroke:none"))
        with open(art_svg, "w", encoding="utf-8") as f:
            f.write(_restyle(svg, rect, "fill:none;stroke:none"))
        face_h = float(_desktop(name).get("TileFaceHeight", "89"))
        zoom = CACHE_FACE_HEIGHT / face_h
        for face in FACE_SAMPLE:
            box = _render(box_svg, face, zoom).getchannel("A").getbbox()
            art = _render(art_svg, face, zoom)
            art.crop(box).save(os.path.join(folder, face + ".png"))
        os.remove(box_svg)
        os.remove(art_svg)
        open(done, "w").write("ok\n")
    faces = {}
    for face, sample in FACE_SAMPLE.items():
        with Image.open(os.path.join(folder, face + ".png")) as im:
            faces[sample] = im.convert("RGBA")
    return faces
