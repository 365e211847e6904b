#!/usr/bin/python3
"""The scene synthesizer (synth.py beside it) with further condition sets for the reader's
stress tests, beyond its own "easy" and "hard":

  "bright": a mat from dark to mid-gray (gray 40 to 110 before the camera's tint), uneven
            light 0.75 .. 1.15, noise 5, blur 0.6 .. 1.3, rotation up to 3 degrees, tile size
            jitter 0.92 .. 1.08, gaps 1 to 3 pixels;
  "tilted": the "hard" conditions with rotation up to 3 degrees;
  "gray":   the "bright" conditions on a mid-gray mat (gray 100 to 135).

Sheet tiles are drawn 8 % smaller than the synthesizer draws them (for every condition set).

Takes the synthesizer's own arguments (scene / batch); every condition set is available.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import scene as scenes  # noqa: E402
import synth  # noqa: E402

scenes.CONDITIONS["bright"] = {"mat_gray": (40, 110), "light": (0.75, 1.15), "noise": 5.0, "blur": (0.6, 1.3),
                               "rotation": 3.0, "scale": (0.92, 1.08), "gaps": (1, 3), "jitter_x": 12,
                               "jitter_y": 3}
scenes.CONDITIONS["tilted"] = dict(scenes.CONDITIONS["hard"], rotation=3.0)
scenes.CONDITIONS["gray"] = dict(scenes.CONDITIONS["bright"], mat_gray=(100, 135))
# Sheets a little smaller than the synthesizer's, so that a sheet turned by 3 degrees and grown
# by 8 % still fits inside the guide rectangle.
scenes.GEOMETRIES["640x480"]["sheet_tile"] = {"width": 44, "face": 68, "strip": 6}
scenes.GEOMETRIES["1280x720"]["sheet_tile"] = {"width": 74, "face": 108, "strip": 8}

if __name__ == "__main__":
    sys.exit(synth.main(sys.argv[1:]))
