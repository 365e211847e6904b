#!/usr/bin/env python3
"""Runs the scoring comparison with @kobalab/majiang-core on a large set of random hands (both
rule profiles) and writes docs/score-agreement.md (whole or not at all).

Usage: scripts/score_agreement.py [--count N] [--seed N] [--build DIR] [--out FILE]
Needs a build (score_agreement in the build folder) and the npm engine (scripts/setup_npm.sh)."""
import argparse
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--count", type=int, default=100000, help="hands per rule profile (100000)")
    ap.add_argument("--seed", type=int, default=1, help="generator seed (1)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "normal"), help="build folder")
    ap.add_argument("--npm", default=os.path.join(ROOT, "build", "npm"), help="where the npm engine is installed")
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "score-agreement.md"))
    args = ap.parse_args()

    subprocess.run([os.path.join(ROOT, "scripts", "setup_npm.sh"), args.npm], check=True)
    tool = os.path.join(args.build, "score_agreement")
    run = subprocess.run([tool, "--node", "node", "--npm", args.npm,
                          "--oracle", os.path.join(ROOT, "score", "tools", "majiang_oracle.js"),
                          "--seed", str(args.seed), "--count", str(args.count), "--rules", "both"],
                         stdout=subprocess.PIPE, text=True)
    if run.returncode not in (0, 1) or not run.stdout.strip():
        sys.exit("score_agreement failed (status %d)" % run.returncode)
    page = ("# Scoring agreement with @kobalab/majiang-core\n\n"
            "Random winning hands (every shape, open and closed, kans, red fives, dora and ura-dora, every\n"
            "situation yaku, themed tile pools so that every yaku is reached) scored by `score/` and by the\n"
            "independent npm engine `@kobalab/majiang-core` 1.4.1 configured with the same rules\n"
            "(responsibility payments off in the engine, since this library does not score them). Compared:\n"
            "the status (scored, no yaku, incomplete), the yaku with their han, the han, the fu, the hand's\n"
            "value and every seat's payment with honba and riichi sticks. When several readings tie on\n"
            "points, han and fu, the engine's yaku must equal one of them.\n\n"
            "Written by `scripts/score_agreement.py --count %d --seed %d`; the test command runs 5,000\n"
            "hands per profile (ctest `score_agreement`). The package ships no table of scored wins, so\n"
            "none is replayed.\n\n" % (args.count, args.seed)) + run.stdout
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(args.out), prefix=".score-agreement.")
    with os.fdopen(fd, "w") as f:
        f.write(page)
    os.replace(tmp, args.out)
    print("wrote %s" % args.out)
    return run.returncode


if __name__ == "__main__":
    sys.exit(main())
