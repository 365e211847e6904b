#!/usr/bin/env bash
# The benchmark binary of the ARM cross builds under qemu: each benchmark once with the kernels the
# library chooses (NEON where it has a NEON form) and once with TAVREL_KERNELS=portable, printed
# as a table of the two times and their ratio.
#
#   scripts/bench_arm.sh [arm64|armhf|all] [--filter REGEX] [--min-time SECONDS]
#
# Emulated times are not phone times: qemu translates every instruction, NEON ones included, so
# only the ratio of the two forms means anything, and even that is qemu's, not a core's. A report,
# not a test: it is not part of scripts/test.sh (which only builds the binary). The reference
# rows run the same code in both columns: their ratio shows how noisy the machine is.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/env.sh"

which=all filter="." min_time=0.1
while [ $# -gt 0 ]; do
  case "$1" in
    arm64|armhf|all) which="$1" ;;
    --filter) filter="$2"; shift ;;
    --min-time) min_time="$2"; shift ;;
    *) echo "usage: $0 [arm64|armhf|all] [--filter REGEX] [--min-time SECONDS]" >&2; exit 2 ;;
  esac
  shift
done

targets=()
[ "$which" = all ] || [ "$which" = arm64 ] && targets+=(arm64:aarch64-linux-gnu:qemu-aarch64)
[ "$which" = all ] || [ "$which" = armhf ] && targets+=(armhf:arm-linux-gnueabihf:qemu-arm)

"$here/setup.sh"
for target in "${targets[@]}"; do
  IFS=: read -r name triple qemu <<<"$target"
  dir="$TAVREL_BUILD/$name"
  tavrel_configure_cross "$dir" "$triple"
  cmake --build "$dir" -j "$(nproc)" --target tavrel_bench >&2
  out="$dir/bench-arm"
  mkdir -p "$out"
  for kernels in chosen portable; do
    echo "bench_arm: $name, $kernels kernels" >&2
    env $([ "$kernels" = portable ] && echo TAVREL_KERNELS=portable) TAVREL_LOG= \
      "$qemu" -L / "$dir/bench/tavrel_bench" --benchmark_filter="$filter" --benchmark_min_time="$min_time" \
      --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out_format=json --benchmark_out="$out/$kernels.json" >/dev/null
  done
  echo
  echo "## $name under $qemu (emulated: compare the ratio only)"
  /usr/bin/python3 - "$out/chosen.json" "$out/portable.json" <<'PY'
import json
import sys

TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def times(path):
    """Median real time of every benchmark, in microseconds."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    return {r["run_name"]: r["real_time"] * TO_US[r["time_unit"]] for r in runs if r.get("aggregate_name") == "median"}


chosen, portable = times(sys.argv[1]), times(sys.argv[2])
print("| benchmark | chosen kernels (us) | portable (us) | portable / chosen |")
print("|---|---:|---:|---:|")
for name, t in chosen.items():
    if name in portable:
        p = portable[name]
        print("| %s | %.1f | %.1f | %.2f |" % (name, t, p, p / t if t > 0 else float("nan")))
PY
done
