#!/usr/bin/env bash
# The main job: installs what is missing, builds the project into build/normal, renders a sample
# sheet and a winning hand with the scene synthesizer, registers the sheet and reads the hand with
# the tavrel tool (the robust reader, then the library's exact path for comparison), prints the
# hand and writes the annotated pictures.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/setup.sh"
. "$here/env.sh"
build="$TAVREL_BUILD/normal"
tavrel_configure "$build"
cmake --build "$build" -j "$(nproc)" --target tavrel

out="$build/run"
mkdir -p "$out"
tavrel="$build/tavrel"
synth=(/usr/bin/python3 "$TAVREL_ROOT/tools/synth/synth.py" scene --tileset default --condition easy
       --frame 640x480 --cache "$out/face-cache")
# A 640 x 480 camera frame with the guide crop at (20, 40), 600 x 400, as in the app.
crop=20,40,600,400
"${synth[@]}" --kind sheet --seed 2 --out "$out/sheet" >/dev/null
"${synth[@]}" --kind hand --layout long --seed 12 --out "$out/hand" >/dev/null
echo "run: rendered a sample sheet ($out/sheet.png) and a hand ($out/hand.png)"

echo "run: the robust reader (the tool's default):"
"$tavrel" register "$out/sheet.png" --crop "$crop" -o "$out/templates.rt" --annotate "$out/sheet-annotated.png"
"$tavrel" read "$out/hand.png" --samples "$out/templates.rt" --crop "$crop" --annotate "$out/hand-annotated.png"
"$tavrel" read "$out/hand.png" --samples "$out/templates.rt" --crop "$crop" --json > "$out/hand-reading.json"
echo
echo "run: the library's exact path (tavrel --exact, as the app's JNI methods):"
"$tavrel" register --exact "$out/sheet.png" --crop "$crop" -o "$out/samples.bin" \
  --annotate "$out/sheet-annotated-exact.png"
"$tavrel" read --exact "$out/hand.png" --samples "$out/samples.bin" --crop "$crop" \
  --annotate "$out/hand-annotated-exact.png" --tiles "$out/hand-tiles.png"
echo
echo "run: the hand as rendered (ground truth, $out/hand.json):"
/usr/bin/python3 - "$out/hand.json" <<'PY'
import json, sys
for row in json.load(open(sys.argv[1]))["rows"]:
    print("%s (%d): %s" % (row["name"], len(row["tiles"]), " ".join(t["name"] for t in row["tiles"])))
PY
for mode in rgb gray bin; do
  "$tavrel" preview "$out/hand.png" --mode "$mode" -o "$out/hand-preview-$mode.png" >/dev/null
done
echo
echo "run: the reading as JSON: $out/hand-reading.json"
echo "run: annotated pictures: $out/sheet-annotated.png, $out/hand-annotated.png (reader);" \
  "$out/sheet-annotated-exact.png, $out/hand-annotated-exact.png (exact path);" \
  "tile images beside their chosen samples: $out/hand-tiles.png; previews: $out/hand-preview-{rgb,gray,bin}.png"
