"""What a phone camera adds to the rendered light: defocus or motion blur, vignetting, a white
balance cast, auto exposure, sensor noise and JPEG compression; then the NV21 frame the app's
preview would hold, made from the decoded JPEG.
"""

import io
import math

import numpy as np
from PIL import Image

# Per condition: chance of blur and its size (Gaussian sigma in pixels for defocus, length in
# pixels for motion), vignetting depth at the corners, white balance gain spread (red and blue
# against green), noise (read noise sigma, and the shot noise's variance per 8-bit level), JPEG
# quality.
CONDITIONS = {
    "photo": {"blur_chance": 0.3, "defocus": (0.3, 0.7), "motion": (1.0, 2.0), "vignette": (0.05, 0.20),
              "wb": 0.05, "read_noise": (0.8, 1.6), "shot": (0.01, 0.03), "jpeg": (85, 95), "exposure": (0.95, 1.05)},
    "photo-hard": {"blur_chance": 1.0, "defocus": (0.7, 1.5), "motion": (2.0, 5.0), "vignette": (0.15, 0.40),
                   "wb": 0.12, "read_noise": (1.5, 3.0), "shot": (0.03, 0.08), "jpeg": (60, 75), "exposure": (0.85, 1.15)},
}
# Scales per frame: blur and noise are given for 1280 x 720; a 640 x 480 frame has larger
# pixels (the same optics see half the detail), so blur shrinks and noise averages down.
FRAME_SCALE = {"1280x720": 1.0, "640x480": 0.6}


def _srgb_to_linear(x):
    x = x / 255.0
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


def _linear_to_srgb(x):
    x = np.clip(x, 0.0, 1.0)
    return 255.0 * np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1 / 2.4) - 0.055)


def _shift(img, dx, dy):
    """img moved by (dx, dy) pixels, bilinear, edges repeated."""
    h, w = img.shape[:2]
    ys, xs = np.arange(h, dtype=np.float64) - dy, np.arange(w, dtype=np.float64) - dx
    x0 = np.clip(np.floor(xs).astype(int), 0, w - 1)
    y0 = np.clip(np.floor(ys).astype(int), 0, h - 1)
    x1, y1 = np.clip(x0 + 1, 0, w - 1), np.clip(y0 + 1, 0, h - 1)
    fx = (xs - np.floor(xs))[None, :, None]
    fy = (ys - np.floor(ys))[:, None, None]
    top = img[y0][:, x0] * (1 - fx) + img[y0][:, x1] * fx
    bot = img[y1][:, x0] * (1 - fx) + img[y1][:, x1] * fx
    return top * (1 - fy) + bot * fy


def _motion(img, length, angle):
    steps = max(2, int(math.ceil(length * 2)))
    acc = np.zeros_like(img)
    for k in range(steps):
        t = (k / (steps - 1) - 0.5) * length
        acc += _shift(img, t * math.cos(angle), t * math.sin(angle))
    return acc / steps


def _gauss(img, sigma):
    """Separable Gaussian blur, edges repeated."""
    r = max(1, int(math.ceil(3 * sigma)))
    k = np.exp(-0.5 * (np.arange(-r, r + 1) / sigma) ** 2)
    k /= k.sum()
    for axis in (0, 1):
        pad = [(0, 0)] * img.ndim
        pad[axis] = (r, r)
        p = np.pad(img, pad, mode="edge")
        n = img.shape[axis]
        img = sum(w * np.take(p, np.arange(i, i + n), axis=axis) for i, w in enumerate(k))
    return img


def apply(rgb, condition, frame, rng):
    """The JPEG bytes a phone would save for the rendered picture rgb (uint8) and what it did."""
    c = CONDITIONS[condition]
    scale = FRAME_SCALE[frame]
    h, w, _ = rgb.shape
    lin = _srgb_to_linear(rgb.astype(np.float64))
    info = {"blur": "none"}
    if rng.random() < c["blur_chance"]:
        if rng.random() < 0.5:
            sigma = rng.uniform(*c["defocus"]) * scale
            lin = _gauss(lin, sigma)
            info["blur"] = "defocus sigma %.2f px" % sigma
        else:
            length, angle = rng.uniform(*c["motion"]) * scale, rng.uniform(0, math.pi)
            lin = _motion(lin, length, angle)
            info["blur"] = "motion %.2f px at %.0f degrees" % (length, math.degrees(angle))
    # Vignetting: light falls off towards the corners (cos^4-like, as r^2 here).
    depth = rng.uniform(*c["vignette"])
    yy, xx = np.mgrid[0:h, 0:w]
    r2 = ((xx - w / 2) ** 2 + (yy - h / 2) ** 2) / ((w / 2) ** 2 + (h / 2) ** 2)
    lin *= (1.0 - depth * r2)[..., None]
    # White balance that missed: red and blue gains off against green, and the exposure.
    gains = np.array([1 + rng.uniform(-c["wb"], c["wb"]), 1.0, 1 + rng.uniform(-c["wb"], c["wb"])])
    lin *= gains * rng.uniform(*c["exposure"])
    out = _linear_to_srgb(lin)
    # Sensor noise after the tone curve: read noise and shot noise growing with the signal, a
    # little of it shared by the three channels (the luminance part).
    read = rng.uniform(*c["read_noise"]) * math.sqrt(scale)
    shot = rng.uniform(*c["shot"]) * math.sqrt(scale)
    np_rng = np.random.default_rng(rng.getrandbits(63))
    sigma = np.sqrt(read ** 2 + shot * out)
    noise = np_rng.normal(0.0, 1.0, out.shape) * 0.8 + np_rng.normal(0.0, 1.0, out.shape[:2])[..., None] * 0.6
    out = np.clip(np.rint(out + sigma * noise), 0, 255).astype(np.uint8)
    quality = rng.randint(*c["jpeg"])
    buf = io.BytesIO()
    Image.fromarray(out, "RGB").save(buf, "JPEG", quality=quality)
    info.update({"vignette": round(depth, 3), "wb_gains": [round(float(g), 3) for g in gains],
                 "read_noise": round(read, 2), "shot_noise": round(shot, 3), "jpeg_quality": quality})
    return buf.getvalue(), info


def decode(jpeg):
    """The RGB uint8 picture of JPEG bytes."""
    with Image.open(io.BytesIO(jpeg)) as im:
        return np.asarray(im.convert("RGB")).copy()
