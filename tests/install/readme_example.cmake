# The README's library example, the fenced cpp block of its section "## Using it as a library",
# is exactly consumer/main.cpp, the program the install test builds and runs.
#
#   cmake -DREADME=.../README.md -DEXAMPLE=.../consumer/main.cpp -DWORK=... -P readme_example.cmake
cmake_minimum_required(VERSION 3.20)

set(Heading "## Using it as a library")
if(NOT EXISTS ${README})
  message(FATAL_ERROR "${README} does not exist; its section '${Heading}' must show ${EXAMPLE}")
endif()
file(READ ${README} Text)
string(FIND "\n${Text}" "\n${Heading}\n" At)
if(At EQUAL -1)
  message(FATAL_ERROR "${README} has no section '${Heading}'; it must show ${EXAMPLE} in a ```cpp block")
endif()
string(SUBSTRING "${Text}" ${At} -1 Section)
# The first such block after the heading, before the next section of the same level.
string(LENGTH "${Heading}\n" Skip)
string(SUBSTRING "${Section}" ${Skip} -1 Rest)
string(FIND "\n${Rest}" "\n## " Next)
if(NOT Next EQUAL -1)
  string(SUBSTRING "${Rest}" 0 ${Next} Rest)
endif()
string(FIND "\n${Rest}" "\n```cpp\n" Open)
if(Open EQUAL -1)
  message(FATAL_ERROR "${README}, section '${Heading}': no ```cpp block")
endif()
math(EXPR Open "${Open} + 7")
string(SUBSTRING "${Rest}" ${Open} -1 Block)
string(FIND "${Block}" "\n```" Close)
if(Close EQUAL -1)
  message(FATAL_ERROR "${README}, section '${Heading}': the ```cpp block is not closed")
endif()
math(EXPR Close "${Close} + 1")
string(SUBSTRING "${Block}" 0 ${Close} Block)

file(READ ${EXAMPLE} Example)
if(NOT Block STREQUAL Example)
  file(MAKE_DIRECTORY ${WORK})
  file(WRITE ${WORK}/readme-example.cpp "${Block}")
  execute_process(COMMAND diff -u ${EXAMPLE} ${WORK}/readme-example.cpp)
  message(FATAL_ERROR "the ```cpp block of '${Heading}' in ${README} differs from ${EXAMPLE} "
    "(diff above); paste the file into the README, or change both")
endif()
