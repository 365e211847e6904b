#!/usr/bin/env bash
# Installs what the project needs from Debian's packages (only what is missing) and prints the
# JAVA_HOME that CMake's FindJNI needs. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  openjdk-17-jdk-headless junit5
  googletest libgtest-dev libbenchmark-dev libyuv-dev
  libpng-dev libjpeg62-turbo-dev
  kdegames-mahjongg-data-kf5 librsvg2-bin python3 python3-numpy python3-pil
  valgrind
  nodejs povray
)
# npm comes with some builds of nodejs (NodeSource's, which conflicts with Debian's npm package)
# and separately with Debian's: it is asked for only when the command is missing.
command -v npm >/dev/null 2>&1 || packages+=(npm)
# Another package manager holding the dpkg lock (an unattended upgrade, a second setup) is
# waited for, up to this many seconds, instead of failing at once.
lock_wait=600

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  apt=($SUDO apt-get -o DPkg::Lock::Timeout="$lock_wait" -o Dpkg::Use-Pty=0)
  echo "setup: apt-get update (waits up to ${lock_wait}s for another package manager)" >&2
  "${apt[@]}" update -q >&2
  # -q keeps apt's download and unpack lines (one per package) but drops its progress bars.
  echo "setup: apt-get install (${#missing[@]} packages)" >&2
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}" >&2
  echo "setup: installed" >&2
else
  echo "setup: every package is installed" >&2
fi

# The scoring engine the differential tests of score/ compare with (npm, into the build folder).
"$(dirname "${BASH_SOURCE[0]}")/setup_npm.sh"

# The arm64 and armhf cross builds of the test command: cross compilers, qemu, target libraries.
"$(dirname "${BASH_SOURCE[0]}")/setup_cross.sh"
