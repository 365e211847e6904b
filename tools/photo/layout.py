"""Where the tiles of a photographed scene lie, the phone camera that sees them, and their truth.

World coordinates are millimetres in POV-Ray's left-handed frame: the table top is the plane
y = 0, x runs to the right of the player and z away from them. A tile is a block TILE_W wide,
TILE_D deep and TILE_T thick lying face up; its face is the top at y = TILE_T.

The camera is a pinhole with the field of view of a 26 mm (35 mm-equivalent) phone lens, held
above the middle of the guide rectangle, tilted off vertical towards the far side (the tilt's
direction varies a little around that) and turned about the vertical (yaw). Rows are laid out
in the picture first (inside their band of the guide rectangle) and cast back onto the table,
so the projected tiles land in their bands; every layout is checked after projection.
"""

import math
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "synth"))
import scene as flat  # noqa: E402  (bands, guide rectangles, tile pool and meld drawing)
from tileset import SAMPLE_NAMES  # noqa: E402

TILE_W, TILE_D, TILE_T = 26.0, 35.0, 20.0  # mm: a common mid-sized tile
BACK_T = 7.0       # mm of the coloured back layer under the ivory face layer
EDGE_R = 2.2       # mm: the rounding of every edge of the block
FOCAL_EQ = 26.0    # mm, 35 mm-equivalent focal length of a phone's main camera
FULL_FRAME_HALF_DIAG = 21.633  # mm: half the diagonal of the 36 x 24 mm frame it refers to
RED_FIVES = (4, 13, 22)  # sampleNo of the five of characters, bamboos and circles

# Per frame: the hand tiles' face height in pixels (a range; the scene draws one) and the
# fraction of the guide width a sample sheet spans. Hand tiles are as large as 14 real tiles
# across the guide allow; sheets fill the guide as users frame them.
FRAMES = {
    "640x480": {"hand_face_px": (40.0, 47.0), "sheet_span": (0.72, 0.86)},
    "1280x720": {"hand_face_px": (58.0, 92.0), "sheet_span": (0.66, 0.80)},
}

# Condition sets: camera tilt and yaw (degrees), the tilt's direction off straight ahead,
# gaps between neighbouring tiles (mm), and the jitter of row placement (fractions of a band).
CONDITIONS = {
    "photo": {"tilt": (0.0, 6.0), "yaw": 2.0, "tilt_dir": 25.0, "gap": (0.3, 1.5), "row_turn": 1.0},
    "photo-hard": {"tilt": (6.0, 12.0), "yaw": 3.0, "tilt_dir": 25.0, "gap": (0.1, 1.2), "row_turn": 1.5},
}

# Margins (pixels) that a tile's projected outline keeps from its band's and the guide's edges.
BAND_MARGIN = 3
CROP_MARGIN = 6


def _rotate(v, axis, angle):
    """v turned by angle (radians) about the unit axis (Rodrigues)."""
    axis = axis / np.linalg.norm(axis)
    return (v * math.cos(angle) + np.cross(axis, v) * math.sin(angle) +
            axis * np.dot(axis, v) * (1 - math.cos(angle)))


class Camera:
    """A pinhole camera: picture x = W/2 + F xr / zf, y = H/2 - F yu / zf in pixel units (pixel
    edges at integers), for a point at (xr, yu, zf) along the camera's right, up and forward."""

    def __init__(self, width, height, tilt_deg, tilt_dir_deg, yaw_deg, target, distance):
        self.width, self.height = width, height
        self.focal = 0.5 * math.hypot(width, height) / (FULL_FRAME_HALF_DIAG / FOCAL_EQ)
        right, up, fwd = np.array([1.0, 0, 0]), np.array([0, 0, 1.0]), np.array([0, -1.0, 0])
        # Tilting towards direction a (0 = straight ahead, +z) turns forward towards it.
        a = math.radians(tilt_dir_deg)
        axis = np.array([math.cos(a), 0.0, -math.sin(a)])
        t = -math.radians(tilt_deg)
        right, up, fwd = (_rotate(v, axis, t) for v in (right, up, fwd))
        y = math.radians(yaw_deg)
        vertical = np.array([0, 1.0, 0])
        self.right, self.up, self.fwd = (_rotate(v, vertical, y) for v in (right, up, fwd))
        self.location = np.asarray(target, dtype=float) - distance * self.fwd
        self.tilt, self.tilt_dir, self.yaw = tilt_deg, tilt_dir_deg, yaw_deg

    def project(self, p):
        """Picture coordinates (x, y) of world points p (..., 3)."""
        d = np.asarray(p, dtype=float) - self.location
        xr, yu, zf = d @ self.right, d @ self.up, d @ self.fwd
        return np.stack([self.width / 2 + self.focal * xr / zf, self.height / 2 - self.focal * yu / zf], axis=-1)

    def cast(self, x, y, height):
        """The world point at table height `height` seen at picture point (x, y)."""
        ray = self.fwd + ((x - self.width / 2) / self.focal) * self.right - ((y - self.height / 2) / self.focal) * self.up
        s = (height - self.location[1]) / ray[1]
        return self.location + s * ray

    def truth(self):
        return {"location": [round(float(v), 3) for v in self.location], "focal_px": round(self.focal, 3),
                "tilt_deg": round(self.tilt, 3), "tilt_direction_deg": round(self.tilt_dir, 3),
                "yaw_deg": round(self.yaw, 3), "focal_mm_equivalent": FOCAL_EQ}


class Tile:
    """A tile on the table: kind, red, sideways, centre of its footprint and the row's direction."""

    def __init__(self, sample, red, sideways, centre, direction, meld=None):
        self.sample, self.red, self.sideways, self.meld = sample, red, sideways, meld
        self.centre = np.asarray(centre, dtype=float)
        d = np.asarray(direction, dtype=float)
        self.d = d / np.linalg.norm(d)               # along the row, to the right
        self.n = np.array([-self.d[2], 0.0, self.d[0]])  # across the row, away from the player

    def axes(self):
        """World directions of the tile's own x (its art's right) and z (its art's top)."""
        if self.sideways:  # turned a quarter counter-clockwise: the art's top points left
            return self.n, -self.d
        return self.d, self.n

    def half_extent(self):
        """Half of the footprint along the row and across it."""
        return (TILE_D / 2, TILE_W / 2) if self.sideways else (TILE_W / 2, TILE_D / 2)

    def corners(self, height):
        """Footprint corners at `height`: far left, far right, near right, near left."""
        hx, hz = self.half_extent()
        c = self.centre + np.array([0, height, 0])
        return np.array([c - hx * self.d + hz * self.n, c + hx * self.d + hz * self.n,
                         c + hx * self.d - hz * self.n, c - hx * self.d - hz * self.n])


def _box(points):
    """Pixel box [x, y, w, h] covering the points (pixels x .. x + w - 1)."""
    x0, y0 = math.floor(points[:, 0].min() + 1e-9), math.floor(points[:, 1].min() + 1e-9)
    return [x0, y0, math.ceil(points[:, 0].max() - 1e-9) - x0, math.ceil(points[:, 1].max() - 1e-9) - y0]


def tile_truth(cam, tile, crop):
    """Projected face quad, face box and outline box (the whole block) in crop coordinates."""
    off = np.array([crop[0], crop[1]], dtype=float)
    quad = cam.project(tile.corners(TILE_T)) - off
    block = np.concatenate([quad, cam.project(tile.corners(0.0)) - off])
    return {"sampleNo": tile.sample, "name": SAMPLE_NAMES[tile.sample], "red": tile.red,
            "sideways": tile.sideways, "meld": tile.meld,
            "quad": [[round(float(x), 2), round(float(y), 2)] for x, y in quad],
            "face": _box(quad), "outline": _box(block)}


def winning_hand(rng, layout):
    """(dora, hand, melds) of a valid winning hand: four sets and a pair drawn from one set of
    136 tiles, `melds` of the sets called ((tiles, sideways index) each), the rest and the pair
    in the hand row (14 - 3 per called meld, sorted); dora indicators from the tiles left.
    "usual": 1 to 4 dora indicators; "long": 10 to 12; 0 to 4 called melds in both."""
    pool = flat._tile_pool(rng)
    sets = flat._melds(pool, rng, 4)
    pair_kind = rng.choice(sorted({k for k in pool if pool.count(k) >= 2}))
    pair = [flat._take(pool, pair_kind), flat._take(pool, pair_kind)]
    n_called = rng.randint(0, 4)
    n_dora = rng.randint(1, 4) if layout == "usual" else rng.randint(10, 12)
    called = sets[:n_called]
    hand = sorted(pair + [k for tiles, _ in sets[n_called:] for k in tiles])
    dora = [pool.pop() for _ in range(n_dora)]
    return dora, hand, called


def mark_red(rng, rows, chance):
    """With probability `chance`, a scene's set has red fives: one five of each suit in the scene
    (where there is one) is the red one. rows: {name: [[kind, red, ...], ...]}."""
    if rng.random() >= chance:
        return
    for five in RED_FIVES:
        spots = [e for entries in rows.values() for e in entries if e[0] == five]
        if spots and rng.random() < 0.8:
            rng.choice(spots)[1] = True


class Layout:
    """A scene's tiles and camera. kind "sheet" or "hand"; layout "usual" or "long" (hands)."""

    def __init__(self, kind, condition, layout, frame, rng):
        self.kind, self.condition, self.layout, self.frame = kind, condition, layout, frame
        self.rng = rng
        self.cond = CONDITIONS[condition]
        self.geo = flat.GEOMETRIES[frame]
        self.rows = []   # (name, [Tile])
        self.camera = None

    def _camera(self, face_px):
        c, rng = self.cond, self.rng
        w, h = self.geo["frame"]
        focal = 0.5 * math.hypot(w, h) / (FULL_FRAME_HALF_DIAG / FOCAL_EQ)
        return Camera(w, h, rng.uniform(*c["tilt"]), rng.uniform(-c["tilt_dir"], c["tilt_dir"]),
                      rng.uniform(-c["yaw"], c["yaw"]), [0.0, TILE_T, 0.0], focal * TILE_D / face_px)

    def build(self, attempts=60):
        """Draws the kinds once and places them until every tile lies where it must."""
        if self.kind == "sheet":
            kinds = list(range(34)) + [self.rng.randrange(34), self.rng.randrange(34)]
            for attempt in range(attempts):
                if self._place_sheet(kinds, attempt / attempts):
                    return self
        else:
            dora, hand, melds = winning_hand(self.rng, self.layout)
            rows = {"dora": [[k, False, None, None] for k in dora], "hand": [[k, False, None, None] for k in hand],
                    "called": [[k, False, i == side, m] for m, (tiles, side) in enumerate(melds)
                               for i, k in enumerate(tiles)]}
            for entries in rows.values():
                for e in entries:
                    e[2] = bool(e[2])
            mark_red(self.rng, rows, 0.5)
            self.entries = rows
            for attempt in range(attempts):
                if self._place_hand(rows, attempt / attempts):
                    return self
        raise RuntimeError("no placement of the %s fits the guide rectangle" % self.kind)

    def _gap(self):
        return self.rng.uniform(*self.cond["gap"])

    def _row_direction(self):
        a = math.radians(self.rng.uniform(-self.cond["row_turn"], self.cond["row_turn"]))
        return np.array([math.cos(a), 0.0, math.sin(a)])

    def _place_hand(self, rows, shrink):
        lo, hi = FRAMES[self.frame]["hand_face_px"]
        face_px = self.rng.uniform(lo, hi) * (1.0 - 0.3 * shrink)
        cam = self._camera(face_px)
        cx0, cy0, cw, ch = self.geo["crop"]
        # The longest row is centred; the others start near its left end, as players lay them.
        longest = max(sum((TILE_D if e[2] else TILE_W) + 1.5 for e in entries) for entries in rows.values())
        longest_px = longest * cam.focal / (cam.location[1] - TILE_T)
        left = cx0 + (cw - longest_px) / 2 + self.rng.uniform(-0.04, 0.04) * cw * (1.0 - shrink)
        placed = []
        for name, band_y, band_h in flat.bands(ch):
            entries = rows[name]
            if not entries:
                placed.append((name, []))
                continue
            y_lo, y_hi = band_y, min(band_y + band_h, ch)
            y_mid = cy0 + (y_lo + y_hi) / 2 + self.rng.uniform(-0.06, 0.06) * (y_hi - y_lo)
            x_left = left + self.rng.uniform(-0.02, 0.02) * cw
            # Cast the row's start onto the tile tops, then lay the tiles along the row.
            start = cam.cast(x_left, y_mid, TILE_T)
            start[1] = 0.0
            d = self._row_direction()
            n = np.array([-d[2], 0.0, d[0]])
            tiles, s = [], 0.0
            for i, (kind, red, side, meld) in enumerate(entries):
                if i > 0:
                    s += self._gap() + (self.rng.uniform(1.5, 5.0) if meld is not None and entries[i - 1][3] != meld else 0)
                along = TILE_D if side else TILE_W
                across = 0.0
                if side:  # a called tile against the row's near edge (usual) or its far edge (long)
                    across = (TILE_W - TILE_D) / 2 if self.layout == "usual" else (TILE_D - TILE_W) / 2
                tiles.append(Tile(kind, red, side, start + (s + along / 2) * d + across * n, d, meld))
                s += along
            placed.append((name, tiles))
            if not all(self._inside(cam, t, (y_lo, y_hi)) for t in tiles):
                return False
        self.camera, self.rows = cam, placed
        return True

    def _place_sheet(self, kinds, shrink):
        cx0, cy0, cw, ch = self.geo["crop"]
        gx, gz = [self._gap() + 0.5 for _ in range(8)], [self._gap() + 1.0 for _ in range(3)]
        width, depth = 9 * TILE_W + sum(gx), 4 * TILE_D + sum(gz)
        lo, hi = FRAMES[self.frame]["sheet_span"]
        span_px = self.rng.uniform(lo, hi) * (1.0 - 0.3 * shrink)
        # The sheet as wide as span_px of the guide, or as deep as 78 % of it if that is less.
        px_per_mm = min(span_px * cw / width, 0.78 * ch / (depth + TILE_T * 0.3))
        cam = self._camera(px_per_mm * TILE_D)
        centre = cam.cast(cx0 + cw / 2 + self.rng.uniform(-0.03, 0.03) * cw,
                          cy0 + ch / 2 + self.rng.uniform(-0.03, 0.03) * ch, TILE_T)
        centre[1] = 0.0
        d = self._row_direction()
        n = np.array([-d[2], 0.0, d[0]])
        rows = []
        z = depth / 2
        for r in range(4):
            x = -width / 2
            tiles = []
            for i in range(9):
                tiles.append(Tile(kinds[9 * r + i], False, False,
                                  centre + (x + TILE_W / 2) * d + (z - TILE_D / 2) * n, d))
                x += TILE_W + (gx[i] if i < 8 else 0)
            z -= TILE_D + (gz[r] if r < 3 else 0)
            rows.append(("row%d" % (r + 1), tiles))
            if not all(self._inside(cam, t, (0, ch)) for t in tiles):
                return False
        self.camera, self.rows = cam, rows
        return True

    def _inside(self, cam, tile, band):
        cx0, cy0, cw, _ = self.geo["crop"]
        pts = np.concatenate([cam.project(tile.corners(TILE_T)), cam.project(tile.corners(0.0))])
        x = pts[:, 0] - cx0
        y = pts[:, 1] - cy0
        return (x.min() >= CROP_MARGIN and x.max() <= cw - CROP_MARGIN and
                y.min() >= band[0] + BAND_MARGIN and y.max() <= band[1] - BAND_MARGIN)

    def truth(self):
        crop = self.geo["crop"]
        fw, fh = self.geo["frame"]
        return {
            "kind": self.kind, "condition": self.condition,
            "layout": self.layout if self.kind == "hand" else "sheet",
            "frame": {"width": fw, "height": fh}, "crop": dict(zip("xywh", crop)),
            "camera": self.camera.truth(),
            "tile_mm": {"width": TILE_W, "depth": TILE_D, "thickness": TILE_T},
            "geometry": {"bands": [{"name": n, "y": y, "h": h} for n, y, h in flat.bands(crop[3])]
                         if self.kind == "hand" else []},
            "rows": [{"name": name, "tiles": [tile_truth(self.camera, t, crop) for t in tiles]}
                     for name, tiles in self.rows],
        }


def new_rng(kind, tileset, condition, layout, frame, seed):
    return random.Random("photo/%s/%s/%s/%s/%s/%d" % (kind, tileset, condition, layout, frame, seed))
