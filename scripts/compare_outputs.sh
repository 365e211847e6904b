#!/usr/bin/env bash
# Dumps every output of both reading paths on a set of rendered scenes, and compares two dumps
# byte for byte: run "dump" before a change and after it, then "compare".
#
#   scripts/compare_outputs.sh dump BUILD SCENES OUT   # renders SCENES first when it is missing
#   scripts/compare_outputs.sh compare OUT_BEFORE OUT_AFTER
#
# For every sheet: `tavrel register` with and without --exact (templates or sample set, the
# annotated picture, standard output, the log lines of --verbose). For every hand, with the
# sheet of its tileset, condition and frame: `tavrel read` in both paths, as text and as JSON
# (with --all-scores and --tiles on the exact path), annotated; and the reader's own driver
# (reader_eval read). Timings are the only thing taken out before comparing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=/usr/bin/python3

untimed() {  # the JSON text of standard input without its timing fields
  sed -E -e 's/"timings_ms": \{[^}]*\}/"timings_ms": {}/g' -e 's/"ms": [0-9.]+/"ms": 0/g'
}

untimedLog() {  # standard input with the durations of the tool's log lines ("in 12 ms") taken out
  sed -E 's/ in [0-9.]+ ms/ in N ms/g'
}

crop_of() {  # X,Y,W,H of a scene's ground truth
  "$python" -c 'import json,sys; c=json.load(open(sys.argv[1]))["crop"]; print("%d,%d,%d,%d" % (c["x"], c["y"], c["w"], c["h"]))' "$1"
}

dump() {
  local build scenes out="$3"
  build="$(cd "$1" && pwd)"
  scenes="$(mkdir -p "$2" && cd "$2" && pwd)"
  local tavrel="$build/tavrel" eval="$build/reader_eval"
  if [ ! -f "$scenes/index.json" ]; then
    echo "compare_outputs: rendering the scenes into $scenes" >&2
    "$python" "$here/../tools/synth/synth.py" batch --out "$scenes" --tilesets default,classic \
      --conditions easy,hard --frames 640x480,1280x720 --layouts usual,long --sheets 1 --hands 4 --seed 7 \
      --cache "$scenes/../face-cache" >/dev/null
  fi
  rm -rf "$out"
  mkdir -p "$out"
  # Paths appear in the outputs: every command runs in OUT on relative names, the scenes
  # reached through OUT/scenes, so that two dumps print the same.
  ln -s "$scenes" "$out/scenes"
  cd "$out"
  out=.
  scenes=scenes
  local n=0 sheet hand name group crop
  for sheet in "$scenes"/sheet-*.json; do
    name="$(basename "$sheet" .json)"
    crop="$(crop_of "$sheet")"
    for path in reader exact; do
      local flag=() ext=rt
      [ "$path" = exact ] && flag=(--exact) && ext=bin
      local o="$out/$name.$path"
      "$tavrel" register "${sheet%.json}.png" "${flag[@]}" --crop "$crop" -o "$o.$ext" --annotate "$o.png" \
        --verbose >"$o.stdout" 2>"$o.log" || echo "exit $?" >>"$o.stdout"
    done
    n=$((n + 1))
  done
  for hand in "$scenes"/hand-*.json; do
    name="$(basename "$hand" .json)"
    group="$(echo "$name" | sed -E 's/^hand-([a-z]+-[a-z]+-[0-9x]+)-.*/\1/')"
    sheet="$(ls sheet-"$group"-*.reader.rt | head -1)"
    sheet="${sheet%.reader.rt}"
    crop="$(crop_of "$hand")"
    local o="$out/$name"
    "$tavrel" read "${hand%.json}.png" --samples "$sheet.reader.rt" --crop "$crop" --annotate "$o.reader.png" \
      --verbose >"$o.reader.stdout" 2>"$o.reader.log" || echo "exit $?" >>"$o.reader.stdout"
    "$tavrel" read "${hand%.json}.png" --samples "$sheet.reader.rt" --crop "$crop" --json 2>/dev/null \
      | untimed >"$o.reader.json" || true
    "$tavrel" read "${hand%.json}.png" --exact --samples "$sheet.exact.bin" --crop "$crop" --annotate "$o.exact.png" \
      --tiles "$o.exact-tiles.png" --verbose >"$o.exact.stdout" 2>"$o.exact.log" || echo "exit $?" >>"$o.exact.stdout"
    "$tavrel" read "${hand%.json}.png" --exact --samples "$sheet.exact.bin" --crop "$crop" --json --all-scores \
      2>/dev/null | untimed >"$o.exact.json" || true
    local w h
    read -r w h < <("$python" -c 'import json,sys; f=json.load(open(sys.argv[1]))["frame"]; print(f["width"], f["height"])' "$hand")
    "$eval" read "$name" "${hand%.json}.nv21" "$w" "$h" ${crop//,/ } "$sheet.reader.rt" | untimed >"$o.eval.json"
    n=$((n + 1))
  done
  echo "compare_outputs: $n scenes, $(ls | grep -cv '^scenes$') outputs in $PWD"
}

compare() {
  local a="$1" b="$2" bad=0 f
  for f in $( ( (cd "$a" && ls); (cd "$b" && ls) ) | grep -v '^scenes$' | sort -u); do
    if [ ! -f "$a/$f" ] || [ ! -f "$b/$f" ]; then
      echo "compare_outputs: $f is only in one dump"
      bad=$((bad + 1))
    elif ! cmp -s <(untimedLog <"$a/$f") <(untimedLog <"$b/$f"); then
      echo "compare_outputs: $f differs"
      bad=$((bad + 1))
    fi
  done
  echo "compare_outputs: $(ls "$a" | grep -cv '^scenes$') outputs compared, $bad differ"
  [ "$bad" -eq 0 ]
}

case "${1:-}" in
  dump) shift; [ $# -eq 3 ] || { echo "usage: $0 dump BUILD SCENES OUT" >&2; exit 2; }; dump "$@" ;;
  compare) shift; [ $# -eq 2 ] || { echo "usage: $0 compare BEFORE AFTER" >&2; exit 2; }; compare "$@" ;;
  *) sed -n '2,12p' "$0" >&2; exit 2 ;;
esac
