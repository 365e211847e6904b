#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the normal and the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer) and runs the whole CTest suite in each.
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
