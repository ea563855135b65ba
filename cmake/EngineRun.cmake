# engine_run_path(<variable> <target>): a path that runs <target>'s program on the build
# machine, for tests that start it from a script. In a native build that is the program
# itself; in a cross build it is a small shell script in <build>/run/ that starts the program
# through CMAKE_CROSSCOMPILING_EMULATOR with the arguments given.
function(engine_run_path Variable Target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${Variable} $<TARGET_FILE:${Target}> PARENT_SCOPE)
    return()
  endif()
  set(Script ${PROJECT_BINARY_DIR}/run/${Target})
  get_property(Done GLOBAL PROPERTY ENGINE_RUN_SCRIPT_${Target})
  if(NOT Done)
    set(Command "")
    foreach(Word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND Command "'${Word}' ")
    endforeach()
    file(GENERATE OUTPUT ${Script}
      CONTENT "#!/bin/sh\n# Runs ${Target} through the emulator.\nexec ${Command}'$<TARGET_FILE:${Target}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL PROPERTY ENGINE_RUN_SCRIPT_${Target} TRUE)
  endif()
  set(${Variable} ${Script} PARENT_SCOPE)
endfunction()
