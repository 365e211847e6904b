#!/usr/bin/env bash
# Dumps the robust reader's outputs on the rendered photographs (scripts/photo_eval.py's scenes,
# only read here), and compares two dumps byte for byte: run "dump" before a change and after it,
# then "compare".
#
#   scripts/compare_photo_outputs.sh dump BUILD SCENES OUT [JOBS]
#   scripts/compare_photo_outputs.sh compare OUT_BEFORE OUT_AFTER
#
# Every sheet is registered (`tavrel register SHEET.jpg --crop ... -o T.rt --json`, its templates
# kept), and every hand read (`tavrel read HAND.jpg --samples T.rt --crop ... --json`) with the
# templates of the first registered sheet of its tileset, condition and frame. Timings are the
# only thing taken out before comparing (the JSON timing fields, and "in N ms" in the logs).
set -euo pipefail
python=/usr/bin/python3

untimed() {  # the JSON text of standard input without its timing fields
  sed -E -e 's/"timings_ms": \{[^}]*\}/"timings_ms": {}/g' -e 's/"ms": [0-9.]+/"ms": 0/g'
}
export -f untimed
untimedLog() { sed -E 's/ in [0-9.]+ ms/ in N ms/g'; }

# One line per job: KIND NAME SCENE_PREFIX CROP [SHEETS]; the sheets first. The scenes are the
# pictures with a truth beside them (not index.json, which a partial run may rewrite), grouped by
# the tileset, condition and frame in their names.
jobs_of() {
  "$python" - "$1" <<'EOF'
import glob, json, os, re, sys
d = sys.argv[1]
names = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(d, "*.jpg"))
               if os.path.exists(p[:-4] + ".json"))
def crop(name):
    c = json.load(open(os.path.join(d, name + ".json")))["crop"]
    return "%d,%d,%d,%d" % (c["x"], c["y"], c["w"], c["h"])
pattern = re.compile(r"^(sheet|hand)-(.+?)-([0-9]+x[0-9]+)(?:-[a-z]+)?-[0-9]+$")
groups = {}
for n in names:
    m = pattern.match(n)
    if m and m.group(1) == "sheet":
        groups.setdefault((m.group(2), m.group(3)), []).append(n)
        print("sheet", n, os.path.join(d, n), crop(n))
for n in names:
    m = pattern.match(n)
    if m and m.group(1) == "hand":
        print("hand", n, os.path.join(d, n), crop(n), ",".join(groups.get((m.group(2), m.group(3)), [])) or "-")
EOF
}

run_sheet() {  # TAVREL OUT NAME PREFIX CROP
  local o="$2/$3"
  "$1" register "$4.jpg" --crop "$5" -o "$o.rt" --json 2>"$o.log" | untimed >"$o.json" || echo "exit $?" >>"$o.json"
}
run_hand() {  # TAVREL OUT NAME PREFIX CROP SHEETS (the templates named relative to OUT, as the outputs show them)
  cd "$2"
  local o="$3" s tpl=""
  for s in ${6//,/ }; do
    [ -f "$s.rt" ] && tpl="$s.rt" && break
  done
  if [ -z "$tpl" ]; then echo "no registered sheet" >"$o.json"; return; fi
  echo "$tpl" >"$o.sheet"
  "$1" read "$4.jpg" --samples "$tpl" --crop "$5" --json 2>"$o.log" | untimed >"$o.json" || echo "exit $?" >>"$o.json"
}
export -f run_sheet run_hand

dump() {
  local tavrel out="$3" jobs="${4:-4}"
  tavrel="$(cd "$1" && pwd)/tavrel"
  [ -x "$tavrel" ] || { echo "compare_photo_outputs: $tavrel is missing" >&2; exit 2; }
  [ -d "$2" ] || { echo "compare_photo_outputs: $2 is missing" >&2; exit 2; }
  rm -rf "$out"
  mkdir -p "$out"
  out="$(cd "$out" && pwd)"
  local list
  list="$(jobs_of "$2")"
  grep '^sheet ' <<<"$list" | xargs -P "$jobs" -L 1 bash -c 'run_sheet "$0" "$1" "$3" "$4" "$5"' "$tavrel" "$out"
  grep '^hand ' <<<"$list" | xargs -P "$jobs" -L 1 bash -c 'run_hand "$0" "$1" "$3" "$4" "$5" "$6"' "$tavrel" "$out"
  echo "compare_photo_outputs: $(wc -l <<<"$list") scenes, $(ls "$out" | wc -l) outputs in $out"
}

compare() {
  local a="$1" b="$2" bad=0 f
  for f in $( ( (cd "$a" && ls); (cd "$b" && ls) ) | sort -u); do
    if [ ! -f "$a/$f" ] || [ ! -f "$b/$f" ]; then
      echo "compare_photo_outputs: $f is only in one dump"
      bad=$((bad + 1))
    elif ! cmp -s <(untimedLog <"$a/$f") <(untimedLog <"$b/$f"); then
      echo "compare_photo_outputs: $f differs"
      bad=$((bad + 1))
    fi
  done
  echo "compare_photo_outputs: $(ls "$a" | wc -l) outputs compared, $bad differ"
  [ "$bad" -eq 0 ]
}

case "${1:-}" in
  dump) shift; [ $# -ge 3 ] && [ $# -le 4 ] || { echo "usage: $0 dump BUILD SCENES OUT [JOBS]" >&2; exit 2; }; dump "$@" ;;
  compare) shift; [ $# -eq 2 ] || { echo "usage: $0 compare BEFORE AFTER" >&2; exit 2; }; compare "$@" ;;
  *) sed -n '2,12p' "$0" >&2; exit 2 ;;
esac
