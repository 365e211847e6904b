#!/usr/bin/env bash
# The main job: installs what is missing, builds the project into build/normal, makes a small
# NV21 frame and converts it into colour, gray and black-and-white previews with `tavrel preview`.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/setup.sh"
. "$here/env.sh"
build="$TAVREL_BUILD/normal"
tavrel_configure "$build"
cmake --build "$build" -j "$(nproc)" --target tavrel

out="$build/run"
mkdir -p "$out"
# A 160 x 120 frame: luma rising to the right, V rising downwards, U falling to the right.
/usr/bin/python3 - "$out/frame.nv21" <<'PY'
import sys
w, h = 160, 120
luma = bytes((x * 255) // (w - 1) for y in range(h) for x in range(w))
chroma = bytearray()
for y in range(h // 2):
    for x in range(0, w, 2):
        chroma += bytes(((y * 255) // (h // 2 - 1), 255 - (x * 255) // (w - 2)))
open(sys.argv[1], "wb").write(luma + bytes(chroma))
PY
for mode in rgb gray bin; do
  "$build/tavrel" preview "$out/frame.nv21" --size 160x120 --mode "$mode" -o "$out/preview-$mode.png"
done
echo "run: previews written to $out (preview-rgb.png, preview-gray.png, preview-bin.png)"
