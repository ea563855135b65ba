# Each folder's headers are seen only by the targets of that folder and those that link them:
# engine_headers(TARGET FOLDER) gives TARGET (and, for a library, whatever links it) an
# include folder of the build tree that holds FOLDER alone, as a link to the source folder, so
# that "FOLDER/name.h" is found there. An include of a folder that a target does not link (one
# up a floor) then fails to build.
function(engine_headers Target Folder)
  set(Root ${PROJECT_BINARY_DIR}/include/${Folder})
  if(NOT EXISTS ${Root}/${Folder})
    file(MAKE_DIRECTORY ${Root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${Folder} ${Root}/${Folder} SYMBOLIC)
  endif()
  get_target_property(Type ${Target} TYPE)
  if(Type STREQUAL "EXECUTABLE")
    target_include_directories(${Target} PRIVATE ${Root})
  else()
    target_include_directories(${Target} PUBLIC $<BUILD_INTERFACE:${Root}>)
  endif()
endfunction()
