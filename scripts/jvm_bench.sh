#!/usr/bin/env bash
# Warm timings of the native methods through a real JVM beside the same calls in-process, on the
# rendered end-to-end scenes, all on one core (taskset, TAVREL_BENCH_CPU, default 2):
#   1. every analysis method of TavrelUtil at 640 x 480 and 1280 x 720, in-process (tavrel_bench
#      BM_JniCall_*) and in the JVM (java/bench/UtilBench.java), in alternating rounds (in-process,
#      JVM, in-process, JVM, ...; TAVREL_BENCH_ROUNDS, default 5), so that both sides see the
#      machine at the same minutes (its speed moves by 20-40 % between minutes). Each round times
#      every call 3 times (a repetition of at least 0.1 s in-process, a round of CALLS calls, x4 for
#      the short calls, in the JVM); each side's time is the fastest over all its rounds, the same
#      statistic on both sides. One table: both times, their ratio, the range of the ratios of the
#      single rounds, and the page faults per call;
#   2. TavrelReader's calls beside the exact path's (java/bench/ReaderBench.java), 1280 x 720.
# Both sides run with the GLIBC_TUNABLES given (scripts/performance.py passes its fixed allocator
# thresholds); TAVREL_BENCH_MMAP_THRESHOLD=BYTES adds glibc's mmap threshold fixed there, so that
# every larger block is mapped fresh and faulted in on each call, as allocators without glibc's
# rising threshold do.
# Needs a build and its end-to-end scenes (ctest -R tools_e2e_scenes).
# Usage: jvm_bench.sh [BUILD_DIR] [CALLS] [--util-only]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/normal}"; calls="${2:-40}"; only="${3:-}"
scenes="$build/tools/e2e"
[ -f "$scenes/scenes.txt" ] || { echo "jvm_bench: no scenes in $scenes (run ctest -R tools_e2e_scenes)" >&2; exit 1; }
bench="$build/bench/tavrel_bench"
[ -x "$bench" ] || { echo "jvm_bench: no $bench (build the target tavrel_bench)" >&2; exit 1; }
# A folder of its own, so that two runs at once (or a run beside a build) do not meet.
out="$(mktemp -d "$build/jvm-bench.XXXXXX")"; trap 'rm -rf "$out"' EXIT
javac -nowarn -d "$out" "$root/java/jp/quindar/belsin/tavrelUtil/TavrelUtil.java" \
  "$root/java/jp/quindar/belsin/tavrelUtil/TavrelReader.java" "$root/java/bench/ReaderBench.java" \
  "$root/java/bench/UtilBench.java"
if [ -n "${TAVREL_BENCH_MMAP_THRESHOLD:-}" ]; then
  export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.mmap_threshold=$TAVREL_BENCH_MMAP_THRESHOLD"
  echo "glibc mmap threshold fixed at $TAVREL_BENCH_MMAP_THRESHOLD bytes"; echo
fi
pin=(); command -v taskset >/dev/null && pin=(taskset -c "${TAVREL_BENCH_CPU:-2}")
rounds="${TAVREL_BENCH_ROUNDS:-5}"

for ((r = 1; r <= rounds; r++)); do
  TAVREL_LOG= TAVREL_JNI_SCENES="$scenes" "${pin[@]}" "$bench" --benchmark_filter='^BM_JniCall_' \
    --benchmark_repetitions=3 --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true \
    --benchmark_format=json >"$out/in-process-$r.json"
  TAVREL_LOG= "${pin[@]}" java -Djava.library.path="$build" -cp "$out" UtilBench "$scenes" "$calls" 3 \
    >"$out/jvm-$r.txt"
done

/usr/bin/python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
TARGET = 1.3  # the JVM call may take at most this many times the in-process call
native, jvm, order = {}, {}, []
for r in range(1, rounds + 1):
    for b in json.load(open(f"{out}/in-process-{r}.json"))["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        base, _, size = b["run_name"].partition("/")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        key = (base[len("BM_JniCall_"):], size)
        native.setdefault(key, {}).setdefault(r, []).append((b["real_time"] * scale, b.get("faults", 0.0)))
    for line in open(f"{out}/jvm-{r}.txt"):
        method, size, ms, faults = line.split()
        key = (method, size)
        if key not in order:
            order.append(key)
        jvm.setdefault(key, {})[r] = (float(ms), float(faults))
print("| Method | Frame | JVM ms per call | in-process ms per call | JVM / in-process | single rounds | "
      "page faults per call, JVM / in-process |")
print("|---|---|---|---|---|---|---|")
over = []
for key in order:
    method, size = key
    frame = "640 × 480" if size == "480" else "1280 × 720"
    j = jvm[key]
    n = native.get(key, {})
    jms = min(t for t, _ in j.values())
    jf = statistics.median(f for _, f in j.values())
    if not n:
        print(f"| {method} | {frame} | {jms:.3f} | | | | {jf:.1f} / |")
        continue
    nms = min(t for rs in n.values() for t, _ in rs)
    nf = statistics.median(f for rs in n.values() for _, f in rs)
    per = [j[r][0] / min(t for t, _ in n[r]) for r in j if r in n]
    ratio = jms / nms
    if ratio > TARGET:
        over.append(f"{method} {frame}")
    print(f"| {method} | {frame} | {jms:.3f} | {nms:.3f} | {ratio:.2f} × | {min(per):.2f}-{max(per):.2f} × | "
          f"{jf:.1f} / {nf:.1f} |")
print()
print(f"{rounds} rounds on each side, alternating; each time the fastest over its rounds.")
print(f"Every method within {TARGET} × of its in-process call." if not over else
      f"Above {TARGET} ×: " + ", ".join(over) + ".")
PY
if [ "$only" != "--util-only" ]; then
  echo
  TAVREL_LOG= "${pin[@]}" java -Djava.library.path="$build" -cp "$out" ReaderBench "$scenes" 50
fi
