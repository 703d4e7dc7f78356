# Cross build for 32-bit ARM hard-float (Debian armhf; 32-bit Raspberry Pi
# OS) with Debian's cross toolchain (crossbuild-essential-armhf) from an
# x86-64 machine:
#   cmake -S . -B build/armhf -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
# GoogleTest of the target comes through multiarch (libgtest-dev:armhf,
# libgmock-dev:armhf, which bring libc6:armhf and libstdc++6:armhf); tests
# run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CORVANE_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${CORVANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CORVANE_CROSS_TRIPLE}-g++)
set(CMAKE_STRIP ${CORVANE_CROSS_TRIPLE}-strip CACHE FILEPATH "strip for the target")
# Debian's name of the target, for the package (cmake/install.cmake).
set(CORVANE_DEB_ARCHITECTURE armhf)

# 64-bit file offsets, inode numbers and times, as Debian builds armhf from
# 13 on: with 32-bit ones readdir(3) and stat(2) fail with EOVERFLOW where a
# file system hands out 64-bit values (under qemu-user on a 64-bit kernel,
# ext4's directory cookies), and the clock runs out in 2038.
# Definitions, not flags: they hold whatever CMAKE_CXX_FLAGS is given.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)

# The cross libc under /usr/arm-linux-gnueabihf; GoogleTest and Google
# Benchmark of the target in Debian's multiarch folders.
set(CMAKE_FIND_ROOT_PATH /usr/${CORVANE_CROSS_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${CORVANE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The programs run on the target's multiarch libraries (-L /), the ones the
# package depends on: with -L /usr/<triple> the loader would come from the
# cross libc and libc.so.6 from the multiarch one, and a loader and libc of
# two builds crash or hang in the child of every fork.
find_program(CORVANE_QEMU qemu-arm)
if(CORVANE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_QEMU} -L /)
endif()
