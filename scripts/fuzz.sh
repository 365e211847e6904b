#!/usr/bin/env bash
# Runs fuzz harnesses with libFuzzer (clang, AddressSanitizer, UndefinedBehaviorSanitizer).
# Usage: scripts/fuzz.sh [SECONDS=600] [HARNESS...]   (default: every fuzz/*_fuzzer.cpp)
# New interesting inputs go to build/fuzz/corpus/<harness>/ (not committed); crashes are written
# as build/fuzz/crash-<harness>-*: add each one to fuzz/corpus/<harness>/ as a regression.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/env.sh"
seconds="${1:-600}"; shift || true
dir="$TAVREL_BUILD/fuzz"
CC=clang CXX=clang++ tavrel_configure "$dir" -DTAVREL_FUZZ=ON
cmake --build "$dir" -j "$(nproc)"
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in "$TAVREL_ROOT"/fuzz/*_fuzzer.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi
for h in "${harnesses[@]}"; do
  work="$dir/corpus/$h"; mkdir -p "$work"
  echo "== $h for ${seconds}s"
  TAVREL_LOG= "$dir/fuzz/$h" "$work" "$TAVREL_ROOT/fuzz/corpus/$h" -max_total_time="$seconds" \
    -artifact_prefix="$dir/crash-$h-" -print_final_stats=1 -max_len=65536 2>&1 | tail -n 25
done
