# Installation: the static libraries as the CMake package "engine" (targets engine::platform,
# engine::pixels, engine::core, engine::model, engine::demo, engine::png_write), their headers under
# include/engine/, the programs, the demo's textures and a pkg-config file.
#
#   cmake --install <build> --prefix <prefix>
#
# Consumers then use find_package(engine 0.1 REQUIRED) with CMAKE_PREFIX_PATH=<prefix>, or
# pkg-config --cflags --libs engine with PKG_CONFIG_PATH=<prefix>/lib/pkgconfig.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ENGINE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/engine)
set(ENGINE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/engine)
set(ENGINE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/engine)

# Dependency order: each library needs only those after it.
set(ENGINE_INSTALLED_LIBRARIES engine_demo engine_model engine_png_write engine_core engine_pixels engine_platform)
foreach(Library IN LISTS ENGINE_INSTALLED_LIBRARIES)
  string(REGEX REPLACE "^engine_" "" Name ${Library})
  set_target_properties(${Library} PROPERTIES EXPORT_NAME ${Name})
  # The same names for projects that add this one with add_subdirectory.
  add_library(engine::${Name} ALIAS ${Library})
endforeach()

# Users of the headers compile as C++20, as the libraries do.
set_property(TARGET engine_platform APPEND PROPERTY INTERFACE_COMPILE_FEATURES cxx_std_20)

# Libraries built with the sanitizers need their run-time libraries in every program that
# links them; inside this build the project-wide link options see to that.
set(ENGINE_INSTALLED_LINK_OPTIONS "")
if(ENGINE_SANITIZE OR ENGINE_FUZZ)
  set(ENGINE_INSTALLED_LINK_OPTIONS -fsanitize=address -fsanitize=undefined)
  foreach(Option IN LISTS ENGINE_INSTALLED_LINK_OPTIONS)
    set_property(TARGET engine_platform APPEND PROPERTY INTERFACE_LINK_OPTIONS
      "$<INSTALL_INTERFACE:${Option}>")
  endforeach()
endif()

install(TARGETS ${ENGINE_INSTALLED_LIBRARIES}
  EXPORT engineTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers keep their folders, so that "pixels/uqpixels.h" resolves under include/engine/. The
# window layer and the demo form stay out (their library is not installed), and so do the
# rasterizer's internal headers (the span rules, the span fill and its kernels' drivers).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ DESTINATION ${ENGINE_INSTALL_INCLUDEDIR}/platform
  FILES_MATCHING PATTERN "*.h" PATTERN "window.h" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/pixels/ DESTINATION ${ENGINE_INSTALL_INCLUDEDIR}/pixels
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine/ DESTINATION ${ENGINE_INSTALL_INCLUDEDIR}/engine
  FILES_MATCHING PATTERN "*.h" PATTERN "spanfill.h" EXCLUDE PATTERN "rasterparts.h" EXCLUDE PATTERN "spanrules.h" EXCLUDE
  PATTERN "spanquads.h" EXCLUDE PATTERN "spangroups.h" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/demo/demo.h DESTINATION ${ENGINE_INSTALL_INCLUDEDIR}/demo)
install(FILES ${PROJECT_SOURCE_DIR}/model/model.h DESTINATION ${ENGINE_INSTALL_INCLUDEDIR}/model)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/images/ DESTINATION ${ENGINE_INSTALL_INCLUDEDIR}/images
  FILES_MATCHING PATTERN "*.h")

# Programs.
foreach(Program engine-demo engine-render engine-bench make-textures make-model)
  if(TARGET ${Program})
    install(TARGETS ${Program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The demo's textures.
install(FILES ${PROJECT_SOURCE_DIR}/assets/wall.jpg ${PROJECT_SOURCE_DIR}/assets/height.jpg
  DESTINATION ${ENGINE_INSTALL_DATADIR})

# CMake package.
install(EXPORT engineTargets NAMESPACE engine:: DESTINATION ${ENGINE_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/engineConfig.cmake.in
  ${PROJECT_BINARY_DIR}/engineConfig.cmake
  INSTALL_DESTINATION ${ENGINE_INSTALL_CMAKEDIR}
  PATH_VARS ENGINE_INSTALL_INCLUDEDIR ENGINE_INSTALL_DATADIR)
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/engineConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/engineConfig.cmake ${PROJECT_BINARY_DIR}/engineConfigVersion.cmake
  DESTINATION ${ENGINE_INSTALL_CMAKEDIR})

# pkg-config file. Its paths are absolute, so it is written when the prefix is known: at
# install time, which may name another prefix than the configured one.
set(ENGINE_PC_LIBS "")
foreach(Library IN LISTS ENGINE_INSTALLED_LIBRARIES)
  string(APPEND ENGINE_PC_LIBS " -l${Library}")
endforeach()
string(APPEND ENGINE_PC_LIBS " -ljpeg -lpng -lz -lpthread")
foreach(Option IN LISTS ENGINE_INSTALLED_LINK_OPTIONS)
  string(APPEND ENGINE_PC_LIBS " ${Option}")
endforeach()
string(STRIP "${ENGINE_PC_LIBS}" ENGINE_PC_LIBS)
# Users of the headers must see the same extended type as the libraries.
set(ENGINE_PC_CFLAGS "")
if(ENGINE_SOFT_EXTENDED)
  set(ENGINE_PC_CFLAGS " -DENGINE_SOFT_EXTENDED")
endif()
install(CODE "
  set(ENGINE_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/engine.pc.in\")
  set(ENGINE_PC_OUTPUT \"${PROJECT_BINARY_DIR}/engine.pc\")
  set(ENGINE_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(ENGINE_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(ENGINE_PC_VERSION \"${PROJECT_VERSION}\")
  set(ENGINE_PC_LIBS \"${ENGINE_PC_LIBS}\")
  set(ENGINE_PC_CFLAGS \"${ENGINE_PC_CFLAGS}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/EnginePkgConfig.cmake\")
")
install(FILES ${PROJECT_BINARY_DIR}/engine.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
