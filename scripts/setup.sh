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
)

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
  $SUDO apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# The arm64 and armhf cross builds of the test command: cross compilers, qemu, target libraries.
"$(dirname "${BASH_SOURCE[0]}")/setup_cross.sh"
