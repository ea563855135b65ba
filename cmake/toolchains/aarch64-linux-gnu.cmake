# Cross build for 64-bit ARM Linux with Debian's cross compiler and Debian's arm64 libraries
# (multiarch), the programs and tests run under qemu-user:
#
#   dpkg --add-architecture arm64 && apt-get update
#   apt-get install g++-aarch64-linux-gnu qemu-user libstdc++6:arm64 \
#     libjpeg62-turbo-dev:arm64 libpng-dev:arm64 libgtest-dev:arm64
#   cmake -S . -B build-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#   cmake --build build-arm64 && ctest --test-dir build-arm64
#
# scripts/test-arm64.sh does all of this and compares the frames with the native build's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian keeps the target's libraries in /usr/lib/aarch64-linux-gnu and their CMake packages
# in /usr/lib/aarch64-linux-gnu/cmake; the compiler's own run-time libraries live in
# /usr/aarch64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads only the target's .pc files, so that a library installed for the build
# machine alone (SDL2, say) is not found.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Programs built here run through qemu-user: ctest, the test discovery and the scripted tests.
# They load the target's run-time libraries from / (libc6:arm64, libstdc++6:arm64 and the
# rest, as on an arm64 Debian), not the cross compiler's copies in /usr/aarch64-linux-gnu:
# that C library (libc6-arm64-cross 2.36-8cross1) stalls in its first pthread_create under
# qemu-user 7.2.
find_program(ENGINE_QEMU_AARCH64 qemu-aarch64)
if(ENGINE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ENGINE_QEMU_AARCH64} -L /)
endif()
