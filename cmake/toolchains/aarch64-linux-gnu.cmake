# 64-bit ARM Linux (arm64) with Debian's g++-aarch64-linux-gnu; tests run under qemu-aarch64.
# NEON is part of the baseline here: no extra flag for the NEON kernels.
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(TAVREL_CROSS_TRIPLE aarch64-linux-gnu)
set(TAVREL_CROSS_PROCESSOR aarch64)
set(TAVREL_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
