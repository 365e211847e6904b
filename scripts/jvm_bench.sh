#!/usr/bin/env bash
# Warm timings of the native methods through a real JVM beside the same calls in-process, on the
# rendered end-to-end scenes, all on one core (taskset, TAVREL_BENCH_CPU, default 2):
#   1. every analysis method of TavrelUtil at 640 x 480 and 1280 x 720, in-process (tavrel_bench
#      BM_JniCall_*, the median of its repetitions) and in the JVM (java/bench/UtilBench.java),
#      one table with their ratio and the page faults per call;
#   2. TavrelReader's calls beside the exact path's (java/bench/ReaderBench.java), 1280 x 720.
# TAVREL_BENCH_MMAP_THRESHOLD=BYTES runs both sides with glibc's mmap threshold fixed there
# (GLIBC_TUNABLES), so that every larger block is mapped fresh and faulted in on each call, as
# allocators without glibc's rising threshold do; unset, glibc's defaults hold.
# Needs a build and its end-to-end scenes (ctest -R tools_e2e_scenes).
# Usage: jvm_bench.sh [BUILD_DIR] [CALLS] [--util-only]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/normal}"; calls="${2:-40}"; only="${3:-}"
scenes="$build/tools/e2e"
[ -f "$scenes/scenes.txt" ] || { echo "jvm_bench: no scenes in $scenes (run ctest -R tools_e2e_scenes)" >&2; exit 1; }
bench="$build/bench/tavrel_bench"
[ -x "$bench" ] || { echo "jvm_bench: no $bench (build the target tavrel_bench)" >&2; exit 1; }
out="$build/jvm-bench"; rm -rf "$out"; mkdir -p "$out"
javac -nowarn -d "$out" "$root/java/jp/quindar/belsin/tavrelUtil/TavrelUtil.java" \
  "$root/java/jp/quindar/belsin/tavrelUtil/TavrelReader.java" "$root/java/bench/ReaderBench.java" \
  "$root/java/bench/UtilBench.java"
if [ -n "${TAVREL_BENCH_MMAP_THRESHOLD:-}" ]; then
  export GLIBC_TUNABLES="glibc.malloc.mmap_threshold=$TAVREL_BENCH_MMAP_THRESHOLD"
  echo "glibc mmap threshold fixed at $TAVREL_BENCH_MMAP_THRESHOLD bytes"; echo
fi
pin=(); command -v taskset >/dev/null && pin=(taskset -c "${TAVREL_BENCH_CPU:-2}")

# In-process: "METHOD SIZE MS FAULTS" per line, the median over the repetitions.
TAVREL_LOG= TAVREL_JNI_SCENES="$scenes" "${pin[@]}" "$bench" --benchmark_filter='^BM_JniCall_' \
  --benchmark_repetitions="${TAVREL_BENCH_REPETITIONS:-9}" --benchmark_min_time=0.2 \
  --benchmark_format=json >"$out/in-process.json"
/usr/bin/python3 - "$out/in-process.json" >"$out/in-process.txt" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration" or b.get("error_occurred"):
        continue
    base, _, size = b["run_name"].partition("/")
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    runs.setdefault((base[len("BM_JniCall_"):], size), []).append((b["real_time"] * scale, b.get("faults", 0.0)))
for (method, size), rs in runs.items():
    print(method, size, statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs))
PY

TAVREL_LOG= "${pin[@]}" java -Djava.library.path="$build" -cp "$out" UtilBench "$scenes" "$out/in-process.txt" "$calls"
if [ "$only" != "--util-only" ]; then
  echo
  TAVREL_LOG= "${pin[@]}" java -Djava.library.path="$build" -cp "$out" ReaderBench "$scenes" 50
fi
