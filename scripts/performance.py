#!/usr/bin/env python3
"""Runs the benchmark binary and writes docs/performance.md.

Every benchmark BM_<name> that has a partner BM_<name>_reference becomes one row: reference
time, fast time, their ratio and megapixels per second (where the benchmark counts pixels as
items). Benchmarks without a partner (libyuv, memcpy) are listed as they are, beside the rows
they compare with.

Usage: scripts/performance.py [--bench build/normal/bench/tavrel_bench] [--out docs/performance.md]
                              [--min-time 0.5] [--filter REGEX]
"""
import argparse
import json
import os
import platform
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


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=os.path.join(root, "build/normal/bench/tavrel_bench"))
    ap.add_argument("--out", default=os.path.join(root, "docs/performance.md"))
    ap.add_argument("--min-time", default="0.5")
    ap.add_argument("--filter", default="")
    args = ap.parse_args()

    cmd = [args.bench, "--benchmark_format=json", f"--benchmark_min_time={args.min_time}"]
    if args.filter:
        cmd.append(f"--benchmark_filter={args.filter}")
    data = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
    runs = {}
    order = []
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b["name"]
        if "@" in name:  # one kernel set's run (scripts/kernel_ratios.py reports those)
            continue
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        b["real_time"] = b["real_time"] * scale  # always nanoseconds from here on
        runs[name] = b
        order.append(name)

    def split(name):
        base, _, args_ = name.partition("/")
        return base, args_

    rows, others = [], []
    for name in order:
        base, case = split(name)
        if base.endswith("_reference"):
            continue
        ref = f"{base}_reference" + (f"/{case}" if case else "")
        fast = runs[name]
        if ref in runs:
            r = runs[ref]
            ratio = r["real_time"] / fast["real_time"]
            mps = fast.get("items_per_second")
            rows.append((base[3:], case.replace("/", " × "), fmt_time(r["real_time"]), fmt_time(fast["real_time"]),
                         f"{ratio:.1f} ×", f"{mps / 1e6:.0f}" if mps else "—"))
        else:
            mps = fast.get("items_per_second")
            others.append((base[3:], case.replace("/", " × "), fmt_time(fast["real_time"]), f"{mps / 1e6:.0f}" if mps else "—"))

    lines = [
        "# Performance",
        "",
        "Written by `scripts/performance.py` from one run of `tavrel_bench` (Google Benchmark), so",
        "every ratio compares two timings of the same run. Times are wall-clock per call; the",
        "reference is the straightforward implementation that each fast path is tested against bit",
        "for bit.",
        "",
        f"Machine: {machine()}.",
        f"Run: {data['context'].get('date', '')}, library build `{data['context'].get('library_build_type', '')}` of",
        "Google Benchmark; our code built RelWithDebInfo (-O2; the reader -O3).",
        "",
        "| Case | Size | Reference | Fast | Ratio | Mpixel/s (fast) |",
        "|---|---|---|---|---|---|",
    ]
    for r in rows:
        lines.append("| " + " | ".join(r) + " |")
    if others:
        lines += ["", "For comparison:", "", "| Case | Size | Time | Mpixel/s |", "|---|---|---|---|"]
        for r in others:
            lines.append("| " + " | ".join(r) + " |")
    # The targets: the decoders against libyuv on the same frame, and the ratios asked for.
    targets = []
    for size in ("640/480", "1280/720"):
        yuv = runs.get(f"BM_libyuv_NV21ToARGB/{size}")
        if not yuv:
            continue
        for dec in ("decodeRgb", "decodeGray", "decodeBin"):
            r = runs.get(f"BM_{dec}/{size}")
            if r:
                targets.append((f"{dec} {size.replace('/', ' × ')} / libyuv NV21ToARGB",
                                f"{r['real_time'] / yuv['real_time']:.2f} ×", "at most 1.2 ×"))
    for name, goal in (("getFirstHaiSize", 20), ("easyMatching", 30), ("TavrelResultDetector", 15)):
        fast, ref = runs.get(f"BM_{name}"), runs.get(f"BM_{name}_reference")
        if fast and ref:
            targets.append((f"{name}: reference / fast", f"{ref['real_time'] / fast['real_time']:.0f} ×",
                            f"at least {goal} ×"))
    # The robust reader's whole hand against the exact path's two calls on the same frame.
    for size in ("720", "480"):
        reader = runs.get(f"BM_ReaderReadHand/{size}")
        det, match = runs.get(f"BM_ExactResultDetector/{size}"), runs.get(f"BM_ExactResultMatching/{size}")
        if reader and det and match:
            exact = det["real_time"] + match["real_time"]
            targets.append((f"reader whole hand / (TavrelResultDetector + TavrelResultMatching), {size}p frame",
                            f"{fmt_time(reader['real_time'])} / {fmt_time(exact)} = {reader['real_time'] / exact:.2f} ×",
                            "below 1 ×" if size == "720" else "—"))
    if targets:
        lines += ["", "Targets:", "", "| Measure | Measured | Target |", "|---|---|---|"]
        lines += ["| " + " | ".join(t) + " |" for t in targets]
        lines += ["", "Peak scratch memory of a workflow call is asserted by `tests/workflow/workflows_fast_test.cpp`",
                  "(at most 4 × the crop's bytes; measured 3.32 × for hand detection and 3.00 × for",
                  "registration on a 1200 × 600 crop, against 9.36 × and 9.00 × for the reference)."]
    scenes = os.environ.get("TAVREL_BENCH_SCENES")
    lines += ["", "Workflow inputs: " + ("rendered scenes from `" + os.path.relpath(scenes, root) + "`"
                                         if scenes else "deterministic drawn scenes") +
              " (set TAVREL_BENCH_SCENES to a folder of synthesizer renders)."]
    lines.append("")
    with open(args.out, "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines))


if __name__ == "__main__":
    sys.exit(main())
