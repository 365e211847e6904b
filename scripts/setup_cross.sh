#!/usr/bin/env bash
# Installs what the arm64 and armhf cross builds need (only what is missing): Debian's cross
# compilers, qemu user-mode emulation to run the tests, and the target's multiarch libraries that
# the tests, the tool and the benchmarks link (under /usr/lib/aarch64-linux-gnu and
# /usr/lib/arm-linux-gnueabihf). Called by scripts/setup.sh; safe to run again.
set -euo pipefail

arches=(arm64 armhf)
host_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user)
# Per target: the C++ runtime qemu loads from / and the libraries the build links.
target_packages=(libstdc++6 libgtest-dev libbenchmark-dev libpng-dev libjpeg62-turbo-dev)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# apt and dpkg wait for a lock another installer holds instead of failing at once.
apt_wait=(-o DPkg::Lock::Timeout=900)

added=0
foreign="$(dpkg --print-foreign-architectures)"
for a in "${arches[@]}"; do
  if ! grep -qx "$a" <<<"$foreign"; then
    echo "setup_cross: adding the $a architecture" >&2
    $SUDO dpkg --add-architecture "$a"
    added=1
  fi
done

wanted=("${host_packages[@]}")
for a in "${arches[@]}"; do
  for p in "${target_packages[@]}"; do wanted+=("$p:$a"); done
done
missing=()
for p in "${wanted[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ] || [ "$added" -eq 1 ]; then
  echo "setup_cross: installing ${missing[*]}" >&2
  $SUDO apt-get "${apt_wait[@]}" update -qq >&2
  # A multiarch library must match the build machine's version of it (libc6, zlib1g, ...): apt
  # upgrades those along with it.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
fi
