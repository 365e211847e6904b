# Sourced by the scripts: JAVA_HOME from the javac on PATH (CMake's FindJNI needs it), and the
# build folders.
if [ -z "${JAVA_HOME:-}" ]; then
  JAVA_HOME="$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")"
  export JAVA_HOME
fi
TAVREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TAVREL_BUILD="${TAVREL_BUILD:-$TAVREL_ROOT/build}"
tavrel_generator() { if command -v ninja >/dev/null 2>&1; then echo Ninja; else echo "Unix Makefiles"; fi; }
tavrel_configure() {  # tavrel_configure DIR [cmake args...]
  local dir="$1"; shift
  echo "configure: $dir $*" >&2
  cmake -S "$TAVREL_ROOT" -B "$dir" -G "$(tavrel_generator)" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}
tavrel_configure_cross() {  # tavrel_configure_cross DIR TRIPLE [cmake args...]: a lean cross build
  local dir="$1" triple="$2"; shift 2
  tavrel_configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$TAVREL_ROOT/cmake/toolchains/$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@"
}
