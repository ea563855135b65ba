# Writes engine.pc for the prefix being installed to; run by the install step, which sets
# CMAKE_INSTALL_PREFIX and the ENGINE_PC_* variables.
set(ENGINE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(Kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${ENGINE_PC_${Kind}}")
    set(ENGINE_PC_${Kind}_ABSOLUTE "${ENGINE_PC_${Kind}}")
  else()
    set(ENGINE_PC_${Kind}_ABSOLUTE "\${prefix}/${ENGINE_PC_${Kind}}")
  endif()
endforeach()
configure_file("${ENGINE_PC_TEMPLATE}" "${ENGINE_PC_OUTPUT}" @ONLY)
