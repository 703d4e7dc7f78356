# Cross build for 64-bit ARM (Debian arm64; 64-bit Raspberry Pi OS on a Pi
# 3, 4 or 5) with Debian's cross toolchain (crossbuild-essential-arm64)
# from an x86-64 machine:
#   cmake -S . -B build/arm64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# GoogleTest of the target comes through multiarch (libgtest-dev:arm64,
# libgmock-dev:arm64, which bring libc6:arm64 and libstdc++6:arm64); tests
# run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CORVANE_CROSS_TRIPLE aarch64-linux-gnu)
# Debian's name of the target, for the package (cmake/install.cmake).
set(CORVANE_DEB_ARCHITECTURE arm64)

# Every product and sum rounded on its own, as on x86-64: GCC's C++ modes
# fuse a * b + c into one multiply-add where the target has one (arm64
# does), and a value could then differ from x86-64's in its last bit.
add_compile_options(-ffp-contract=off)

set(CORVANE_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
