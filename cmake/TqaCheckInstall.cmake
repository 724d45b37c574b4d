# Script mode, run as the test sdk_install: installs the build into the scratch folder and
# checks the kit there as a host meets it. The prefix holds the shipped libraries with
# their SONAME links and run paths, the public and flat headers, the CMake package and
# the example projects in EXAMPLES_DIR, nothing else; the package's targets name no
# private dependency and no path of the build, and only tqaui's names Qt. Hosts copied
# out of the tree are configured against the prefix alone, built with the build's
# compilers and sanitizers, and run without LD_LIBRARY_PATH: the host of tests/sdk/ once
# with every library and once with all but tqaui where Qt is hidden from CMake's search,
# and the host of the README's "Installing it for a host", as the README writes it, where
# Qt is hidden too, on the example recording SAMPLE; and the program of each task page of
# docs/, built from the lines of its section "Building it" as written. The scratch folder
# is emptied whatever the outcome.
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
# And the log functions that the example host's failure lines point to.
foreach(example CMakeLists.txt imagerfile_stats.c dotnet.sln ImagerFileStats FrameExport host_log.cpp)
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
  # UTF-8: file(STRINGS) otherwise ends a line at the first letter past ASCII of the path.
  file(STRINGS ${host_build}/CMakeCache.txt package_dir REGEX "^tqa_DIR:" ENCODING UTF-8)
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
# section_of(<text> <heading> <variable>): the text of the Markdown section "## <heading>"
# up to the next section of that level, or empty when there is none.
function(section_of text heading variable)
  set(${variable} "" PARENT_SCOPE)
  string(FIND "${text}" "\n## ${heading}\n" at)
  if(at EQUAL -1)
    return()
  endif()
  string(SUBSTRING "${text}" ${at} -1 section)
  string(REGEX REPLACE "^\n## [^\n]*\n" "" section "${section}")
  string(FIND "${section}" "\n## " next)
  if(NOT next EQUAL -1)
    string(SUBSTRING "${section}" 0 ${next} section)
  endif()
  set(${variable} "${section}" PARENT_SCOPE)
endfunction()

file(READ ${SOURCE_DIR}/README.md readme)
section_of("${readme}" "Installing it for a host" section)
if(NOT section)
  fail("README.md has no section \"Installing it for a host\"")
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

# The task pages' programs, built as their pages say. Every page that shows a program of
# docs/examples/ has a section "Building it" with the whole CMake project (a cmake block)
# and shell blocks of the lines that build it. Each shell block runs in a folder of its
# own holding the project as CMakeLists.txt and the files add_executable names, copied
# from docs/examples/, with the prefix in place of /opt/tqa, and must leave the program
# in build/ or beside the sources. A reader's compilers come from the environment: CC,
# CXX and, for the compiler lines, cc and g++ on the PATH, which here add the build's
# sanitizers (as CFLAGS, CXXFLAGS and LDFLAGS do for CMake) since the kit under test is
# built with them.
set(tools ${SCRATCH}/tools)
file(MAKE_DIRECTORY ${tools})
foreach(tool cc:${C_COMPILER} g++:${CXX_COMPILER})
  string(REPLACE ":" ";" tool "${tool}")
  list(GET tool 0 tool_name)
  list(GET tool 1 tool_path)
  file(WRITE ${tools}/${tool_name} "#!/bin/sh\nexec ${LAUNCHER} ${tool_path} ${flags} \"$@\"\n")
  file(CHMOD ${tools}/${tool_name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
set(page_environment "PATH=${tools}:$ENV{PATH}" "CC=${C_COMPILER}" "CXX=${CXX_COMPILER}" "CFLAGS=${flags}"
  "CXXFLAGS=${flags}" "LDFLAGS=${flags}" "CMAKE_GENERATOR=${GENERATOR}")
if(LAUNCHER)
  list(APPEND page_environment "CMAKE_C_COMPILER_LAUNCHER=${LAUNCHER}" "CMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}")
endif()
file(GLOB pages ${SOURCE_DIR}/docs/*.md)
set(pages_built 0)
foreach(page IN LISTS pages)
  get_filename_component(page_name ${page} NAME)
  file(READ ${page} text)
  section_of("${text}" "Building it" section)
  string(FIND "${text}" "<!-- file: docs/examples/" shows_file)
  string(FIND "${text}" "int main(" shows_main)
  set(shows_program OFF)
  if(NOT shows_file EQUAL -1 AND NOT shows_main EQUAL -1)
    set(shows_program ON)
  endif()
  if(NOT section)
    if(shows_program)
      fail("docs/${page_name} shows a program but has no section \"Building it\"")
    endif()
    continue()
  endif()
  string(REGEX MATCH "```cmake\n(cmake_minimum_required[^`]*)```" ignored "${section}")
  set(page_project "${CMAKE_MATCH_1}")
  string(REGEX MATCH "add_executable\\(([A-Za-z0-9_]+) ([^)]*)\\)" ignored "${page_project}")
  set(page_program "${CMAKE_MATCH_1}")
  string(REPLACE " " ";" page_sources "${CMAKE_MATCH_2}")
  string(REGEX MATCHALL "```sh\n[^`]*```" page_blocks "${section}")
  if(NOT page_project OR NOT page_program OR NOT page_blocks)
    fail("docs/${page_name}, \"Building it\": no CMake project with its program, or no lines that build it")
  endif()
  list(FIND LIBRARIES tqaui has_tqaui)
  if(page_project MATCHES "COMPONENTS[^)]*tqaui" AND has_tqaui EQUAL -1)
    continue()
  endif()
  set(block_index 0)
  foreach(block IN LISTS page_blocks)
    math(EXPR block_index "${block_index} + 1")
    set(folder ${SCRATCH}/page-${page_name}-${block_index})
    file(WRITE ${folder}/CMakeLists.txt "${page_project}")
    foreach(source IN LISTS page_sources)
      if(NOT EXISTS ${SOURCE_DIR}/docs/examples/${source})
        fail("docs/${page_name}: the project builds ${source}, which docs/examples/ does not hold")
      endif()
      file(COPY ${SOURCE_DIR}/docs/examples/${source} DESTINATION ${folder})
    endforeach()
    string(REGEX REPLACE "^```sh\n([^`]*)```$" "\\1" lines "${block}")
    # Quoted for the shell, which would split a prefix with a space.
    string(REPLACE "/opt/tqa" "'${prefix}'" lines "${lines}")
    string(REPLACE "\n" ";" lines "${lines}")
    foreach(line IN LISTS lines)
      if(line)
        run("docs/${page_name}: ${line}" ${CMAKE_COMMAND} -E env ${page_environment} sh -c "cd '${folder}' && ${line}")
      endif()
    endforeach()
    if(EXISTS ${folder}/build/CMakeCache.txt)
      file(STRINGS ${folder}/build/CMakeCache.txt package_dir REGEX "^tqa_DIR:" ENCODING UTF-8)
      if(NOT package_dir STREQUAL "tqa_DIR:PATH=${prefix}/lib/cmake/tqa")
        fail("docs/${page_name}: the project found the package elsewhere: ${package_dir}")
      endif()
    endif()
    if(NOT EXISTS ${folder}/build/${page_program} AND NOT EXISTS ${folder}/${page_program})
      fail("docs/${page_name}: the lines of block ${block_index} of \"Building it\" left no program ${page_program}")
    endif()
    math(EXPR pages_built "${pages_built} + 1")
  endforeach()
endforeach()
if(pages_built LESS 10)
  fail("only ${pages_built} of the task pages' build blocks were built")
endif()

file(REMOVE_RECURSE ${SCRATCH})
