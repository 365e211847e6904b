#!/usr/bin/env bash
# scripts/setup.sh with stand-ins for dpkg-query, apt-get and sudo on PATH (nothing is
# installed): a missing valgrind is installed, every apt-get call waits for the dpkg lock of
# another package manager instead of failing at once, and each step prints a line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT
cat > "$fake/dpkg-query" <<'STUB'
#!/bin/sh
# Every package but valgrind is installed.
case "$*" in *valgrind*) exit 1 ;; esac
printf 'install ok installed'
STUB
cat > "$fake/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >> "$FAKE_APT_LOG"
STUB
printf '#!/bin/sh\nexec "$@"\n' > "$fake/sudo"
chmod +x "$fake/dpkg-query" "$fake/apt-get" "$fake/sudo"

FAKE_APT_LOG="$fake/apt.log" PATH="$fake:$PATH" bash "$root/scripts/setup.sh" > "$fake/out" 2>&1
fail() { echo "setup_test: $*"; echo "--- apt-get calls"; cat "$fake/apt.log" 2>/dev/null; echo "--- output"; cat "$fake/out"; exit 1; }
[ -s "$fake/apt.log" ] || fail "apt-get was not called for the missing valgrind"
grep -q ' update' "$fake/apt.log" || fail "no apt-get update"
grep -qE 'install .*valgrind' "$fake/apt.log" || fail "valgrind was not installed"
while read -r call; do
  grep -q 'DPkg::Lock::Timeout=[1-9]' <<< "$call" || fail "an apt-get call does not wait for the lock: $call"
done < "$fake/apt.log"
[ "$(grep -c '^setup: ' "$fake/out")" -ge 3 ] || fail "fewer than three progress lines"
echo "setup_test: ok"
