#!/usr/bin/env python3
"""Runs the benchmark binary and writes docs/performance.md.

Every benchmark BM_<name> that has a partner BM_<name>_reference becomes one row: reference
time, fast time, their ratio and megapixels per second (where the benchmark counts pixels as
items); a partner BM_<name>_reference_nodump (the reference without the stages whose planes only
the dump hook sees) adds its time and ratio. Benchmarks without a partner (libyuv, the memory
floor, the JNI calls) are listed as they are, beside the rows they compare with.

How it times, on a shared machine whose speed moves by 20-40 % between seconds and minutes:
- the benchmarks a ratio compares (a fast path with its references; a frame size's decoders with
  libyuv and the memory floor) form a group, and each group runs in processes of its own with its
  benchmarks' repetitions interleaved in random order (--repetitions each, --min-time seconds of
  calls each), so both sides of a ratio are timed within the same few seconds;
- the groups are visited in a new random order in each of --processes rounds (the benchmarks no
  ratio reads only in the first REST_ROUNDS); every time is the median (--statistic min: the
  fastest) of its repetitions over all rounds, and a ratio the quotient of two such times (--ratio
  paired: the median over the rounds of the quotient of the two sides' times in one round). On
  a shared machine a core switches, for seconds to minutes, into states where a vectorised fast
  path takes up to 2x longer and a scalar reference 1.3x (or a reference streaming whole planes 2x
  and its fast path 1.5x), so a ratio depends on how much of a run fell into which state. The
  fastest times moved a ratio by up to 100 % between two runs (a run that met no quiet moment),
  the paired median and the medians by 12-45 % (worst ratio of a run pair), the medians most
  often least: no statistic removes the states, more rounds only shrink their share;
- one core (taskset, TAVREL_BENCH_CPU, default 2); GLIBC_TUNABLES fixes glibc's mmap and trim
  thresholds (MALLOC_TUNABLES: otherwise whether a reference's per-call planes were fresh mappings
  or reused heap depended on what ran before in the process) and puts the heap on transparent huge
  pages where the kernel lends them (on 4 KiB pages a memory-bound benchmark's time varied by up
  to 40 % between processes); the JVM table (--jvm) runs with the same tunables.
The whole run is made --runs times (default 2): the page is written from the first, and every
ratio of the later runs is checked against it (column "moved"; the script fails above 15 %).

Usage: scripts/performance.py [--bench build/normal/bench/tavrel_bench] [--out docs/performance.md]
                              [--min-time 0.05] [--repetitions 1] [--processes 17] [--runs 2]
                              [--filter REGEX]
                              [--statistic min|median] [--ratio times|paired]
                              [--jvm]   (also runs scripts/jvm_bench.sh and adds its table)
                              [--samples FILE]   (every repetition's time, as JSON)
"""
import argparse
import json
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys


def machine():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{cpu}, {os.cpu_count()} logical cores, {platform.system()} {platform.release()}"


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.0f} ns"


def build_type(bench):
    """CMAKE_BUILD_TYPE of the build folder that holds the benchmark binary."""
    d = os.path.dirname(os.path.abspath(bench))
    for _ in range(4):
        cache = os.path.join(d, "CMakeCache.txt")
        if os.path.exists(cache):
            with open(cache) as f:
                for line in f:
                    if line.startswith("CMAKE_BUILD_TYPE:"):
                        return line.split("=", 1)[1].strip() or "(none)", d
        d = os.path.dirname(d)
    return "unknown", ""


def transparent_huge_pages():
    """The kernel's transparent huge page mode ("always", "madvise" or "never"), or "" when unknown."""
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            text = f.read()
    except OSError:
        return ""
    start, end = text.find("["), text.find("]")
    return text[start + 1:end] if 0 <= start < end else ""


# glibc's allocator raises its mmap threshold (and with it the trim threshold) the first time a
# mapped block is freed, so whether a reference's per-call planes are fresh mappings (faulted in
# on every call) or reused heap depended on which benchmarks had run before in the same process.
# Fixed thresholds end that: every block below 32 MiB (the largest threshold glibc accepts) comes
# from the heap, and freed heap memory is kept (trim threshold 1 GiB, 64 MiB of padding), so a
# call's planes are faulted in once per process, on both sides of every comparison.
MALLOC_TUNABLES = ("glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824:"
                   "glibc.malloc.top_pad=67108864")


def bench_tunables():
    """GLIBC_TUNABLES for the benchmarks (native and JVM alike): the fixed allocator thresholds, and
    the heap on transparent huge pages where the kernel lends them (glibc's malloc.hugetlb tunable
    advises the kernel to back large allocations so)."""
    parts = [os.environ.get("GLIBC_TUNABLES", ""), MALLOC_TUNABLES]
    if transparent_huge_pages() in ("always", "madvise"):
        parts.append("glibc.malloc.hugetlb=1")
    return ":".join(p for p in parts if p)


RATIO_SUFFIXES = ("_reference", "_reference_nodump")
# Rounds that also time the benchmarks no ratio reads (they are listed, not compared).
REST_ROUNDS = 3
# The decoders compared with libyuv's NV21ToARGB and with the memory floor, per frame size.
DECODERS = ("decodeRgb", "decodeGray", "decodeBin", "decodeGray_camera", "decodeBin_camera")
DECODER_SIZES = ("640/480", "1280/720")


def groups_of(names):
    """The benchmarks split into groups that are timed together: a fast path with its references,
    a frame size's decoders with libyuv and the memory floor (and their references); every other
    benchmark in one more group. Groups that share a benchmark are merged. Each comes with whether
    a ratio reads it."""
    known = set(names)
    groups = []
    for name in names:
        base, _, case = name.partition("/")
        if base.endswith(RATIO_SUFFIXES):
            continue
        tail = f"/{case}" if case else ""
        refs = [f"{base}{s}{tail}" for s in RATIO_SUFFIXES if f"{base}{s}{tail}" in known]
        if refs:
            groups.append([name] + refs)
    for size in DECODER_SIZES:
        g = [n for n in (f"BM_libyuv_NV21ToARGB/{size}", f"BM_memory_floor_nv21_to_argb/{size}") if n in known]
        g += [n for d in DECODERS for n in (f"BM_{d}/{size}",) if n in known]
        if len(g) > 1:
            groups.append(g)
    merged = []
    for g in groups:
        g = set(g)
        for m in [m for m in merged if m & g]:
            g |= m
            merged.remove(m)
        merged.append(g)
    grouped = set().union(*merged) if merged else set()
    rest = [n for n in names if n not in grouped]
    order = {n: i for i, n in enumerate(names)}
    out = [(sorted(g, key=order.get), True) for g in merged]
    return out + ([(rest, False)] if rest else [])


def list_benchmarks(args):
    names = subprocess.run([args.bench, "--benchmark_list_tests"], check=True, capture_output=True,
                           text=True).stdout.split()
    # Each kernel set's own runs (BM_<name>@<set>) are scripts/kernel_ratios.py's.
    names = [n for n in names if "@" not in n]
    if args.filter:
        names = [n for n in names if re.search(args.filter, n)]
    return names


def run_bench(args, names, seed, samples=None):
    """One run of the page's measurements: (per benchmark its real time in ns, the chosen statistic
    over every repetition of every process, with the counters of the first; names in order;
    context). Each group of benchmarks a ratio compares runs in processes of its own, its
    benchmarks' repetitions interleaved in random order (so both sides of a ratio are timed within
    the same few seconds, whatever the machine's speed then); the groups are visited in a new
    random order in each of --processes rounds."""
    cpu = os.environ.get("TAVREL_BENCH_CPU", "2")
    pin = ["taskset", "-c", cpu] if shutil.which("taskset") else []
    env = dict(os.environ, TAVREL_LOG="", GLIBC_TUNABLES=bench_tunables())
    groups = groups_of(names)
    rng = random.Random(seed)
    reps, context = {}, None
    for round_ in range(max(1, args.processes)):
        rng.shuffle(groups)
        for g, compared in groups:
            # The benchmarks no ratio reads are only listed: a few rounds suffice for them.
            if not compared and round_ >= REST_ROUNDS:
                continue
            filt = "^(" + "|".join(re.escape(n) for n in g) + ")$"
            cmd = pin + [args.bench, "--benchmark_format=json", f"--benchmark_min_time={args.min_time}",
                         f"--benchmark_repetitions={args.repetitions}", f"--benchmark_filter={filt}",
                         "--benchmark_enable_random_interleaving=true"]
            data = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True, env=env).stdout)
            context = context or data["context"]
            for b in data["benchmarks"]:
                if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                    continue
                scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
                name = b.get("run_name", b["name"])
                reps.setdefault(name, []).append(dict(b, real_time=b["real_time"] * scale, round=round_))
                if samples is not None:
                    samples.append({"run": seed, "round": round_, "name": name, "ns": b["real_time"] * scale})
    pick = min if args.statistic == "min" else statistics.median
    runs = {}
    for name, rs in reps.items():
        m = dict(rs[0])
        m["real_time"] = pick(r["real_time"] for r in rs)
        m["rounds"] = {}
        for r in rs:
            m["rounds"][r["round"]] = min(m["rounds"].get(r["round"], r["real_time"]), r["real_time"])
        if "items_per_second" in rs[0]:
            m["items_per_second"] = (max if args.statistic == "min" else statistics.median)(
                r["items_per_second"] for r in rs)
        runs[name] = m
    return runs, [n for n in names if n in runs], context or {}


RATIO_STATISTIC = "times"


def ratio(a, b):
    """How many times longer benchmark a takes than b: the quotient of their times (--ratio times),
    or the median over the rounds of the quotient of their times in the same round (--ratio
    paired: the same process, the same few seconds)."""
    common = [r for r in a["rounds"] if r in b["rounds"]]
    if RATIO_STATISTIC == "times" or not common:
        return a["real_time"] / b["real_time"]
    return statistics.median(a["rounds"][r] / b["rounds"][r] for r in common)


def ratios_of(runs):
    """Every ratio the page reports, by a stable key."""
    out = {}
    for name, b in runs.items():
        base, _, case = name.partition("/")
        for suffix in ("_reference", "_reference_nodump"):
            ref = runs.get(f"{base}{suffix}" + (f"/{case}" if case else ""))
            if ref and not base.endswith(("_reference", "_nodump")):
                out[f"{name} {suffix[1:]}"] = ratio(ref, b)
    for size in ("640/480", "1280/720"):
        yuv, floor = runs.get(f"BM_libyuv_NV21ToARGB/{size}"), runs.get(f"BM_memory_floor_nv21_to_argb/{size}")
        for dec in ("decodeRgb", "decodeGray", "decodeBin", "decodeGray_camera", "decodeBin_camera"):
            r = runs.get(f"BM_{dec}/{size}")
            if r and yuv:
                out[f"{dec}/{size} / libyuv"] = ratio(r, yuv)
            if r and floor:
                out[f"{dec}/{size} / floor"] = ratio(r, floor)
    return out


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=os.path.join(root, "build/normal/bench/tavrel_bench"))
    ap.add_argument("--out", default=os.path.join(root, "docs/performance.md"))
    ap.add_argument("--min-time", default="0.05")
    ap.add_argument("--repetitions", type=int, default=1)
    ap.add_argument("--processes", type=int, default=17)
    ap.add_argument("--statistic", choices=("min", "median"), default="median")
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--filter", default="")
    ap.add_argument("--jvm", action="store_true")
    ap.add_argument("--ratio", choices=("times", "paired"), default="times")
    ap.add_argument("--samples", default="", help="also write every repetition's time to this JSON file")
    args = ap.parse_args()

    global RATIO_STATISTIC
    RATIO_STATISTIC = args.ratio
    names = list_benchmarks(args)
    samples = [] if args.samples else None
    all_runs = [run_bench(args, names, seed, samples) for seed in range(max(1, args.runs))]
    if args.samples:
        with open(args.samples, "w") as f:
            json.dump(samples, f)
    runs, order, context = all_runs[0]
    first = ratios_of(runs)
    moved = {}
    for later, _, _ in all_runs[1:]:
        for k, v in ratios_of(later).items():
            if k in first:
                moved[k] = max(moved.get(k, 0.0), abs(v / first[k] - 1.0))

    def split(name):
        base, _, args_ = name.partition("/")
        return base, args_

    def moved_of(key):
        return f"{moved[key] * 100:.0f} %" if key in moved else "—"

    rows, others = [], []
    for name in order:
        base, case = split(name)
        if base.endswith(("_reference", "_reference_nodump")):
            continue
        ref = f"{base}_reference" + (f"/{case}" if case else "")
        nodump = f"{base}_reference_nodump" + (f"/{case}" if case else "")
        fast = runs[name]
        mps = fast.get("items_per_second")
        if ref in runs:
            r = runs[ref]
            n = runs.get(nodump)
            rows.append((base[3:], case.replace("/", " × "), fmt_time(r["real_time"]), fmt_time(fast["real_time"]),
                         f"{ratio(r, fast):.1f} ×",
                         fmt_time(n["real_time"]) if n else "—",
                         f"{ratio(n, fast):.1f} ×" if n else "—",
                         f"{mps / 1e6:.0f}" if mps else "—",
                         moved_of(f"{name} reference") + (" / " + moved_of(f"{name} reference_nodump") if n else "")))
        else:
            extra = ""
            if "faults" in fast:
                extra = f"{fast['faults']:.1f} faults per call"
            others.append((base[3:], case.replace("/", " × "), fmt_time(fast["real_time"]),
                           f"{mps / 1e6:.0f}" if mps else "—", extra))

    btype, bdir = build_type(args.bench)
    worst = max(moved.values()) if moved else None
    lines = [
        "# Performance",
        "",
        "Written by `scripts/performance.py` from `tavrel_bench` (Google Benchmark), on one core (taskset).",
        "The benchmarks a ratio compares (a fast path and its references; a frame size's decoders, libyuv",
        "and the memory floor) run together in processes of their own, their repetitions interleaved in",
        f"random order ({args.repetitions} each of at least {args.min_time} s of calls), so that both sides of a ratio",
        "are timed within the same few seconds: this machine's speed moves by 20-40 % between seconds,",
        f"and more for the references that stream whole planes. The groups are visited in a new random order in each of {args.processes}",
        f"rounds (the benchmarks no ratio reads, listed under \"For comparison\", in the first {REST_ROUNDS}); every time is the",
        ("fastest" if args.statistic == "min" else "median") + " of its repetitions over all rounds, and every ratio " +
        ("the quotient of two such times" if args.ratio == "times" else
         "the median over the rounds of the quotient of the two sides' times in the same round") +
        (" (the fastest times were the least reproducible here: a core of this shared machine switches for"
         " seconds to minutes into states where a fast path takes up to 2x longer and its reference 1.3x, or the"
         " other way round, and a run that met no quiet moment moved a ratio by up to 100 %)."
         if args.statistic == "median" else "."),
        "Times are wall-clock per call; the reference is the",
        "straightforward implementation that each fast path is tested against bit for bit. The references",
        "of the two pipelines also compute planes that only the dump hook sees (the localisation chain's",
        "negative and its edges, the matching chain's high pass); the column \"without dump-only stages\"",
        "times the same chains without them, the like-for-like baseline.",
        "",
        f"Machine: {machine()}.",
        f"Run: {context.get('date', '')}; our code built `{btype}` (`{os.path.relpath(bdir, root) if bdir else '?'}`),",
        f"Google Benchmark's library build `{context.get('library_build_type', '')}`; `GLIBC_TUNABLES={bench_tunables()}`"
        " for every benchmark, here and in the JVM: fixed allocator thresholds (glibc otherwise raises its"
        " mmap threshold when a mapped block is freed, so whether a reference's planes were fresh mappings"
        " or reused heap depended on what ran before it)"
        + (", and the heap on transparent huge pages (on 4 KiB pages a memory-bound benchmark varied by up to"
           " 40 % between processes, with where its pages happened to lie)." if "hugetlb" in bench_tunables() else "."),
        "",
        (f"Reproduced: the script ran {len(all_runs)} times; the largest change of any ratio between the"
         f" first run and a later one is {worst * 100:.0f} % (column \"moved\")."
         if worst is not None else "Reproduced: one run only (--runs 1)."),
        "",
        "| Case | Size | Reference | Fast | Ratio | Reference without dump-only stages | Ratio | Mpixel/s (fast) | moved |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        lines.append("| " + " | ".join(r) + " |")
    if others:
        lines += ["", "For comparison:", "", "| Case | Size | Time | Mpixel/s | |", "|---|---|---|---|---|"]
        for r in others:
            lines.append("| " + " | ".join(r) + " |")
    targets = []
    for size in ("640/480", "1280/720"):
        # Gray and bin take a shortcut where no channel clamps: timed on the uniformly random frame
        # (nearly every pixel clamps) and on a camera-like one (BM_..._camera).
        for dec, goal in (("decodeRgb", 0.8), ("decodeGray", 0.6), ("decodeBin", 0.6), ("decodeGray_camera", 0.6),
                          ("decodeBin_camera", 0.6)):
            key = f"{dec}/{size} / libyuv"
            if key in first:
                frame = " (camera-like frame)" if dec.endswith("_camera") else ""
                targets.append((f"{dec.replace('_camera', '')} {size.replace('/', ' × ')}{frame} / libyuv NV21ToARGB",
                                f"{first[key]:.2f} ×",
                                f"at most {goal} ×" if size == "1280/720" else "—", moved_of(key)))
        for dec in ("decodeRgb", "decodeGray_camera", "decodeBin_camera"):
            key = f"{dec}/{size} / floor"
            if key in first:
                frame = " (camera-like frame)" if dec.endswith("_camera") else ""
                goal = "at most 1.5 ×" if size == "1280/720" and dec == "decodeRgb" else "—"
                targets.append((f"{dec.replace('_camera', '')} {size.replace('/', ' × ')}{frame} / memory floor"
                                " (1.5 bytes read, 4 written a pixel)", f"{first[key]:.2f} ×", goal, moved_of(key)))
    for name in ("TavrelResultDetector", "TavrelDetector", "preImageProcess/1200/600",
                 "preImageProcessForMathing/1200/600"):
        for suffix, what in (("reference", "reference"), ("reference_nodump", "reference without dump-only stages")):
            key = f"BM_{name} {suffix}"
            if key in first:
                targets.append((f"{name}: {what} / fast", f"{first[key]:.0f} ×", "—", moved_of(key)))
    read = runs.get("BM_ReaderReadHand/720")
    if read:
        targets.append(("the robust reader's whole read of a 1280 × 720 hand (one core)", fmt_time(read["real_time"]),
                        "at most 1.0 ms", "—"))
    if targets:
        lines += ["", "Targets:", "", "| Measure | Measured | Target | moved |", "|---|---|---|---|"]
        lines += ["| " + " | ".join(t) + " |" for t in targets]
    lines += ["", "Peak scratch memory of a workflow call is asserted by `tests/workflow/workflows_fast_test.cpp`",
              "(at most 4 × the crop's bytes; it prints the peaks it measured)."]
    scenes = os.environ.get("TAVREL_BENCH_SCENES")
    lines += ["", "Workflow inputs: " + ("rendered scenes from `" + os.path.relpath(scenes, root) + "`"
                                         if scenes else "deterministic drawn scenes") +
              " (set TAVREL_BENCH_SCENES to a folder of synthesizer renders); the JNI calls (`JniCall_*`) run on"
              " the rendered end-to-end scenes of the build (`tools/e2e`)."]
    if args.jvm:
        build = os.path.dirname(os.path.dirname(os.path.abspath(args.bench)))
        jvm = subprocess.run(["bash", os.path.join(root, "scripts/jvm_bench.sh"), build, "40", "--util-only"],
                             check=True, capture_output=True, text=True,
                             env=dict(os.environ, GLIBC_TUNABLES=bench_tunables())).stdout
        lines += ["", "## The native methods through a JVM", "",
                  "`scripts/jvm_bench.sh` (the same calls in-process through a JNIEnv that copies every array on",
                  "pinning, as HotSpot does, and in a JVM kept running, on one core with the same `GLIBC_TUNABLES`;",
                  "in each round every call is timed on both sides within a second):", ""]
        lines += [l for l in jvm.splitlines()]
    lines.append("")
    with open(args.out, "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines))
    if worst is not None and worst > 0.15:
        print(f"performance: a ratio moved by {worst * 100:.0f} % between runs (more than 15 %)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
