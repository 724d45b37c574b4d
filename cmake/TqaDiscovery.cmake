# tqa_discover_programs(<library> <kind> NAME <pattern> ADD <function>)
# The one discovery loop of tests, benchmarks and fuzz targets: every
# <dir>/<library>/<area>_<kind>.cpp of the calling directory becomes a program named by
# <pattern>, in which <area> is replaced (tqa_<area>_test, bench_<area>, fuzz_<area>).
# <function>(<program> <library> <area> <source>) creates the program; then the optional
# hook <library>/<area>_<kind>.cmake beside the source adds what that program needs.
#
# A hook sees name (the program), src (its source), library and area, and runs in a
# scope of its own: nothing it sets reaches the next hook. What hooks share is a
# function or a target, never a variable.
function(tqa_discover_programs library kind)
  cmake_parse_arguments(ARG "" "NAME;ADD" "" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_NAME MATCHES "<area>" OR NOT ARG_ADD)
    message(FATAL_ERROR "tqa_discover_programs(${library} ${kind}): give NAME <pattern with <area>> ADD <function>")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${library}/*_${kind}.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_${kind}$" "" area ${stem})
    string(REPLACE "<area>" "${area}" name "${ARG_NAME}")
    cmake_language(CALL ${ARG_ADD} ${name} ${library} ${area} ${src})
    set(hook ${CMAKE_CURRENT_SOURCE_DIR}/${library}/${stem}.cmake)
    if(EXISTS ${hook})
      _tqa_run_hook(${hook})
    endif()
  endforeach()
endfunction()

# The function call gives the hook its own variable scope.
function(_tqa_run_hook hook)
  include(${hook})
endfunction()
