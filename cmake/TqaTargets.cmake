# How the kit's libraries and programs are declared.
#
# tqa_add_library(<name> EXPORT_MACRO <MACRO> [DEPENDS [PUBLIC|PRIVATE|INTERFACE] <libs>...])
# The shared library lib<name>.so, built from every source under <name>/src. The sources
# are compiled once, into the object library <name>_obj, so that white-box tests and fuzz
# targets link the objects directly; the shared library is linked from those objects.
# DEPENDS is the one place the library's dependencies are declared: both targets get
# them, with the visibility keywords of target_link_libraries (PUBLIC when none is given:
# the usual dependency of one kit library on another, whose headers it includes).
#
# Export macros: everything is built with -fvisibility=hidden, and <MACRO> marks what the
# library exports. It is defined by a hand-written header capi/<name>_export.h as
# __attribute__((visibility("default"))); ELF needs no import side, so the same
# definition serves the library's build and its users, and no "building" define exists.
# The header lives in the sources, not the build tree, so that every header of the kit is
# complete without a configured build (tools, the C11 header test, programs that compile
# library sources into themselves); this function checks that it defines <MACRO>.
#
# Libraries go to <build>/lib with SONAME lib<name>.so.<TQA_SOVERSION> and the run path
# $ORIGIN, in the build tree as when installed, so that a library and the extension
# libraries beside it find their neighbours wherever the folder is copied.

# ABI versions: while the major version is 0, each minor version may break the ABI.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(TQA_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(TQA_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

set(TQA_LIBRARY_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TqaCheckLibrary.cmake)

function(tqa_add_library name)
  cmake_parse_arguments(ARG "" "EXPORT_MACRO" "DEPENDS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_EXPORT_MACRO)
    message(FATAL_ERROR "tqa_add_library(${name}): give EXPORT_MACRO <MACRO> [DEPENDS ...]")
  endif()
  set(export_header ${PROJECT_SOURCE_DIR}/capi/${name}_export.h)
  set(export_definition "#define ${ARG_EXPORT_MACRO} __attribute__((visibility(\"default\")))")
  if(EXISTS ${export_header})
    file(STRINGS ${export_header} defined REGEX "^#define ${ARG_EXPORT_MACRO} ")
  endif()
  if(NOT defined STREQUAL export_definition)
    message(FATAL_ERROR "tqa_add_library(${name}): capi/${name}_export.h must hold the line\n"
                        "  ${export_definition}")
  endif()

  set(depends ${ARG_DEPENDS})
  if(depends)
    list(GET depends 0 first)
    if(NOT first MATCHES "^(PUBLIC|PRIVATE|INTERFACE)$")
      list(PREPEND depends PUBLIC)
    endif()
  endif()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  add_library(${name}_obj OBJECT ${sources})
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
  foreach(target ${name}_obj ${name})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/capi)
    if(depends)
      target_link_libraries(${target} ${depends})
    endif()
  endforeach()
  target_include_directories(${name}_obj PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${TQA_SOVERSION}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
    INSTALL_RPATH "$ORIGIN"
    BUILD_WITH_INSTALL_RPATH ON)
  # A dependency missing from DEPENDS fails the link instead of the first load. Clang's
  # sanitizer runtimes live in the executable only, so their symbols stay open there.
  if(NOT (TQA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()

  if(TQA_BUILD_TESTS)
    add_test(NAME ${name}_library_layout
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}>
              -DSONAME=$<TARGET_SONAME_FILE_NAME:${name}> -P ${TQA_LIBRARY_CHECK_SCRIPT})
  endif()
endfunction()

# tqa_add_program(<name> <sources>... [DEPENDS <libs>...])
# A program of the kit in <build>/bin, finding the libraries in ../lib as when installed.
function(tqa_add_program name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    INSTALL_RPATH "$ORIGIN/../lib"
    BUILD_WITH_INSTALL_RPATH ON)
endfunction()
