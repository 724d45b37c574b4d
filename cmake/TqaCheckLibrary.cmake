# Script mode, run as the test <library>_library_layout: checks with binutils' readelf that
# a shared library of the kit carries the SONAME its users record and the run path that
# lets it find its neighbours in its own folder, and that it needs no text relocations.
#   cmake -DLIBRARY=<file> -DSONAME=<expected soname> -P TqaCheckLibrary.cmake
execute_process(COMMAND readelf --dynamic --wide ${LIBRARY}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
set(failed "")
string(REGEX MATCH "\\(SONAME\\)[^\n]*\\[([^]\n]*)\\]" ignored "${dynamic}")
if(NOT CMAKE_MATCH_1 STREQUAL SONAME)
  string(APPEND failed "  SONAME is '${CMAKE_MATCH_1}', expected '${SONAME}'\n")
endif()
string(REGEX MATCH "\\((RPATH|RUNPATH)\\)[^\n]*\\[([^]\n]*)\\]" ignored "${dynamic}")
if(NOT CMAKE_MATCH_1 STREQUAL "RUNPATH" OR NOT CMAKE_MATCH_2 STREQUAL "$ORIGIN")
  string(APPEND failed "  run path is ${CMAKE_MATCH_1} '${CMAKE_MATCH_2}', expected RUNPATH '$ORIGIN'\n")
endif()
if(dynamic MATCHES "\\(TEXTREL\\)")
  string(APPEND failed "  has text relocations\n")
endif()
if(failed)
  message(FATAL_ERROR "${LIBRARY}:\n${failed}")
endif()
