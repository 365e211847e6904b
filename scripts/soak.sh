#!/usr/bin/env bash
# Long run: CALLS (default 10000) calls of each analysis entry through the JVM on a rendered
# sample sheet (640 x 480) and hand (1280 x 720), with the resident memory printed every 1,000 calls.
# Not part of the test command (it takes minutes); the figures go into docs/robustness.md.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/setup.sh"
. "$here/env.sh"
calls="${1:-10000}"
build="$TAVREL_BUILD/normal"
tavrel_configure "$build"
cmake --build "$build" -j "$(nproc)" --target TavrelUtil
work="$TAVREL_BUILD/soak"; mkdir -p "$work/classes"
synth="/usr/bin/python3 $TAVREL_ROOT/tools/synth/synth.py"
$synth scene --kind sheet --out "$work/sheet" --frame 640x480 --condition easy --seed 2 >/dev/null
$synth scene --kind hand --out "$work/hand" --frame 1280x720 --condition easy --layout long --seed 12 >/dev/null
geometry() {  # frame width, height and the crop of a scene, from its ground truth
  /usr/bin/python3 -c 'import json,sys; t=json.load(open(sys.argv[1])); f=t["frame"]; c=t["crop"]; print(f["width"], f["height"], c["x"], c["y"], c["w"], c["h"])' "$1"
}
javac -nowarn -d "$work/classes" "$TAVREL_ROOT/java/jp/quindar/belsin/tavrelUtil/TavrelUtil.java" "$TAVREL_ROOT/java/soak/Soak.java"
# shellcheck disable=SC2046
TAVREL_LOG= java -Xcheck:jni -Djava.library.path="$build" -cp "$work/classes" Soak "$calls" \
  "$work/sheet.nv21" $(geometry "$work/sheet.json") "$work/hand.nv21" $(geometry "$work/hand.json")
