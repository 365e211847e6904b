"""The POV-Ray scene of a layout: rounded tile blocks (an ivory face layer over a coloured back
layer, the tileset's artwork on the glossy face), a textured mat, an area light and ambient
light, and the phone's camera; and the render itself.

POV-Ray reads and writes only in its working folder (Debian's povray.conf), so the face
textures, the scene file and the render all live in one texture folder per tileset.
"""

import math
import os
import shutil
import subprocess
import tempfile

import numpy as np
from PIL import Image

import layout as lay
import tileset

TEXTURE_PX_PER_MM = 10   # face textures: 260 x 350 pixels, finer than any frame sees them
ART_FILL = (0.82, 0.86)  # the artwork's share of the face's width and depth, as on real tiles
IVORY = (236, 231, 214)
RED_INK = (196, 22, 34)   # the red of a red five's pips and characters
TEXTURE_VERSION = 1      # bump when the face textures change

# Tile back colours (sRGB): the sets sold most, green, blue, orange, yellow and pink.
BACKS = [(0.05, 0.42, 0.22), (0.08, 0.25, 0.55), (0.90, 0.50, 0.10), (0.92, 0.78, 0.20), (0.85, 0.45, 0.55)]

# Mats (sRGB base colours): felt, cloth or wood of the usual colours.
MATS = {
    "felt": [(0.06, 0.30, 0.16), (0.07, 0.16, 0.35), (0.14, 0.14, 0.15), (0.30, 0.07, 0.08)],
    "cloth": [(0.05, 0.10, 0.28), (0.06, 0.25, 0.12), (0.22, 0.06, 0.07), (0.20, 0.20, 0.22)],
    "wood": [(0.36, 0.21, 0.10), (0.25, 0.14, 0.07), (0.45, 0.30, 0.17)],
}

# Lighting per condition: "even" is a large, high, soft lamp with strong ambient light (faint
# soft shadows, weak highlights); "hard" a small lamp placed so that its reflection falls in the
# picture (highlights on the glossy faces) at 45 to 85 degrees elevation (shadows beside every
# tile), with little ambient light.
LIGHTS = {
    "photo": {"size": (500.0, 900.0), "distance": (1200.0, 1800.0), "power": (0.55, 0.75), "fill": (0.30, 0.40),
              "ambient": (0.10, 0.16), "specular": (0.15, 0.30), "roughness": 0.01, "mat_bright": (0.6, 1.1), "samples": 4},
    "photo-hard": {"size": (40.0, 140.0), "distance": (700.0, 1200.0), "power": (0.85, 1.1),
                   "fill": (0.06, 0.14), "ambient": (0.03, 0.06), "specular": (0.20, 0.40), "roughness": 0.015,
                   "mat_bright": (0.6, 1.6), "samples": 5},
}


def texture_folder(root, name):
    """Face textures of tileset `name` under root (made once): face-NN.png and, for the fives,
    face-NN-red.png with the artwork's ink tinted red."""
    folder = os.path.join(root, "tex-%s-v%d" % (name, TEXTURE_VERSION))
    if os.path.exists(os.path.join(folder, "complete")):
        return folder
    faces = tileset.load_faces(name, os.path.join(root, "face-cache"))
    tmp = tempfile.mkdtemp(prefix="tex-", dir=root)
    for sample, art in faces.items():
        _face_texture(art, False).save(os.path.join(tmp, "face-%02d.png" % sample))
        if sample in lay.RED_FIVES:
            _face_texture(art, True).save(os.path.join(tmp, "face-%02d-red.png" % sample))
    open(os.path.join(tmp, "complete"), "w").write("ok\n")
    try:
        os.rename(tmp, folder)
    except OSError:  # another process made it first
        shutil.rmtree(tmp, ignore_errors=True)
    return folder


def _face_texture(art, red):
    w, h = int(lay.TILE_W * TEXTURE_PX_PER_MM), int(lay.TILE_D * TEXTURE_PX_PER_MM)
    s = min(w * ART_FILL[0] / art.width, h * ART_FILL[1] / art.height)
    art = art.resize((max(1, int(art.width * s)), max(1, int(art.height * s))), Image.Resampling.LANCZOS)
    if red:
        a = np.asarray(art).astype(np.float64)
        dark = 1.0 - (0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2]) / 255.0
        ink = 255.0 - dark[..., None] * (255.0 - np.array(RED_INK, dtype=np.float64))
        a[..., :3] = ink
        art = Image.fromarray(np.clip(np.rint(a), 0, 255).astype(np.uint8), "RGBA")
    face = Image.new("RGBA", (w, h), IVORY + (255,))
    face.alpha_composite(art, ((w - art.width) // 2, (h - art.height) // 2))
    return face.convert("RGB")


def _v(p):
    return "<%.9f, %.9f, %.9f>" % tuple(float(x) for x in p)


def _srgb(c):
    return "srgb <%.4f, %.4f, %.4f>" % tuple(c)


def _mat(rng, cond):
    kind = rng.choice(sorted(MATS))
    base = np.array(rng.choice(MATS[kind])) * rng.uniform(*LIGHTS[cond]["mat_bright"])
    base = np.clip(base, 0, 1)
    dark = base * 0.75
    if kind == "felt":
        pigment = "pigment { granite scale %.2f colour_map { [0 %s] [1 %s] } }" % (rng.uniform(3, 8), _srgb(dark), _srgb(base))
        normal = "normal { bumps 0.35 scale 0.35 }"
        finish = "finish { ambient AMB diffuse 0.85 specular 0 }"
    elif kind == "cloth":
        pitch = rng.uniform(0.8, 1.6)
        pigment = ("pigment { average pigment_map { [1 gradient x triangle_wave colour_map { [0 %s] [1 %s] } scale %.2f]"
                   " [1 gradient z triangle_wave colour_map { [0 %s] [1 %s] } scale %.2f] } rotate y*%.1f }"
                   % (_srgb(dark), _srgb(base), pitch, _srgb(dark), _srgb(base), pitch, rng.uniform(-20, 20)))
        normal = "normal { average normal_map { [1 gradient x 0.6 triangle_wave scale %.2f] [1 gradient z 0.6 triangle_wave scale %.2f] } rotate y*%.1f }" % (
            pitch, pitch, rng.uniform(-20, 20))
        finish = "finish { ambient AMB diffuse 0.8 specular 0.02 roughness 0.2 }"
    else:
        light = np.clip(base * 1.35, 0, 1)
        # The rings about an axis lying far below the table top: grain in near-parallel stripes.
        grain = "turbulence %.2f scale <%.1f, %.1f, 60> translate <0, %.1f, 0> rotate y*%.1f" % (
            rng.uniform(0.02, 0.06), rng.uniform(3, 8), rng.uniform(3, 8), rng.uniform(-900, -300), rng.uniform(80, 100))
        pigment = "pigment { wood %s colour_map { [0 %s] [0.5 %s] [1 %s] } }" % (grain, _srgb(dark), _srgb(light), _srgb(dark))
        normal = "normal { wood 0.1 %s }" % grain
        finish = "finish { ambient AMB diffuse 0.8 specular 0.12 roughness 0.04 }"
    return kind, "plane { y, 0 texture { %s %s %s } }" % (pigment, normal, finish)


def _light(rng, cond, cam, layout_):
    L = LIGHTS[cond]
    dist = rng.uniform(*L["distance"])
    if cond == "photo":
        # Above the table, offset up to 400 mm from the scene's middle.
        pos = np.array([rng.uniform(-400, 400), dist, rng.uniform(-400, 400)])
    else:
        # Along the mirror direction of a tile's face (so that the lamp shines off the faces
        # around it), kept between 45 and 85 degrees of elevation.
        tiles = [t for _, row in layout_.rows for t in row]
        q = rng.choice(tiles).centre + np.array([0, lay.TILE_T, 0])
        v = q - cam.location
        v /= np.linalg.norm(v)
        r = v * np.array([1, -1, 1])
        elev = math.degrees(math.asin(r[1]))
        if elev > 85 or elev < 45:
            e = math.radians(min(85.0, max(45.0, elev)))
            horiz = r[[0, 2]]
            nrm = np.linalg.norm(horiz)
            a = rng.uniform(0, 2 * math.pi) if nrm < 1e-6 else math.atan2(horiz[1], horiz[0])
            r = np.array([math.cos(e) * math.cos(a), math.sin(e), math.cos(e) * math.sin(a)])
        pos = q + dist * r
    size = rng.uniform(*L["size"])
    n = L["samples"]
    warm = rng.uniform(-0.04, 0.04)
    colour = np.array([1 + warm, 1.0, 1 - warm]) * rng.uniform(*L["power"])
    return pos, ("light_source { %s colour rgb %s area_light <%.1f, 0, 0>, <0, 0, %.1f>, %d, %d adaptive 1 circular orient }"
                 % (_v(pos), _v(colour), size, size, n, n))


def scene_text(layout_, rng, back):
    """POV-Ray scene text of a built layout; `back` is the tiles' back colour."""
    cam = layout_.camera
    cond = layout_.condition
    L = LIGHTS[cond]
    w, h = cam.width, cam.height
    amb = rng.uniform(*L["ambient"])
    specular = rng.uniform(*L["specular"])
    mat_kind, mat = _mat(rng, cond)
    light_pos, light = _light(rng, cond, cam, layout_)
    fill = rng.uniform(*L["fill"])
    out = ["// Rendered by tools/photo (%s, %s)" % (layout_.kind, cond),
           "#version 3.7;",
           "global_settings { assumed_gamma 1.0 ambient_light rgb 1 max_trace_level 4 }",
           # POV-Ray's own camera (looking along z, x right, y up) turned and moved into place.
           "camera { perspective location 0 direction z right x*%.9f up y*%.9f matrix <%s> }" % (
               w / cam.focal, h / cam.focal,
               ", ".join("%.9f" % v for v in list(cam.right) + list(cam.up) + list(cam.fwd) + list(cam.location))),
           light,
           # The room's light: a soft, shadowless fill from above the camera.
           "light_source { %s colour rgb %.3f shadowless }" % (_v(cam.location + np.array([0, 600.0, 0])), fill),
           mat.replace("AMB", "%.3f" % amb)]
    r, t, bt = lay.EDGE_R, lay.TILE_T, lay.BACK_T
    hx, hz = lay.TILE_W / 2, lay.TILE_D / 2
    # A rounded block: three boxes, twelve edge cylinders and eight corner spheres.
    out.append("""#macro RBox(X0, Y0, Z0, X1, Y1, Z1, R)
union {
  box { <X0+R, Y0+R, Z0>, <X1-R, Y1-R, Z1> } box { <X0, Y0+R, Z0+R>, <X1, Y1-R, Z1-R> } box { <X0+R, Y0, Z0+R>, <X1-R, Y1, Z1-R> }
  #for (I, 0, 1) #for (J, 0, 1)
    #local XI = (I = 0 ? X0+R : X1-R); #local YI = (I = 0 ? Y0+R : Y1-R);
    #local YJ = (J = 0 ? Y0+R : Y1-R); #local ZJ = (J = 0 ? Z0+R : Z1-R);
    cylinder { <X0+R, YI, ZJ>, <X1-R, YI, ZJ>, R }
    cylinder { <XI, Y0+R, ZJ>, <XI, Y1-R, ZJ>, R }
    cylinder { <XI, YJ, Z0+R>, <XI, YJ, Z1-R>, R }
    sphere { <XI, YJ, Z0+R>, R } sphere { <XI, YJ, Z1-R>, R }
  #end #end
}
#end""")
    out.append("#declare TileShape = object { RBox(%.3f, 0, %.3f, %.3f, %.3f, %.3f, %.3f) }" % (-hx, -hz, hx, t, hz, r))
    out.append("#declare BackTex = texture { pigment { %s } finish { ambient %.3f diffuse 0.7 specular 0.25 roughness 0.02 } }"
               % (_srgb(back), amb))
    for name, tiles in layout_.rows:
        for tile in tiles:
            ax, az = tile.axes()
            tex = "face-%02d%s.png" % (tile.sample, "-red" if tile.red else "")
            diffuse = rng.uniform(0.70, 0.78)
            # The texture maps the picture's unit square onto the face (its x to the tile's x, its
            # y to the tile's z, the art's top away from the player) and projects it along y.
            face = ("pigment { image_map { png \"%s\" interpolate 2 } matrix <%.3f, 0, 0, 0, 0, %.3f, 0, 1, 0, %.3f, 0, %.3f> }"
                    " finish { ambient %.3f diffuse %.3f specular %.3f roughness %.3f }"
                    % (tex, lay.TILE_W, lay.TILE_D, -hx, -hz, amb, diffuse, specular, L["roughness"]))
            out.append("object { TileShape texture { gradient y texture_map { [0 BackTex] [%.4f BackTex] [%.4f %s] [1 %s] } scale <1, %.3f, 1> }"
                       " matrix <%s> }" % (bt / t, bt / t + 1e-4, face, face, t,
                                           ", ".join("%.6f" % v for v in list(ax) + [0, 1, 0] + list(az) + list(tile.centre))))
    info = {"mat": mat_kind, "light": [round(float(v), 1) for v in light_pos], "ambient": round(amb, 3),
            "specular": round(specular, 3), "back": list(back)}
    return "\n".join(out) + "\n", info


def render(text, folder, width, height, threads=1, quality="+A0.1 +AM2 +R2"):
    """Renders scene text with POV-Ray in `folder` (the texture folder); returns RGB uint8."""
    if shutil.which("povray") is None:
        raise RuntimeError("povray is not installed (Debian package povray; scripts/setup.sh installs it)")
    fd, pov = tempfile.mkstemp(suffix=".pov", prefix="scene-", dir=folder)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    png = pov[:-4] + ".png"
    cmd = ["povray", "+I" + os.path.basename(pov), "+O" + os.path.basename(png), "+W%d" % width, "+H%d" % height,
           "+FN8", "-D", "-V", "+Q9", "+WT%d" % threads, "Output_Alpha=off", "File_Gamma=sRGB"] + quality.split()
    try:
        p = subprocess.run(cmd, cwd=folder, capture_output=True, text=True)
        if p.returncode != 0 or not os.path.exists(png):
            log = [l for l in (p.stderr + p.stdout).splitlines() if "rror" in l or "Parse" in l]
            raise RuntimeError("povray failed (%d): %s" % (p.returncode, "\n".join(log[-10:])))
        with Image.open(png) as im:
            return np.asarray(im.convert("RGB")).copy()
    finally:
        for path in (pov, png):
            if os.path.exists(path):
                os.remove(path)
