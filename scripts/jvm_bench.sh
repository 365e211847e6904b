#!/usr/bin/env bash
# Warm JVM timings of TavrelReader beside the exact path on the rendered 1280 x 720 scenes, on
# one core (taskset). Needs a build and its end-to-end scenes (ctest -R tools_e2e_scenes).
# Usage: jvm_bench.sh [BUILD_DIR] [CALLS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/normal}"; calls="${2:-50}"
scenes="$build/tools/e2e"
[ -f "$scenes/scenes.txt" ] || { echo "jvm_bench: no scenes in $scenes (run ctest -R tools_e2e_scenes)" >&2; exit 1; }
out="$build/jvm-bench"; rm -rf "$out"; mkdir -p "$out"
javac -nowarn -d "$out" "$root/java/jp/quindar/belsin/tavrelUtil/TavrelUtil.java" \
  "$root/java/jp/quindar/belsin/tavrelUtil/TavrelReader.java" "$root/java/bench/ReaderBench.java"
pin=(); command -v taskset >/dev/null && pin=(taskset -c "${TAVREL_BENCH_CPU:-2}")
TAVREL_LOG= "${pin[@]}" java -Djava.library.path="$build" -cp "$out" ReaderBench "$scenes" "$calls"
