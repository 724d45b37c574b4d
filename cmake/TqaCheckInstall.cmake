# Script mode, run as the test sdk_install: installs the build into the scratch folder and
# checks the kit there as a host meets it. The prefix holds the shipped libraries with
# their SONAME links and run paths, the public and flat headers, the CMake package and
# the example projects in EXAMPLES_DIR, nothing else; the package's targets name no
# private dependency and no path of the build; the host of tests/sdk/, copied out of the
# tree, is configured against the prefix alone, built with the build's compilers and
# sanitizers, and run without LD_LIBRARY_PATH. The scratch folder is emptied whatever the
# outcome.
#   cmake -DBUILD_DIR= -DSOURCE_DIR= -DHOST_DIR= -DSCRATCH= -DLIBRARIES=<a|b> [-DPROGRAMS=<a|b>] -DSOVERSION=
#         -DEXAMPLES_DIR=<below the prefix> -DGENERATOR= -DMAKE_PROGRAM= -DC_COMPILER= -DCXX_COMPILER=
#         [-DSANITIZE=] [-DLAUNCHER=] -P TqaCheckInstall.cmake
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
set(prefix ${SCRATCH}/prefix)
set(host_source ${SCRATCH}/host)
set(host_build ${SCRATCH}/build)

function(fail message)
  file(REMOVE_RECURSE ${SCRATCH})
  message(FATAL_ERROR "${message}")
endfunction()

# run(<step> <command>...): the command's output when it succeeds, else the test fails with it.
macro(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE run_rc OUTPUT_VARIABLE run_output ERROR_VARIABLE run_output)
  if(NOT run_rc EQUAL 0)
    fail("${step} failed (${run_rc}):\n${run_output}")
  endif()
endmacro()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
unset(ENV{DESTDIR})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The prefix's layout: programs, libraries and their links, the package, headers and the
# example projects only.
set(problems "")
file(GLOB_RECURSE installed RELATIVE ${prefix} LIST_DIRECTORIES false ${prefix}/*)
string(REPLACE ";" "|" library_names "${LIBRARIES}")
string(REPLACE "." "\\." soversion_pattern "${SOVERSION}")
string(REPLACE "." "\\." examples_pattern "${EXAMPLES_DIR}")
foreach(file IN LISTS installed)
  if(file MATCHES "^bin/(.*)$")
    list(FIND PROGRAMS "${CMAKE_MATCH_1}" program)
    if(program EQUAL -1)
      string(APPEND problems "  unexpected program ${file}\n")
    endif()
  elseif(NOT file MATCHES "^include/" AND NOT file MATCHES "^${examples_pattern}/"
     AND NOT file MATCHES "^lib/lib(${library_names})\\.so(\\.${soversion_pattern}(\\.[0-9]+)*)?$"
     AND NOT file MATCHES "^lib/cmake/tqa/tqa(Config|ConfigVersion|Targets|Targets-[a-z]+)\\.cmake$")
    string(APPEND problems "  unexpected file ${file}\n")
  endif()
endforeach()
foreach(library IN LISTS LIBRARIES)
  foreach(link lib${library}.so lib${library}.so.${SOVERSION})
    if(NOT IS_SYMLINK ${prefix}/lib/${link})
      string(APPEND problems "  lib/${link} is not a link\n")
    endif()
  endforeach()
  if(NOT IS_DIRECTORY ${prefix}/include/${library})
    string(APPEND problems "  include/${library}/ is missing\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DLIBRARY=${prefix}/lib/lib${library}.so
                          -DSONAME=lib${library}.so.${SOVERSION} -P ${CMAKE_CURRENT_LIST_DIR}/TqaCheckLibrary.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    string(APPEND problems "${output}")
  endif()
endforeach()
# What vexlo copies: the CMake host with its source, and the solution with its projects.
foreach(example CMakeLists.txt imagerfile_stats.c dotnet.sln ImagerFileStats FrameExport)
  if(NOT EXISTS ${prefix}/${EXAMPLES_DIR}/${example})
    string(APPEND problems "  ${EXAMPLES_DIR}/${example} is missing\n")
  endif()
endforeach()
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS ${prefix}/bin/${program})
    string(APPEND problems "  bin/${program} is missing\n")
  endif()
endforeach()
file(GLOB capi RELATIVE ${SOURCE_DIR}/capi ${SOURCE_DIR}/capi/*.h)
file(GLOB flat RELATIVE ${prefix}/include ${prefix}/include/*.h)
if(NOT capi STREQUAL flat)
  string(APPEND problems "  flat headers installed: ${flat}\n  in capi/: ${capi}\n")
endif()

# The package: kit targets only in the link interfaces (and Qt's, which the package finds
# for tqaui), no private shared dependency for the host to resolve, and no path into the
# source or build tree.
file(GLOB package_files ${prefix}/lib/cmake/tqa/*.cmake)
foreach(file IN LISTS package_files)
  file(READ ${file} text)
  # Each property value is a list: its separators kept apart from those of the matches.
  string(REPLACE ";" "|" unlisted "${text}")
  string(REGEX MATCHALL "INTERFACE_LINK_LIBRARIES \"[^\"]*\"" links "${unlisted}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^INTERFACE_LINK_LIBRARIES \"(.*)\"$" "\\1" items "${link}")
    string(REPLACE "|" ";" items "${items}")
    foreach(item IN LISTS items)
      if(NOT item MATCHES "^tqa::[a-z]+$" AND NOT item MATCHES "^Qt6::(Core|Gui|Quick)$")
        string(APPEND problems "  ${file}: the link interface names ${item}\n")
      endif()
    endforeach()
  endforeach()
  if(text MATCHES "IMPORTED_LINK_DEPENDENT_LIBRARIES")
    string(APPEND problems "  ${file} lists private shared dependencies\n")
  endif()
  string(FIND "${text}" "${SOURCE_DIR}" at_source)
  string(FIND "${text}" "${BUILD_DIR}" at_build)
  if(NOT at_source EQUAL -1 OR NOT at_build EQUAL -1)
    string(APPEND problems "  ${file} names a path of the build\n")
  endif()
endforeach()
if(problems)
  fail("the installed kit in ${prefix}:\n${problems}")
endif()

# The host, outside the tree, with the build's compilers and sanitizers.
file(COPY ${HOST_DIR}/ DESTINATION ${host_source})
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE} -fno-sanitize-recover=all")
endif()
# A list does not survive a command line: the host gets it from an initial cache.
file(WRITE ${SCRATCH}/expected.cmake "set(TQA_EXPECTED_LIBRARIES \"${LIBRARIES}\" CACHE STRING \"\")\n")
set(configure ${CMAKE_COMMAND} -S ${host_source} -B ${host_build} -G ${GENERATOR} -C ${SCRATCH}/expected.cmake
  -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_C_FLAGS=${flags} -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
if(LAUNCHER)
  list(APPEND configure -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
run("configuring the host" ${configure})
file(STRINGS ${host_build}/CMakeCache.txt package_dir REGEX "^tqa_DIR:")
if(NOT package_dir STREQUAL "tqa_DIR:PATH=${prefix}/lib/cmake/tqa")
  fail("the host found the package elsewhere: ${package_dir}")
endif()
run("building the host" ${CMAKE_COMMAND} --build ${host_build})
file(READ ${host_build}/compile_commands.json commands)
string(REPLACE "${SCRATCH}" "" commands "${commands}")
string(FIND "${commands}" "${SOURCE_DIR}" at_source)
if(NOT at_source EQUAL -1)
  fail("the host was compiled with a folder of the source tree:\n${commands}")
endif()

unset(ENV{LD_LIBRARY_PATH})
run("running the host" ${host_build}/sdk_host)
foreach(library tqa tqareduce tqafile tqaui)
  string(REGEX MATCH "(^|\n)${library}: ([^\n]*)" ignored "${run_output}")
  if(NOT CMAKE_MATCH_2 STREQUAL "${prefix}/lib/lib${library}.so.${SOVERSION}")
    fail("the host loaded ${library} from '${CMAKE_MATCH_2}':\n${run_output}")
  endif()
endforeach()
if(NOT run_output MATCHES "(^|\n)host ok\n")
  fail("the host did not finish:\n${run_output}")
endif()

file(REMOVE_RECURSE ${SCRATCH})
