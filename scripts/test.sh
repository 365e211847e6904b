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

for variant in normal sanitize; do
  dir="$TAVREL_BUILD/$variant"
  flag=OFF
  [ "$variant" = sanitize ] && flag=ON
  echo "== $variant build ($dir)"
  tavrel_configure "$dir" -DTAVREL_SANITIZE=$flag
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done

echo "== ThreadSanitizer build: concurrency test"
dir="$TAVREL_BUILD/tsan"
tavrel_configure "$dir" -DTAVREL_TSAN=ON
cmake --build "$dir" -j "$jobs" --target test_concurrency
ctest --test-dir "$dir" --output-on-failure -R '^concurrency$'

# Phones are ARM: the same suites (but the JVM and valgrind tests) built for arm64 and armhf and
# run under qemu user-mode emulation (cmake/toolchains/).
for target in arm64:aarch64-linux-gnu armhf:arm-linux-gnueabihf; do
  name="${target%%:*}"
  dir="$TAVREL_BUILD/$name"
  echo "== $name cross build ($dir), tests under qemu"
  tavrel_configure_cross "$dir" "${target#*:}"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
