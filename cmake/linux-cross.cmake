# What the Linux cross builds share, for the toolchain file that sets
# CORVANE_CROSS_TRIPLE (aarch64-linux-gnu, ...) and CORVANE_CROSS_QEMU
# (the qemu-user program that runs the target's programs) first.
set(CMAKE_C_COMPILER ${CORVANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CORVANE_CROSS_TRIPLE}-g++)
set(CMAKE_STRIP ${CORVANE_CROSS_TRIPLE}-strip CACHE FILEPATH "strip for the target")

# The cross libc under /usr/<triple>; GoogleTest and Google Benchmark of the
# target in Debian's multiarch folders.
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
find_program(CORVANE_QEMU ${CORVANE_CROSS_QEMU})
if(CORVANE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_QEMU} -L /)
endif()
