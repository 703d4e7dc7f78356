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
# Debian's name of the target, for the package (cmake/install.cmake).
set(CORVANE_DEB_ARCHITECTURE armhf)

# 64-bit file offsets, inode numbers and times, as Debian builds armhf from
# 13 on: with 32-bit ones readdir(3) and stat(2) fail with EOVERFLOW where a
# file system hands out 64-bit values (under qemu-user on a 64-bit kernel,
# ext4's directory cookies), and the clock runs out in 2038.
# Definitions, not flags: they hold whatever CMAKE_CXX_FLAGS is given.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)

set(CORVANE_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
