# Script mode, run as the test sdk_install: installs the build into the scratch folder and
# checks the kit there as a host meets it. The prefix holds the shipped libraries with
# their SONAME links and run paths, the public and flat headers, the CMake package and
# the example projects in EXAMPLES_DIR, nothing else; the package's targets name no
# private dependency and no path of the build, and only tqaui's names Qt. Hosts copied
# out of the tree are configured against the prefix alone, built with the build's
# compilers and sanitizers, and run without LD_LIBRARY_PATH: the host of tests/sdk/ once
# with every library and once with all but tqaui where Qt is hidden from CMake's search,
# and the host of the README's "Installing it for a host", as the README writes it, where
# Qt is hidden too, on the example recording SAMPLE. The scratch folder is emptied
# whatever the outcome.
#   cmake -DBUILD_DIR= -DSOURCE_DIR= -DHOST_DIR= -DSCRATCH= -DLIBRARIES=<a|b> [-DPROGRAMS=<a|b>] -DSOVERSION=
#         -DEXAMPLES_DIR=<below the prefix> -DSAMPLE=<sample.qms> -DGENERATOR= -DMAKE_PROGRAM=
#         -DC_COMPILER= -DCXX_COMPILER= [-DSANITIZE=] [-DLAUNCHER=] -P TqaCheckInstall.cmake
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
set(prefix ${SCRATCH}/prefix)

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
     AND NOT file MATCHES "^lib/cmake/tqa/tqa(Config|ConfigVersion)\\.cmake$"
     AND NOT file MATCHES "^lib/cmake/tqa/tqa-(${library_names})-targets(-[a-z]+)?\\.cmake$")
    string(APPEND problems "  unexpected file ${file}\n")
  endif()
endforeach()
foreach(library IN LISTS LIBRARIES)
  if(NOT EXISTS ${prefix}/lib/cmake/tqa/tqa-${library}-targets.cmake)
    string(APPEND problems "  lib/cmake/tqa/tqa-${library}-targets.cmake is missing\n")
  endif()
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

# The package: kit targets only in the link interfaces (and Qt's in tqaui's, which the
# package finds for it alone), no private shared dependency for the host to resolve, and no path into the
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
      if(NOT item MATCHES "^tqa::[a-z]+$" AND NOT (file MATCHES "/tqa-tqaui-targets\\.cmake$"
                                                   AND item MATCHES "^Qt6::(Core|Gui|Quick)$"))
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

# host(<name> <source folder> <libraries> <configure options>...): the host copied from the
# folder, configured against the prefix alone with the libraries it must find (as
# TQA_EXPECTED_LIBRARIES), built, compiled with no folder of the source tree. Leaves its
# build folder in host_build.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE} -fno-sanitize-recover=all")
endif()
function(host name source libraries)
  set(host_source ${SCRATCH}/${name})
  set(host_build ${SCRATCH}/${name}-build)
  set(host_build ${host_build} PARENT_SCOPE)
  file(COPY ${source}/ DESTINATION ${host_source})
  # A list does not survive a command line: the host gets it from an initial cache.
  file(WRITE ${SCRATCH}/${name}.cmake "set(TQA_EXPECTED_LIBRARIES \"${libraries}\" CACHE STRING \"\")\n")
  set(configure ${CMAKE_COMMAND} -S ${host_source} -B ${host_build} -G ${GENERATOR} -C ${SCRATCH}/${name}.cmake
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_C_FLAGS=${flags} -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${ARGN})
  if(LAUNCHER)
    list(APPEND configure -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
  endif()
  run("configuring the host ${name}" ${configure})
  file(STRINGS ${host_build}/CMakeCache.txt package_dir REGEX "^tqa_DIR:")
  if(NOT package_dir STREQUAL "tqa_DIR:PATH=${prefix}/lib/cmake/tqa")
    fail("the host ${name} found the package elsewhere: ${package_dir}")
  endif()
  run("building the host ${name}" ${CMAKE_COMMAND} --build ${host_build})
  file(READ ${host_build}/compile_commands.json commands)
  string(REPLACE "${SCRATCH}" "" commands "${commands}")
  string(FIND "${commands}" "${SOURCE_DIR}" at_source)
  if(NOT at_source EQUAL -1)
    fail("the host ${name} was compiled with a folder of the source tree:\n${commands}")
  endif()
endfunction()

# check_host_run(<name> <libraries>): the output of the host of tests/sdk/ names the
# prefix's file of each library and ends well.
function(check_host_run name libraries)
  foreach(library IN LISTS libraries)
    string(REGEX MATCH "(^|\n)${library}: ([^\n]*)" ignored "${run_output}")
    if(NOT CMAKE_MATCH_2 STREQUAL "${prefix}/lib/lib${library}.so.${SOVERSION}")
      fail("the host ${name} loaded ${library} from '${CMAKE_MATCH_2}':\n${run_output}")
    endif()
  endforeach()
  if(NOT run_output MATCHES "(^|\n)host ok\n")
    fail("the host ${name} did not finish:\n${run_output}")
  endif()
endfunction()

unset(ENV{LD_LIBRARY_PATH})

# Every library, Qt found for tqaui.
host(sdk ${HOST_DIR} "${LIBRARIES}")
run("running the host sdk" ${host_build}/sdk_host)
check_host_run(sdk "${LIBRARIES}")

# All but tqaui, on what looks to CMake like a machine without Qt.
set(without_qt ${LIBRARIES})
list(REMOVE_ITEM without_qt tqaui)
host(sdk-without-qt ${HOST_DIR} "${without_qt}" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=TRUE)
run("running the host sdk-without-qt" ${host_build}/sdk_host)
check_host_run(sdk-without-qt "${without_qt}")

# The README's host: its CMake project and its C source, the code blocks of the section
# "Installing it for a host", and what the README says it prints for the sample.
file(READ ${SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "\n## Installing it for a host\n" at)
if(at EQUAL -1)
  fail("README.md has no section \"Installing it for a host\"")
endif()
string(SUBSTRING "${readme}" ${at} -1 section)
string(REGEX REPLACE "^\n## [^\n]*\n" "" section "${section}")
string(FIND "${section}" "\n## " next)
if(NOT next EQUAL -1)
  string(SUBSTRING "${section}" 0 ${next} section)
endif()
string(REGEX MATCH "```cmake\n(cmake_minimum_required[^`]*)```" ignored "${section}")
set(readme_project "${CMAKE_MATCH_1}")
string(REGEX MATCH "```c\n([^`]*)```" ignored "${section}")
set(readme_source "${CMAKE_MATCH_1}")
string(REGEX MATCH "add_executable\\(([A-Za-z0-9_]+) ([A-Za-z0-9_]+\\.c)\\)" ignored "${readme_project}")
set(readme_program "${CMAKE_MATCH_1}")
set(readme_file "${CMAKE_MATCH_2}")
string(REGEX MATCH "it prints `([^`]*)` for[ \n]+`sample\\.qms`" ignored "${section}")
set(readme_prints "${CMAKE_MATCH_1}")
if(NOT readme_project OR NOT readme_source OR NOT readme_file OR NOT readme_prints)
  fail("README.md, \"Installing it for a host\": no CMake project, C source or printed line found")
endif()
file(WRITE ${SCRATCH}/readme-source/CMakeLists.txt "${readme_project}")
file(WRITE ${SCRATCH}/readme-source/${readme_file} "${readme_source}")
host(readme ${SCRATCH}/readme-source "" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=TRUE)
run("running the README's host" ${host_build}/${readme_program} ${SAMPLE})
if(NOT run_output STREQUAL "${readme_prints}\n")
  fail("the README's host printed '${run_output}' where the README says '${readme_prints}'")
endif()

file(REMOVE_RECURSE ${SCRATCH})
