#!/usr/bin/env bash
# The main job: installs what is missing, builds the project into build/normal, renders a sample
# sheet and a complete winning hand with the scene synthesizer, registers the sheet and reads the
# hand with the tavrel tool, first with the robust reader (the tool's default) and the hand's
# value as it read it, then with the library's exact path (the app's original algorithm), scores
# both readings against the hand as rendered and writes the annotated pictures.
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
"${synth[@]}" --kind hand --layout winning --seed 4 --out "$out/hand" >/dev/null
echo "run: rendered a sample sheet ($out/sheet.png) and a winning hand ($out/hand.png)"

echo
echo "run: the robust reader (the tool's default):"
"$tavrel" register "$out/sheet.png" --crop "$crop" -o "$out/templates.rt" --annotate "$out/sheet-annotated.png"
"$tavrel" read "$out/hand.png" --samples "$out/templates.rt" --crop "$crop" --annotate "$out/hand-annotated.png"
"$tavrel" read "$out/hand.png" --samples "$out/templates.rt" --crop "$crop" --json > "$out/hand-reading.json"
echo
echo "run: the hand's value as the reader read it (tavrel read --score: a ron, seat and round East;"
echo "     tavrel score --help lists the situation options):"
# No yaku is a reading too: its exit status 1 does not stop the run.
"$tavrel" read "$out/hand.png" --samples "$out/templates.rt" --crop "$crop" --score 2>&1 | sed -n '/^hand [^(]/,$p' || true
echo
echo "run: the library's exact path (tavrel --exact: the app's original algorithm, as its JNI methods run it):"
"$tavrel" register --exact "$out/sheet.png" --crop "$crop" -o "$out/samples.bin" \
  --annotate "$out/sheet-annotated-exact.png"
"$tavrel" read --exact "$out/hand.png" --samples "$out/samples.bin" --crop "$crop" \
  --annotate "$out/hand-annotated-exact.png" --tiles "$out/hand-tiles.png"
"$tavrel" read --exact "$out/hand.png" --samples "$out/samples.bin" --crop "$crop" --json \
  > "$out/hand-reading-exact.json"
for mode in rgb gray bin; do
  "$tavrel" preview "$out/hand.png" --mode "$mode" -o "$out/hand-preview-$mode.png" >/dev/null
done
echo
echo "run: both readings against the hand as rendered ($out/hand.json):"
/usr/bin/python3 - "$TAVREL_ROOT/tools/synth" "$out/hand.json" "$out/hand-reading.json" \
  "$out/hand-reading-exact.json" <<'PY'
import json, sys
sys.path.insert(0, sys.argv[1])
import evaluate
truth = json.load(open(sys.argv[2]))
readings = [("reader", json.load(open(sys.argv[3]))), ("exact", json.load(open(sys.argv[4])))]
print("  truth  : " + "; ".join("%s (%d) %s" % (r["name"], len(r["tiles"]), " ".join(t["name"] for t in r["tiles"]))
                             for r in truth["rows"]))
for label, result in readings:
    rows = evaluate.compare_hand(result, truth)
    found = sum(r["matched"] for r in rows.values())
    right = sum(p["kind"] == p["true_kind"] for r in rows.values() for p in r["pairs"])
    total = sum(r["truth"] for r in rows.values())
    per_row = ", ".join("%s %d/%d" % (n, sum(p["kind"] == p["true_kind"] for p in rows[n]["pairs"]), rows[n]["truth"])
                        for n in evaluate.ROW_NAMES)
    print("  %-7s: %d of %d tiles found, %d read right (%s)" % (label, found, total, right, per_row))
PY
echo
echo "run: the readings as JSON: $out/hand-reading.json (reader), $out/hand-reading-exact.json (exact path)"
echo "run: annotated pictures: $out/sheet-annotated.png, $out/hand-annotated.png (reader);" \
  "$out/sheet-annotated-exact.png, $out/hand-annotated-exact.png (exact path);" \
  "the exact path's tile images beside the samples chosen for them: $out/hand-tiles.png;" \
  "previews: $out/hand-preview-{rgb,gray,bin}.png"
