"""Realistic top-down photos of mahjong tiles on a mat, with their ground truth.

A tile is an ivory rounded face carrying the tileset's artwork above a thin darker strip (its
thickness, seen from slightly in front), separated from its neighbour by a 1 to 3 pixel dark gap.
Scenes are drawn three times larger and scaled down, so edges are anti-aliased.

Two scene kinds: a sample sheet (the 34 kinds in sample order in 4 rows of 9 slots, the two
spare slots filled with further tiles) and a winning hand (dora indicators in the top band,
hand tiles in the middle band, called melds in the bottom band). Rows are placed inside the
bands that the detector cuts from the crop: band height cropH / 4 + 10 at crop rows 0,
2 cropH / 5 - 10 and 4 cropH / 5 - 10.

The geometry (tile sizes, crops) is chosen so that the detector's row frame can find a row:
the tile tops must lie in the first quarter of the band and the bottoms in the last quarter,
the tile height must be at least half the band, 14 tiles must fit across the crop, and a row
must reach from the left fifth of the crop past 5/7 of its width.
"""

import itertools
import math
import random

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

from tileset import SAMPLE_NAMES

SUPERSAMPLE = 3

# Per frame size: the guide crop and the tile sizes in pixels (width, face height, thickness
# strip). Hand tiles are as large as the bands allow (narrower than real tiles: 14 of them must
# fit across the crop while standing at least half a band high); sheet tiles are larger, since a
# user fills the guide with the sheet.
GEOMETRIES = {
    "640x480": {
        "frame": [640, 480], "crop": [20, 40, 600, 400],
        "tile": {"width": 38, "face": 58, "strip": 5},
        "sheet_tile": {"width": 48, "face": 74, "strip": 6},
    },
    "1280x720": {
        "frame": [1280, 720], "crop": [40, 60, 1200, 600],
        "tile": {"width": 66, "face": 96, "strip": 7},
        "sheet_tile": {"width": 80, "face": 118, "strip": 8},
    },
}

# Condition sets. "easy": dark even mat (gray at most 25 after the camera conversion), even
# light, little noise. "hard": brighter mat, a light gradient, noise, slight blur, rotation up to
# 1.5 degrees and tile size jitter.
CONDITIONS = {
    "easy": {"mat_gray": (14, 18), "light": (1.0, 1.0), "noise": 1.0, "blur": (0.0, 0.0),
             "rotation": 0.0, "scale": (1.0, 1.0), "gaps": (2, 2), "jitter_x": 12, "jitter_y": 1},
    "hard": {"mat_gray": (22, 40), "light": (0.80, 1.12), "noise": 4.0, "blur": (0.5, 1.1),
             "rotation": 1.5, "scale": (0.95, 1.05), "gaps": (1, 3), "jitter_x": 16, "jitter_y": 3},
}

IVORY = (238, 232, 214)
STRIP = (196, 186, 160)


def bands(crop_h):
    """(name, top row in the crop, height) of the three bands, as the detector cuts them."""
    guide = crop_h // 4 + 10
    return [("dora", 0, guide), ("hand", (2 * crop_h) // 5 - 10, guide), ("called", (4 * crop_h) // 5 - 10, guide)]


def row_top_window(band_y, band_h, crop_h, tile_h):
    """Rows where a row of tiles tile_h high may start so that the row frame finds its top and
    bottom: the top within band rows 5 .. band_h / 4 - 1, the bottom within band rows
    3 band_h / 4 + 1 .. band_h - 5 and inside the crop."""
    lo = max(band_y + 5, band_y + (3 * band_h) // 4 + 1 - (tile_h - 1))
    hi = min(band_y + band_h // 4 - 1, band_y + band_h - 5 - (tile_h - 1), crop_h - tile_h)
    return lo, hi


def row_left_window(crop_w, length):
    """Columns where a row `length` wide may start so that the row frame finds both ends: from
    column 6 (the probes start at 5) to the left fifth, reaching past 5/7 of the width and
    ending before the last 6 columns."""
    lo = max(6, (5 * crop_w) // 7 + 2 - length)
    hi = min(crop_w // 5, crop_w // 4 - 1, crop_w - 6 - length)
    return lo, hi


class Tile:
    """One tile to draw: kind, position (crop pixels, before rotation) and orientation."""

    def __init__(self, sample, x, y, size, sideways=False):
        self.sample = sample
        self.x, self.y = x, y
        self.sideways = sideways
        w, face, strip = size["width"], size["face"], size["strip"]
        if sideways:
            self.w, self.face_h, self.strip = face, w, strip
        else:
            self.w, self.face_h, self.strip = w, face, strip

    @property
    def h(self):
        return self.face_h + self.strip


def _scaled(size, s, strip=True):
    out = {k: max(1, int(round(v * s))) for k, v in size.items()}
    if not strip:
        out["face"] += out["strip"]
        out["strip"] = 0
    return out


def _tile_pool(rng):
    pool = [k for k in range(34) for _ in range(4)]
    rng.shuffle(pool)
    return pool


def _take(pool, kind):
    pool.remove(kind)
    return kind


def _melds(pool, rng, count):
    """count called melds of three tiles: triplets or runs of one suit, drawn from the pool."""
    melds = []
    while len(melds) < count:
        if rng.random() < 0.5:
            options = [k for k in range(34) if pool.count(k) >= 3]
            if not options:
                continue
            k = rng.choice(options)
            tiles = [_take(pool, k) for _ in range(3)]
        else:
            options = [k for k in range(27) if k % 9 <= 6 and all(k + d in pool for d in range(3))]
            if not options:
                continue
            k = rng.choice(options)
            tiles = [_take(pool, k + d) for d in range(3)]
        melds.append((tiles, rng.randrange(3)))
    return melds


def _winning_set(pool, rng):
    """One set of a winning hand drawn from the pool: a triplet or a run of one suit."""
    while True:
        if rng.random() < 0.5:
            options = [k for k in range(34) if pool.count(k) >= 3]
            if options:
                k = rng.choice(options)
                return [_take(pool, k) for _ in range(3)]
        else:
            options = [k for k in range(27) if k % 9 <= 6 and all(k + d in pool for d in range(3))]
            if options:
                k = rng.choice(options)
                return [_take(pool, k + d) for d in range(3)]


def winning_layout(rng):
    """A complete winning hand: 1 to 3 dora indicators, 1 or 2 called melds, and standing tiles
    that finish it (the other sets and a pair): 14 tiles with the melds."""
    pool = _tile_pool(rng)
    n_dora, n_melds = rng.randint(1, 3), rng.randint(1, 2)
    melds = [(_winning_set(pool, rng), rng.randrange(3)) for _ in range(n_melds)]
    hand = [t for _ in range(4 - n_melds) for t in _winning_set(pool, rng)]
    pair = rng.choice([k for k in range(34) if pool.count(k) >= 2])
    hand = sorted(hand + [_take(pool, pair), _take(pool, pair)])
    dora = [pool.pop() for _ in range(n_dora)]
    return dora, hand, melds


def hand_layout(rng, layout):
    """Tile kinds of a hand: (dora, hand, melds), no kind more than four times. "usual": 1 to 4
    dora indicators, 13 or 14 hand tiles, 0 to 3 melds; "long": 10 to 12 dora indicators and 3
    or 4 melds, long enough for the row frame to find them."""
    if layout == "winning":
        return winning_layout(rng)
    pool = _tile_pool(rng)
    if layout == "usual":
        n_dora, n_melds = rng.randint(1, 4), rng.randint(0, 3)
    else:
        n_dora, n_melds = rng.randint(10, 12), rng.randint(3, 4)
    melds = _melds(pool, rng, n_melds)
    hand = sorted(pool.pop() for _ in range(rng.choice((13, 14))))
    dora = [pool.pop() for _ in range(n_dora)]
    return dora, hand, melds


def _row_length(tiles_w, gaps):
    return sum(tiles_w) + sum(gaps)


def _place_row(widths, gaps, x0):
    xs, x = [], x0
    for i, w in enumerate(widths):
        xs.append(x)
        x += w + (gaps[i] if i < len(gaps) else 0)
    return xs


def _choose(lo, hi, want):
    if lo > hi:
        return want
    return min(max(want, lo), hi)


class Scene:
    def __init__(self, kind, tileset, condition, layout, frame, seed, sheet_scale="fill", strip=True):
        """sheet_scale "hand" draws sheet tiles as large as hand tiles; strip False draws tiles
        without the thickness strip (the face taking its rows): both are for experiments."""
        self.kind, self.tileset, self.condition, self.layout = kind, tileset, condition, layout
        self.sheet_scale, self.strip = sheet_scale, strip
        self.frame_name, self.seed = frame, seed
        self.geo = GEOMETRIES[frame]
        self.cond = CONDITIONS[condition]
        self.rng = random.Random("%s/%s/%s/%s/%s/%d" % (kind, tileset, condition, layout, frame, seed))
        c = self.cond
        self.rotation = self.rng.uniform(-c["rotation"], c["rotation"])
        self.scale = self.rng.uniform(*c["scale"])
        self.rows = []  # (name, [Tile])

    def _gaps(self, n):
        return [self.rng.randint(*self.cond["gaps"]) for _ in range(max(0, n - 1))]

    def _jitter(self, key):
        j = self.cond[key]
        return self.rng.randint(-j, j)

    def build(self):
        crop_w, crop_h = self.geo["crop"][2], self.geo["crop"][3]
        if self.kind == "sheet":
            size = _scaled(self.geo["sheet_tile" if self.sheet_scale == "fill" else "tile"], self.scale, self.strip)
            kinds = list(range(34)) + [self.rng.randrange(34), self.rng.randrange(34)]
            gaps_x = self._gaps(9)
            length = _row_length([size["width"]] * 9, gaps_x)
            tile_h = size["face"] + size["strip"]
            height = 4 * tile_h + sum(self._gaps(4))
            # Users lay the sheet roughly in the middle of the guide: up to half a tile off,
            # within the columns and rows where the row frame finds its four sides.
            x0 = self._sheet_offset(crop_w, length, (size["width"] + 2) // 2)
            y = self._sheet_offset(crop_h, height, (tile_h + 2) // 2)
            for r in range(4):
                xs = _place_row([size["width"]] * 9, gaps_x, x0)
                self.rows.append(("row%d" % (r + 1), [Tile(kinds[9 * r + i], xs[i], y, size) for i in range(9)]))
                y += tile_h + self.rng.randint(*self.cond["gaps"])
            return self
        size = _scaled(self.geo["tile"], self.scale, self.strip)
        dora, hand, melds = hand_layout(self.rng, self.layout)
        tile_h = size["face"] + size["strip"]
        rows = {"dora": [(k, False) for k in dora], "hand": [(k, False) for k in hand],
                "called": [(k, i == side) for tiles, side in melds for i, k in enumerate(tiles)]}
        # Rows share the hand's left margin where the row frame allows it.
        hand_len = _row_length([size["width"]] * len(hand), self._gaps(len(hand)))
        margin = _choose(*row_left_window(crop_w, hand_len), (crop_w - hand_len) // 2)
        margin += self._jitter("jitter_x")
        for name, band_y, band_h in bands(crop_h):
            entries = rows[name]
            if not entries:
                self.rows.append((name, []))
                continue
            gaps = self._gaps(len(entries))
            length = _row_length([size["face"] if side else size["width"] for _, side in entries], gaps)
            x0 = _choose(*row_left_window(crop_w, length), margin) + self._jitter("jitter_x") // 2
            if name == "called" and self.layout == "long":
                entries, x0 = self._findable_melds(melds, size, gaps, x0, row_left_window(crop_w, length), crop_w)
            widths = [size["face"] if side else size["width"] for _, side in entries]
            lo, hi = row_top_window(band_y, band_h, crop_h, tile_h)
            top = (lo + hi) // 2 if lo <= hi else band_y + (band_h - tile_h) // 2
            top += self._jitter("jitter_y")
            tiles = []
            for (k, side), x in zip(entries, _place_row(widths, gaps, x0)):
                t = Tile(k, x, top, size, side)
                # Players lay a called tile against the row's near (bottom) edge; the long
                # layouts align it with the far (top) edge, where the walk looks for it.
                if side and self.layout in ("usual", "winning"):
                    t.y = top + tile_h - t.h
                tiles.append(t)
            self.rows.append((name, tiles))
        return self

    def _sheet_offset(self, extent, length, spread):
        lo = max(5, (3 * extent) // 4 + 1 - (length - 1))
        hi = min(extent // 4 - 1, extent - 5 - (length - 1))
        want = (extent - length) // 2 + self.rng.randint(-spread, spread)
        return _choose(lo, hi, want)

    def _findable_melds(self, melds, size, gaps, x0, window, crop_w):
        """The called row with each meld's sideways tile placed, and the row shifted within the
        columns the row frame allows, so that the frame's four probe columns (2/7 .. 5/7 of the
        crop width) cross standing tiles: the placement nearest the drawn start that allows it (in
        a shuffled order of placements), else the drawn one. Returns (entries, start column)."""
        probes = [(k * crop_w) // 7 for k in range(2, 6)]
        choices = list(itertools.product(range(3), repeat=len(melds)))
        self.rng.shuffle(choices)
        lo, hi = window
        edge = 3  # the rounded corners lower a tile's top and raise its bottom next to its sides
        starts = sorted(range(min(lo, x0), max(hi, x0) + 1), key=lambda s: (abs(s - x0), s))
        for start in starts:
            for sides in choices:
                entries = [(k, i == side) for (tiles, _), side in zip(melds, sides) for i, k in enumerate(tiles)]
                widths = [size["face"] if side else size["width"] for _, side in entries]
                xs = _place_row(widths, gaps, start)
                # A probe must cross a tile's straight part, not its rounded corners.
                if all(any(x + edge <= p < x + w - edge and not side for x, w, (_, side) in zip(xs, widths, entries))
                       for p in probes):
                    return entries, start
        return [(k, i == side) for tiles, side in melds for i, k in enumerate(tiles)], x0

    # ----------------------------------------------------------------------------- drawing
    def _art(self, faces, cache, sample, w, h, sideways):
        key = (sample, w, h, sideways)
        if key not in cache:
            art = faces[sample]
            if sideways:
                art = art.transpose(Image.Transpose.ROTATE_90)
            # Fit the artwork into the face with a small margin, keeping its aspect.
            mw, mh = w * 0.90, h * 0.92
            s = min(mw / art.width, mh / art.height)
            aw, ah = max(1, int(art.width * s)), max(1, int(art.height * s))
            cache[key] = art.resize((aw, ah), Image.Resampling.LANCZOS)
        return cache[key]

    def render(self, faces):
        """The picture (RGB uint8 array of the frame) and the ground truth (dict)."""
        fw, fh = self.geo["frame"]
        cx0, cy0, crop_w, crop_h = self.geo["crop"]
        S = SUPERSAMPLE
        np_rng = np.random.default_rng(self.rng.getrandbits(63))
        layer = Image.new("RGBA", (fw * S, fh * S), (0, 0, 0, 0))
        draw = ImageDraw.Draw(layer)
        art_cache = {}
        for _, tiles in self.rows:
            for t in tiles:
                shade = self.rng.uniform(0.97, 1.02)
                ivory = tuple(int(min(255, c * shade)) for c in IVORY)
                strip = tuple(int(min(255, c * shade)) for c in STRIP)
                x0, y0 = (cx0 + t.x) * S, (cy0 + t.y) * S
                x1, y1 = x0 + t.w * S - 1, y0 + t.h * S - 1
                radius = max(1, int(min(t.w, t.h) * 0.12 * S))
                draw.rounded_rectangle([x0, y0, x1, y1], radius=radius, fill=strip + (255,))
                draw.rounded_rectangle([x0, y0, x1, y0 + t.face_h * S - 1], radius=radius, fill=ivory + (255,))
                art = self._art(faces, art_cache, t.sample, t.w * S, t.face_h * S, t.sideways)
                ax = x0 + (t.w * S - art.width) // 2
                ay = y0 + (t.face_h * S - art.height) // 2
                layer.alpha_composite(art, (ax, ay))
        centre = ((cx0 + crop_w / 2) * S, (cy0 + crop_h / 2) * S)
        layer = layer.convert("RGBa")
        if self.rotation != 0.0:
            layer = layer.rotate(self.rotation, resample=Image.Resampling.BICUBIC, center=centre)
        layer = layer.resize((fw, fh), Image.Resampling.BOX).convert("RGBA")
        tiles_rgba = np.asarray(layer).astype(np.float64)
        alpha = tiles_rgba[..., 3:4] / 255.0

        # The mat: a dark felt of even colour with a faint low-frequency texture.
        c = self.cond
        gray = self.rng.uniform(*c["mat_gray"])
        tint = np.array([0.80, 1.15, 0.95])
        coarse = np_rng.normal(0.0, 1.0, (fh // 16 + 2, fw // 16 + 2))
        texture = np.asarray(Image.fromarray(coarse.astype(np.float32)).resize((fw, fh), Image.Resampling.BILINEAR))
        mat = (gray + 1.0 * texture)[..., None] * tint[None, None, :]
        picture = tiles_rgba[..., :3] * alpha + mat * (1.0 - alpha)

        # Light: a linear gradient in a random direction.
        lo, hi = c["light"]
        if hi > lo:
            a = self.rng.uniform(0, 2 * math.pi)
            yy, xx = np.mgrid[0:fh, 0:fw]
            t = ((xx - fw / 2) * math.cos(a) + (yy - fh / 2) * math.sin(a)) / (0.5 * math.hypot(fw, fh))
            picture = picture * (lo + (hi - lo) * (t[..., None] + 1) / 2)
        picture = np.clip(picture, 0, 255)
        blur = self.rng.uniform(*c["blur"])
        img = Image.fromarray(picture.astype(np.uint8), "RGB")
        if blur > 0:
            img = img.filter(ImageFilter.GaussianBlur(blur))
        picture = np.asarray(img).astype(np.float64)
        picture += np_rng.normal(0.0, c["noise"], picture.shape)
        picture = np.clip(np.rint(picture), 0, 255).astype(np.uint8)
        return picture, self._truth(centre)

    def _truth(self, centre):
        cx0, cy0, crop_w, crop_h = self.geo["crop"]
        S = SUPERSAMPLE
        a = math.radians(self.rotation)
        ca, sa = math.cos(a), math.sin(a)
        ox, oy = centre[0] / S - cx0, centre[1] / S - cy0  # rotation centre in crop pixels

        def rotated_box(x, y, w, h):
            pts = []
            for px, py in ((x, y), (x + w, y), (x, y + h), (x + w, y + h)):
                dx, dy = px - ox, py - oy
                # PIL turns counter-clockwise on screen for a positive angle (y grows downwards).
                pts.append((ox + dx * ca + dy * sa, oy - dx * sa + dy * ca))
            xs = [p[0] for p in pts]
            ys = [p[1] for p in pts]
            x0, y0 = math.floor(min(xs) + 1e-9), math.floor(min(ys) + 1e-9)
            return [x0, y0, math.ceil(max(xs) - 1e-9) - x0, math.ceil(max(ys) - 1e-9) - y0]

        rows = []
        for name, tiles in self.rows:
            rows.append({"name": name, "tiles": [{
                "sampleNo": t.sample, "name": SAMPLE_NAMES[t.sample], "sideways": t.sideways,
                "face": rotated_box(t.x, t.y, t.w, t.face_h),
                "outline": rotated_box(t.x, t.y, t.w, t.h),
            } for t in tiles]})
        fw, fh = self.geo["frame"]
        truth = {
            "kind": self.kind, "tileset": self.tileset, "condition": self.condition,
            "layout": self.layout if self.kind == "hand" else "sheet", "seed": self.seed,
            "frame": {"width": fw, "height": fh},
            "crop": dict(zip("xywh", self.geo["crop"])),
            "rotation_deg": round(self.rotation, 4), "scale": round(self.scale, 4),
            "sheet_scale": self.sheet_scale, "strip": self.strip,
            "geometry": {"tile": self.geo["sheet_tile" if self.kind == "sheet" else "tile"],
                         "bands": [{"name": n, "y": y, "h": h} for n, y, h in bands(crop_h)]
                         if self.kind == "hand" else []},
            "rows": rows,
        }
        return truth


def to_nv21(rgb):
    """NV21 bytes of an RGB picture with even sides: full-range BT.601 in integers, chroma from the
    rounded mean of each 2 x 2 block (the same arithmetic as the tavrel tool's conversion)."""
    h, w, _ = rgb.shape
    p = rgb.astype(np.int32)
    y = (77 * p[..., 0] + 150 * p[..., 1] + 29 * p[..., 2] + 128) >> 8
    blocks = p.reshape(h // 2, 2, w // 2, 2, 3).sum(axis=(1, 3))
    m = (blocks + 2) >> 2
    r, g, b = m[..., 0], m[..., 1], m[..., 2]
    v = np.clip(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128, 0, 255)
    u = np.clip(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128, 0, 255)
    chroma = np.stack([v, u], axis=-1).reshape(h // 2, w)
    return y.astype(np.uint8).tobytes() + chroma.astype(np.uint8).tobytes()


def library_gray(nv21, w, h):
    """The gray plane the library's conversion makes of a whole NV21 frame ((r + g + b) / 3 of
    its shift-based channels), for checks on the rendered mat."""
    buf = np.frombuffer(nv21, dtype=np.uint8)
    y = buf[:w * h].reshape(h, w).astype(np.int32)
    ch = buf[w * h:w * h + w * (h // 2)].reshape(h // 2, w // 2, 2).astype(np.int32) - 128
    v = np.repeat(np.repeat(ch[..., 0], 2, axis=0), 2, axis=1)
    u = np.repeat(np.repeat(ch[..., 1], 2, axis=0), 2, axis=1)
    r = np.clip(y + v + (v >> 1) + (v >> 2) + (v >> 6), 0, 255)
    g = np.clip(y - (v >> 2) + (v >> 4) + (v >> 5) - (u >> 1) + (u >> 3) + (u >> 4) + (u >> 5), 0, 255)
    b = np.clip(y + u + (u >> 2) + (u >> 3) + (u >> 5), 0, 255)
    return (r + g + b) // 3
