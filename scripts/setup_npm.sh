#!/usr/bin/env bash
# Installs the independent scoring engine the differential tests compare with, the npm package
# @kobalab/majiang-core (MIT), into a folder of the build tree (default build/npm). It is a test
# tool only: never committed, never shipped. Does nothing when the pinned version is there;
# fails (status 1) when npm cannot install it.
# Usage: setup_npm.sh [DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-${TAVREL_BUILD:-$root/build}/npm}"
version=1.4.1
package="$dir/node_modules/@kobalab/majiang-core/package.json"
if [ -f "$package" ] && grep -q "\"version\": \"$version\"" "$package"; then
  exit 0
fi
command -v npm >/dev/null || { echo "setup_npm: npm is missing (Debian package npm)" >&2; exit 1; }
mkdir -p "$dir"
if ! npm install --prefix "$dir" --no-audit --no-fund --no-save --silent "@kobalab/majiang-core@$version" >&2; then
  echo "setup_npm: npm could not install @kobalab/majiang-core@$version into $dir" >&2
  exit 1
fi
[ -f "$package" ] || { echo "setup_npm: $package missing after the install" >&2; exit 1; }
