#!/usr/bin/env bash
# Remakes tests/golden/digests.txt, the x86-64 digests of the tool's outputs on the golden scenes
# that every build (the ARM ones under qemu) is compared with. Deliberately x86-64 only: run it
# after a change of the tool's outputs (JSON fields, file formats) or of the synthesizer, check
# the diff, and commit it with that change.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/env.sh"
if [ "$(uname -m)" != x86_64 ]; then
  echo "update_golden: the digests are made on x86-64 only (this is $(uname -m))" >&2
  exit 1
fi
dir="$TAVREL_BUILD/normal"
tavrel_configure "$dir"
cmake --build "$dir" -j "$(nproc)" --target tavrel
/usr/bin/python3 "$TAVREL_ROOT/tests/golden/golden_test.py" --tavrel "$dir/tavrel" --work "$dir/golden-update" --update
git -C "$TAVREL_ROOT" diff --stat -- tests/golden/digests.txt
