#!/usr/bin/env bash
# Runs fuzz harnesses with libFuzzer (clang, AddressSanitizer, UndefinedBehaviorSanitizer), all
# at once, one process each.
# Usage: scripts/fuzz.sh [SECONDS=600] [HARNESS...]   (default: every fuzz/*_fuzzer.cpp)
# An input that runs longer than FUZZ_TIMEOUT seconds (default 10; the slowest seed takes well
# under one) or needs more than 2048 MB is a finding, written like a crash.
# New interesting inputs go to build/fuzz/corpus/<harness>/ (not committed); crashes are written
# as build/fuzz/crash-<harness>-*: add each one to fuzz/corpus/<harness>/ as a regression. Each
# harness's log is build/fuzz/<harness>.log; its final statistics are printed at the end.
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
  echo "== $h for ${seconds}s (log: $dir/$h.log)"
  TAVREL_LOG= "$dir/fuzz/$h" "$work" "$TAVREL_ROOT/fuzz/corpus/$h" -max_total_time="$seconds" \
    -artifact_prefix="$dir/crash-$h-" -print_final_stats=1 -max_len=131072 -timeout="${FUZZ_TIMEOUT:-10}" \
    -rss_limit_mb=2048 > "$dir/$h.log" 2>&1 &
done
status=0
wait || status=$?
for h in "${harnesses[@]}"; do
  echo "== $h"
  grep -E '^#[0-9]+ +DONE|^stat::number_of_executed_units|^stat::new_units_added|^stat::peak_rss_mb|ERROR|SUMMARY|Test unit written' \
    "$dir/$h.log" | tail -n 8 || true
done
ls "$dir"/crash-* 2>/dev/null && echo "fuzz: findings: crashes, timeouts or out-of-memory inputs (above)" && exit 1
exit $status
