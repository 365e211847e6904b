#!/usr/bin/env python3
"""Runs the per-kernel-set benchmarks of tavrel_bench (BM_<name>@<set>) and prints, for every
case, each set's time and its ratio to the portable set's time from the same run.

Under emulation (qemu-aarch64, qemu-arm) the times are not a phone's times; only the ratios
mean something, and even they only roughly (the emulator translates each vector instruction
into its own host code).

Usage: scripts/kernel_ratios.py [--bench build/normal/bench/tavrel_bench] [--emulator "qemu-aarch64 -L /"]
                                [--filter REGEX] [--min-time 0.2]
"""
import argparse
import json
import os
import shlex
import subprocess
import sys


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench", default=os.path.join(root, "build/normal/bench/tavrel_bench"))
    ap.add_argument("--emulator", default="", help="command that runs the binary, e.g. 'qemu-aarch64 -L /'")
    ap.add_argument("--filter", default="", help="benchmark name regex (the '@' is added)")
    ap.add_argument("--min-time", default="0.2")
    args = ap.parse_args()

    pattern = (args.filter + ".*@") if args.filter else "@"
    cmd = shlex.split(args.emulator) + [args.bench, "--benchmark_format=json", f"--benchmark_filter={pattern}",
                                        f"--benchmark_min_time={args.min_time}"]
    data = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
    cases, order = {}, []
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or "@" not in b["name"]:
            continue
        base, _, rest = b["name"].partition("@")
        kernel_set, _, size = rest.partition("/")
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        key = (base[3:], size)
        if key not in cases:
            cases[key] = {}
            order.append(key)
        cases[key][kernel_set] = b["real_time"] * scale
    sets = []
    for key in order:
        for s in cases[key]:
            if s not in sets:
                sets.append(s)
    print("| Case | Size | " + " | ".join(f"{s} / portable" for s in sets if s != "portable") + " |")
    print("|---|---|" + "---|" * (len(sets) - 1))
    for key in order:
        runs = cases[key]
        portable = runs.get("portable")
        cells = []
        for s in sets:
            if s == "portable":
                continue
            cells.append(f"{runs[s] / portable:.2f}" if portable and s in runs else "—")
        print(f"| {key[0]} | {key[1].replace('/', ' × ')} | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
