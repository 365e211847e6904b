#!/usr/bin/env bash
# Warm timings of the native methods through a real JVM beside the same calls in-process, on the
# rendered end-to-end scenes, all on one core (taskset, TAVREL_BENCH_CPU, default 2):
#   1. every analysis method of TavrelUtil at 640 x 480 and 1280 x 720, in-process (tavrel_bench
#      BM_JniCall_*, one repetition of at least 0.1 s) and in a JVM kept running
#      (java/bench/UtilBench.java, as many warm calls), side by side: each round asks both sides
#      for each call in turn (a new random order of the calls and of the two sides each round;
#      TAVREL_BENCH_ROUNDS rounds, default 10), so the two timings of a pair lie within a second
#      of each other (this machine's speed moves by 20-40 % between seconds). The ratio is the
#      median over the rounds of the pair's ratio, the times the medians of each side; the table
#      also gives the range of the single rounds' ratios and the page faults per call;
#   2. TavrelReader's calls beside the exact path's (java/bench/ReaderBench.java), 1280 x 720.
# Both sides run with the GLIBC_TUNABLES given (scripts/performance.py passes its fixed allocator
# thresholds); TAVREL_BENCH_MMAP_THRESHOLD=BYTES adds glibc's mmap threshold fixed there, so that
# every larger block is mapped fresh and faulted in on each call, as allocators without glibc's
# rising threshold do.
# Needs a build and its end-to-end scenes (ctest -R tools_e2e_scenes).
# Usage: jvm_bench.sh [BUILD_DIR] [CALLS] [--util-only]   (CALLS: the JVM's warm-up calls of each method)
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
rounds="${TAVREL_BENCH_ROUNDS:-10}"

TAVREL_LOG= /usr/bin/python3 - "$bench" "$build" "$out" "$scenes" "$rounds" "$calls" "${pin[@]}" <<'PY'
import json, os, random, statistics, subprocess, sys
bench, build, out, scenes, rounds, warm_up = sys.argv[1:5] + [int(sys.argv[5]), sys.argv[6]]
pin = sys.argv[7:]
TARGET = 1.3  # the JVM call may take at most this many times the in-process call
METHODS = ("decodeYUV2RGB", "decodeYUV2GRAY", "decodeYUV2BIN", "TavrelDetector", "TavrelResultDetector",
           "TavrelResultMatching")
calls = [(m, size) for size in ("480", "720") for m in METHODS]
env = dict(os.environ, TAVREL_LOG="", TAVREL_JNI_SCENES=scenes)
jvm = subprocess.Popen(pin + ["java", f"-Djava.library.path={build}", "-cp", out, "UtilBench", scenes, warm_up],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)


def in_process(method, size):
    cmd = pin + [bench, f"--benchmark_filter=^BM_JniCall_{method}/{size}$", "--benchmark_min_time=0.1",
                 "--benchmark_format=json"]
    for b in json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True, env=env).stdout)["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration" and not b.get("error_occurred"):
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            return b["real_time"] * scale, b.get("faults", 0.0)
    sys.exit(f"jvm_bench: no in-process timing of {method} at {size}")


def in_jvm(method, size, ms_hint):
    n = max(5, round(100 / ms_hint))  # about 0.1 s of calls, as in-process
    jvm.stdin.write(f"{method} {size} {n}\n")
    jvm.stdin.flush()
    line = jvm.stdout.readline()
    if not line:
        sys.exit("jvm_bench: the JVM ended early")
    ms, faults = map(float, line.split())
    return ms, faults


rng = random.Random(18)
pairs = {c: [] for c in calls}
hint = {c: in_process(*c)[0] for c in calls}
for _ in range(rounds):
    order = calls[:]
    rng.shuffle(order)
    for c in order:
        if rng.random() < 0.5:
            nat = in_process(*c)
            vm = in_jvm(*c, hint[c])
        else:
            vm = in_jvm(*c, hint[c])
            nat = in_process(*c)
        pairs[c].append((vm, nat))
jvm.stdin.write("quit\n")
jvm.stdin.close()
if jvm.wait() != 0:
    sys.exit("jvm_bench: the JVM failed")

print("| Method | Frame | JVM ms per call | in-process ms per call | JVM / in-process | single rounds | "
      "page faults per call, JVM / in-process |")
print("|---|---|---|---|---|---|---|")
over = []
for c in calls:
    method, size = c
    frame = "640 × 480" if size == "480" else "1280 × 720"
    ps = pairs[c]
    per = [vm[0] / nat[0] for vm, nat in ps]
    ratio = statistics.median(per)
    if ratio > TARGET:
        over.append(f"{method} {frame}")
    print(f"| {method} | {frame} | {statistics.median(vm[0] for vm, _ in ps):.3f} | "
          f"{statistics.median(nat[0] for _, nat in ps):.3f} | {ratio:.2f} × | {min(per):.2f}-{max(per):.2f} × | "
          f"{statistics.median(vm[1] for vm, _ in ps):.1f} / {statistics.median(nat[1] for _, nat in ps):.1f} |")
print()
print(f"{rounds} rounds; in each, every call timed on both sides within a second, in a new random order; "
      "the times are medians over the rounds, the ratio the median of the rounds' ratios.")
print(f"Every method within {TARGET} × of its in-process call." if not over else
      f"Above {TARGET} ×: " + ", ".join(over) + ".")
PY
if [ "$only" != "--util-only" ]; then
  echo
  TAVREL_LOG= "${pin[@]}" java -Djava.library.path="$build" -cp "$out" ReaderBench "$scenes" 50
fi
