#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the normal and the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer) and runs the whole CTest suite in each; then
# builds the concurrency test with ThreadSanitizer and runs it; then cross-builds for arm64 and
# 32-bit ARM (Release, no sanitizers) and runs their CTest suites under qemu.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/setup.sh"
. "$here/env.sh"
jobs="$(nproc)"
# Tests that did not run: CTest marks a suite "Skipped" when GoogleTest or JUnit skipped a test
# in it (tests/CMakeLists.txt); the run ends by counting them and fails on any not declared in
# scripts/allowed_skips.txt (one CTest name a line, "#" comments).
skipped="$TAVREL_BUILD/skipped.txt"; : > "$skipped"
note_skips() {  # note_skips VARIANT CTEST_OUTPUT
  sed -n '/The following tests did not run:/,/^$/p' "$2" | grep -E '^[[:space:]]+[0-9]+ - ' |
    sed -E "s/^[[:space:]]+[0-9]+ - ([^ ]+) \((.*)\)$/\1 $1 \2/" >> "$skipped" || true
}

for variant in normal sanitize; do
  dir="$TAVREL_BUILD/$variant"
  flag=OFF
  [ "$variant" = sanitize ] && flag=ON
  echo "== $variant build ($dir)"
  tavrel_configure "$dir" -DTAVREL_SANITIZE=$flag
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$dir/ctest.out"
  note_skips "$variant" "$dir/ctest.out"
done

echo "== ThreadSanitizer build: concurrency test"
dir="$TAVREL_BUILD/tsan"
tavrel_configure "$dir" -DTAVREL_TSAN=ON
cmake --build "$dir" -j "$jobs" --target test_concurrency
ctest --test-dir "$dir" --output-on-failure -R '^concurrency$' | tee "$dir/ctest.out"
note_skips tsan "$dir/ctest.out"


# Phones are ARM: the same suites (but the JVM and valgrind tests) built for arm64 and armhf and
# run under qemu user-mode emulation (cmake/toolchains/).
for target in arm64:aarch64-linux-gnu armhf:arm-linux-gnueabihf; do
  name="${target%%:*}"
  dir="$TAVREL_BUILD/$name"
  echo "== $name cross build ($dir), tests under qemu"
  tavrel_configure_cross "$dir" "${target#*:}"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$dir/ctest.out"
  note_skips "$name" "$dir/ctest.out"
done

allowed="$(grep -vE '^[[:space:]]*(#|$)' "$here/allowed_skips.txt" 2>/dev/null || true)"
undeclared=0
while read -r name variant why; do
  [ -n "$name" ] || continue
  if grep -qxF "$name" <<< "$allowed"; then
    echo "skipped (declared): $name in the $variant build ($why)"
  else
    echo "skipped (not declared): $name in the $variant build ($why)"
    undeclared=$((undeclared + 1))
  fi
done < "$skipped"
echo "== skipped tests: $(grep -c . "$skipped" || true), $undeclared not declared in scripts/allowed_skips.txt"
[ "$undeclared" -eq 0 ]
