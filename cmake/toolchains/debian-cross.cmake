# Shared part of the Debian cross toolchains: the including file sets TAVREL_CROSS_TRIPLE (the GNU
# triple, also the multiarch folder name), TAVREL_CROSS_PROCESSOR and TAVREL_CROSS_QEMU.
#
# The compilers are Debian's cross packages (g++-<triple>); the target's libraries are Debian's
# multiarch packages (libgtest-dev:arm64, ...) under /usr/lib/<triple>, installed by
# scripts/setup_cross.sh. Test binaries run under qemu user-mode emulation with / as the target
# root (-L /), so a binary loads the multiarch loader and libc that those libraries were built
# with; the cross package's own sysroot has a different libc and some suites hang under it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TAVREL_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${TAVREL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVREL_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVREL_CROSS_TRIPLE})
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVREL_CROSS_QEMU} -L /)

# Programs (python3, the JDK's tools) are the build machine's; libraries, headers and CMake
# package files are found in the target's multiarch folders, never the build machine's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/include/x86_64-linux-gnu)
