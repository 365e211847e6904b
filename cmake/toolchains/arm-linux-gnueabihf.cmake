# 32-bit ARM Linux (armhf: ARMv7-A, VFPv3-D16, hard float) with Debian's g++-arm-linux-gnueabihf;
# tests run under qemu-arm.
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
# NEON is not part of the armhf baseline: the NEON kernels' files are built with
# TAVREL_NEON_FLAGS (-mfpu=neon, see CMakeLists.txt) and chosen at run time.
set(TAVREL_CROSS_TRIPLE arm-linux-gnueabihf)
set(TAVREL_CROSS_PROCESSOR arm)
set(TAVREL_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# 64-bit file offsets and inode numbers: without them readdir() fails with EOVERFLOW on hosts whose
# file systems hand out 64-bit inode numbers (qemu passes the host's through), and folder listings
# stop early.
# -Wno-psabi: GCC notes every by-value struct whose passing changed in GCC 7.1; nothing here links
# code built by an older compiler.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
