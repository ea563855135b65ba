# Cross build for 64-bit Windows with Debian's MinGW-w64, posix-thread variant (std::thread).
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DENGINE_MINGW_ROOTS="<jpeg prefix>;<png prefix>"
#
# ENGINE_MINGW_ROOTS lists the install prefixes of libraries built for MinGW (scripts/deps-mingw.sh
# prints them); they are searched besides the toolchain's own folder. Programs are linked
# statically, so that each .exe runs alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ENGINE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ENGINE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ENGINE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ENGINE_MINGW_TRIPLE}-windres)

# Passed on to the checks that CMake compiles in their own projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ENGINE_MINGW_ROOTS)
set(CMAKE_FIND_ROOT_PATH /usr/${ENGINE_MINGW_TRIPLE} ${ENGINE_MINGW_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows keeps the stack aligned to 16 bytes only, and GCC cannot align it to 32 for AVX
# values it puts there; aligned vector moves are therefore assembled as unaligned ones.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# Debian's zlib for MinGW comes as a static library and a DLL; take the static one.
set(ZLIB_LIBRARY /usr/${ENGINE_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "zlib, static")
set(ZLIB_INCLUDE_DIR /usr/${ENGINE_MINGW_TRIPLE}/include CACHE PATH "zlib headers")
