# Installs the build tree into a fresh prefix and uses it as a user would: the example program
# in consumer/ built once through find_package(engine) and once through pkg-config, each run on
# the installed textures; the installed engine-render renders the same frame for comparison, and
# a model the installed make-model writes.
#
#   cmake -DBUILD_DIR=... -DWORK=... -DCONSUMER=... -DMODEL=<model file> -DLIBDIR=... -DVERSION=... -DCXX=...
#         -DGENERATOR=... -DMAKE_PROGRAM=... -DPKG_CONFIG=... -DCONFIG=... -DWITH_DEMO=0|1
#         [-DEMULATOR="qemu-aarch64 -L /" -DTOOLCHAIN=<toolchain file>] -P install_test.cmake
#
# EMULATOR (a command line) starts the built programs; TOOLCHAIN is the cross build's toolchain
# file, given to the example's own build.
cmake_minimum_required(VERSION 3.20)

set(Prefix ${WORK}/prefix)
separate_arguments(Emulator UNIX_COMMAND "${EMULATOR}")
set(ToolchainOption "")
if(TOOLCHAIN)
  set(ToolchainOption -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs a command; stops the test with its output when it fails. Output goes to <Var>.
function(run Var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE Status OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
  if(NOT Status EQUAL 0)
    string(REPLACE ";" " " Command "${ARGN}")
    message(FATAL_ERROR "failed (${Status}): ${Command}\n--- stdout\n${Out}\n--- stderr\n${Err}")
  endif()
  set(${Var} "${Out}" PARENT_SCOPE)
endfunction()

run(Ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${Prefix} --config ${CONFIG})

# What a user looks for after installing.
set(Expected
  include/engine/platform/graphics.h include/engine/pixels/uqpixels.h include/engine/engine/store.h
  include/engine/demo/demo.h include/engine/images/png_write.h include/engine/images/apng.h
  bin/engine-render bin/make-textures bin/make-model share/engine/wall.jpg share/engine/height.jpg
  ${LIBDIR}/cmake/engine/engineConfig.cmake ${LIBDIR}/cmake/engine/engineConfigVersion.cmake
  ${LIBDIR}/pkgconfig/engine.pc)
foreach(Library platform pixels core demo png_write)
  list(APPEND Expected ${LIBDIR}/libengine_${Library}.a)
endforeach()
if(WITH_DEMO)
  list(APPEND Expected bin/engine-demo)
endif()
foreach(File IN LISTS Expected)
  if(NOT EXISTS ${Prefix}/${File})
    message(FATAL_ERROR "not installed: ${File}")
  endif()
endforeach()
if(EXISTS ${Prefix}/include/engine/platform/window.h)
  message(FATAL_ERROR "window.h is installed, but its library is not")
endif()

# Every header's own includes are installed too.
file(GLOB_RECURSE Headers RELATIVE ${Prefix}/include/engine ${Prefix}/include/engine/*.h)
foreach(Header IN LISTS Headers)
  file(STRINGS ${Prefix}/include/engine/${Header} Includes REGEX "^#include \"")
  foreach(Line IN LISTS Includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" Included "${Line}")
    if(NOT EXISTS ${Prefix}/include/engine/${Included})
      message(FATAL_ERROR "${Header} includes \"${Included}\", which is not installed")
    endif()
  endforeach()
endforeach()

# The frame the example renders, from the installed engine-render.
set(Textures ${Prefix}/share/engine)
run(ReferenceCount ${Emulator} ${Prefix}/bin/engine-render --tick 20000 --size 320x240 --textures ${Textures}
  --out ${WORK}/reference.png)
string(STRIP "${ReferenceCount}" ReferenceCount)
run(ModelCount ${Emulator} ${Prefix}/bin/engine-render --scene ${MODEL} --tick 20000 --size 320x240 --no-write)
string(STRIP "${ModelCount}" ModelCount)

# A model written by the installed make-model, textured with an installed picture, is drawn by
# the installed engine-render: the way README's "Your own models" goes after an install.
file(MAKE_DIRECTORY ${WORK}/made)
run(Made ${Emulator} ${Prefix}/bin/make-model --triangles 500 --out ${WORK}/made/surface.obj
  --texture ${Prefix}/share/engine/wall.jpg)
foreach(File surface.obj surface.mtl wall.jpg)
  if(NOT EXISTS ${WORK}/made/${File})
    message(FATAL_ERROR "installed make-model wrote no ${File}:\n${Made}")
  endif()
endforeach()
run(MadeCount ${Emulator} ${Prefix}/bin/engine-render --scene ${WORK}/made/surface.obj --strict --tick 0
  --size 320x240 --no-write)
string(STRIP "${MadeCount}" MadeCount)
if(NOT MadeCount MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "installed engine-render on installed make-model's surface.obj printed '${MadeCount}'")
endif()

# Run from a folder without textures, the installed engine-render finds the installed ones.
file(MAKE_DIRECTORY ${WORK}/elsewhere)
execute_process(COMMAND ${Emulator} ${Prefix}/bin/engine-render --tick 20000 --size 320x240 --out found.png
  WORKING_DIRECTORY ${WORK}/elsewhere RESULT_VARIABLE Status OUTPUT_VARIABLE FoundCount ERROR_VARIABLE Err)
string(STRIP "${FoundCount}" FoundCount)
if(NOT Status EQUAL 0 OR NOT FoundCount STREQUAL ReferenceCount)
  message(FATAL_ERROR "installed engine-render without --textures, in a folder without textures: "
    "status ${Status}, count '${FoundCount}' (expected ${ReferenceCount})\n${Err}")
endif()

function(check_example Program)
  run(Out ${Emulator} ${Program} ${Textures} ${MODEL})
  set(Pattern "^32 bpp: pixel \\(2, 1\\) = 123456\n8 bpp: pixel \\(2, 1\\) = 003366\n"
              "frame: ([0-9]+) pixels passed the depth test, ([0-9]+) are not white\n"
              "model: ([0-9]+) triangles, ([0-9]+) pixels passed the depth test\n$")
  string(CONCAT Pattern ${Pattern})
  if(NOT Out MATCHES "${Pattern}")
    message(FATAL_ERROR "${Program} printed:\n${Out}")
  endif()
  if(NOT CMAKE_MATCH_1 EQUAL ReferenceCount)
    message(FATAL_ERROR "${Program}: ${CMAKE_MATCH_1} pixels passed the depth test, engine-render counts ${ReferenceCount}")
  endif()
  if(CMAKE_MATCH_2 EQUAL 0 OR CMAKE_MATCH_2 GREATER 76800)
    message(FATAL_ERROR "${Program}: ${CMAKE_MATCH_2} of 320 x 240 pixels drawn")
  endif()
  if(NOT CMAKE_MATCH_3 EQUAL 1200 OR NOT CMAKE_MATCH_4 EQUAL ModelCount)
    message(FATAL_ERROR "${Program}: the model gave ${CMAKE_MATCH_3} triangles and ${CMAKE_MATCH_4} pixels, "
      "engine-render 1200 and ${ModelCount}")
  endif()
endfunction()

# Through the CMake package.
run(Ignored ${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/consumer -G ${GENERATOR}
  -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release ${ToolchainOption}
  -DCMAKE_PREFIX_PATH=${Prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(Ignored ${CMAKE_COMMAND} --build ${WORK}/consumer)
check_example(${WORK}/consumer/example)

# Through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${Prefix}/${LIBDIR}/pkgconfig)
run(PcVersion ${PKG_CONFIG} --modversion engine)
string(STRIP "${PcVersion}" PcVersion)
if(NOT PcVersion STREQUAL VERSION)
  message(FATAL_ERROR "engine.pc has version '${PcVersion}', the project ${VERSION}")
endif()
run(Flags ${PKG_CONFIG} --cflags --libs engine)
separate_arguments(Flags UNIX_COMMAND "${Flags}")
run(Ignored ${CXX} -std=c++20 ${CONSUMER}/main.cpp ${Flags} -o ${WORK}/example-pc)
check_example(${WORK}/example-pc)

file(REMOVE_RECURSE ${WORK})
message(STATUS "installed package works through find_package and pkg-config")
