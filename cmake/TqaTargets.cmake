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
#
# Every library declared here ships: `cmake --install` puts it into <prefix>/lib, its
# public headers (<name>/include) and its flat headers (capi/<name>.h, capi/<name>_*.h)
# into <prefix>/include, and adds it to the one CMake package of the kit as the imported
# target tqa::<name>, in a targets file of its own (tqa_install_package writes the
# package once all are declared), so that a host loads only the libraries it names.
# The imported target carries the include folder, C++20 and its PUBLIC dependencies
# only: what a library links PRIVATE stays inside the shared object. PUBLIC dependencies
# may be kit libraries declared before it, or Qt 6 modules (Qt6::<module>), which the
# package finds for the libraries that name them and for no other; anything else public
# would have to be found again by the package, so it stops the configuration here.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where the example projects are installed, relative to the prefix: data of the kit, not
# programs or libraries. The generator vexlo is built knowing it, so that it finds the kit
# (the prefix) from the example folder it is given.
set(TQA_EXAMPLES_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tqa/examples)

# ABI versions: while the major version is 0, each minor version may break the ABI.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(TQA_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(TQA_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

set(TQA_LIBRARY_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TqaCheckLibrary.cmake)

# tqa_precompile_common_headers(<target> [<dependencies>...]): the standard headers that
# nearly every source of the kit includes, and fmt where <dependencies> name it, parsed
# once for <target> in a build of the Debug type (the sanitized ones): an eighth of its
# sources' compile. Not in optimised builds: g++ 12 keeps its reports of its own headers'
# code quiet, but not where that code comes from a precompiled header, and at -O2 and
# above it reports the standard strings' inlined copies as writes out of bounds. GCC takes
# a precompiled header only where a source is compiled with the options it was made with,
# so a source given options of its own must skip it (SKIP_PRECOMPILE_HEADERS). ccache
# cannot cache a compile that uses one, and with ccache the cache saves more.
function(tqa_precompile_common_headers target)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    return()
  endif()
  set(headers <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional>
    <limits> <map> <memory> <mutex> <optional> <string> <string_view> <utility> <vector>)
  if("fmt::fmt" IN_LIST ARGN)
    list(APPEND headers <fmt/format.h>)
  endif()
  # For the C++ sources alone ($<ANGLE-R> keeps a header's closing bracket from ending
  # the expression).
  list(TRANSFORM headers REPLACE "^<(.*)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
  target_precompile_headers(${target} PRIVATE ${headers})
  set_property(TARGET ${target} PROPERTY TQA_COMMON_PCH ON)
endfunction()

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
  # The kernels are templates instantiated over every pixel-type pair: most of a
  # sanitized build's compile, and at -O1 they take half again the time of -O0. Where a
  # build asks (the ci preset), they are compiled at a level of its own; the tests of the
  # vector kernels compile them once more as they ship (-O3).
  if(TQA_KERNEL_OPTIMIZE)
    set(kernel_sources "")
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR}/src ${source})
      if(relative MATCHES "(^|/)kernels(/|_[^/]*$)")
        list(APPEND kernel_sources ${source})
      endif()
    endforeach()
    # A level of their own does not match the library's precompiled header.
    set_source_files_properties(${kernel_sources} PROPERTIES COMPILE_OPTIONS "${TQA_KERNEL_OPTIMIZE}"
      SKIP_PRECOMPILE_HEADERS ON)
  endif()
  tqa_precompile_common_headers(${name}_obj ${depends})
  # A sanitized build's library sources spend most of their compile on the headers and
  # templates they share: compiled eight to a unit (TQA_UNITY_BATCH, the ci preset) they
  # take three fifths of the time. Optimised builds, the shipped ones, keep a unit a source. The
  # kernels have options of their own and so stay units of their own. GCC warns of a
  # member whose type is in an unnamed namespace unless the class is in the file compiled,
  # which a source is no longer in such a unit.
  if(TQA_UNITY_BATCH)
    set_target_properties(${name}_obj PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TQA_UNITY_BATCH})
    target_compile_options(${name}_obj PRIVATE -Wno-subobject-linkage)
    # The sources that register formats and steps while the library loads keep units of
    # their own, so that the order in which its statics start is the shipped build's.
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR}/src ${source})
      if(relative MATCHES "^startup/")
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name}_obj
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/capi
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  # The source folders only in the build tree; install(TARGETS ... INCLUDES) adds the
  # installed one to the exported target.
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/capi>)
  # The public headers need C++20, also in a host that asks for less.
  target_compile_features(${name}_obj PUBLIC cxx_std_20)
  target_compile_features(${name} PUBLIC cxx_std_20)
  if(depends)
    target_link_libraries(${name}_obj ${depends})
  endif()
  # The shared library compiles nothing itself: its PRIVATE dependencies are needed only
  # to link it. They go through an interface target, so that the exported package does
  # not list a private shared dependency (fmt) for its hosts to resolve.
  set(interface_depends "")
  set(private_depends "")
  set(keyword PUBLIC)
  foreach(item IN LISTS depends)
    if(item MATCHES "^(PUBLIC|PRIVATE|INTERFACE)$")
      set(keyword ${item})
    elseif(keyword STREQUAL "PRIVATE")
      list(APPEND private_depends ${item})
    else()
      list(APPEND interface_depends ${keyword} ${item})
    endif()
  endforeach()
  if(interface_depends)
    target_link_libraries(${name} ${interface_depends})
  endif()
  # What the package must provide before it loads tqa::<name>: the kit libraries it
  # needs, with theirs (declared earlier, so each list is complete), and the Qt modules.
  get_property(declared GLOBAL PROPERTY TQA_INSTALLED_LIBRARIES)
  set(kit_depends "")
  set(qt_modules "")
  foreach(item IN LISTS interface_depends)
    if(item MATCHES "^(PUBLIC|INTERFACE)$")
      continue()
    elseif(item IN_LIST declared)
      get_property(indirect GLOBAL PROPERTY TQA_KIT_DEPENDS_${item})
      list(APPEND kit_depends ${indirect} ${item})
    elseif(item MATCHES "^Qt6::([A-Za-z0-9]+)$")
      list(APPEND qt_modules ${CMAKE_MATCH_1})
    else()
      message(FATAL_ERROR "tqa_add_library(${name}): the public dependency ${item} is neither a kit library "
                          "declared before it nor a Qt 6 module, so the installed package could not provide it")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES kit_depends)
  set_property(GLOBAL PROPERTY TQA_KIT_DEPENDS_${name} ${kit_depends})
  set_property(GLOBAL PROPERTY TQA_QT_MODULES_${name} ${qt_modules})
  if(private_depends)
    add_library(${name}_private_links INTERFACE)
    target_link_libraries(${name}_private_links INTERFACE ${private_depends})
    target_link_libraries(${name} PRIVATE ${name}_private_links)
  endif()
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

  install(TARGETS ${name} EXPORT tqa_${name}_targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  file(GLOB capi_headers CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/capi/${name}.h ${PROJECT_SOURCE_DIR}/capi/${name}_*.h)
  install(FILES ${capi_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set_property(GLOBAL APPEND PROPERTY TQA_INSTALLED_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY TQA_INSTALLED_CAPI_HEADERS ${capi_headers})

  if(TQA_BUILD_TESTS)
    add_test(NAME ${name}_library_layout
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}>
              -DSONAME=$<TARGET_SONAME_FILE_NAME:${name}> -P ${TQA_LIBRARY_CHECK_SCRIPT})
  endif()
endfunction()

# tqa_install_package(): after the last tqa_add_library, the CMake package of the kit in
# <prefix>/lib/cmake/tqa: find_package(tqa CONFIG [COMPONENTS <library>...]) gives the
# imported target tqa::<library> of each library named (of every shipped one when none
# is), with the kit libraries they need; a Qt 6 module is looked for only when a library
# loaded names it. Each library's targets are a file of their own,
# tqa-<library>-targets.cmake. Versions are compatible as the libraries' ABI is
# (TQA_SOVERSION): the same minor version while the major one is 0.
function(tqa_install_package)
  # A flat header that no library claims would be missing from the installed kit.
  get_property(claimed GLOBAL PROPERTY TQA_INSTALLED_CAPI_HEADERS)
  file(GLOB all_capi_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/capi/*.h)
  list(REMOVE_ITEM all_capi_headers ${claimed})
  if(all_capi_headers)
    message(FATAL_ERROR "capi headers named after no library (capi/<library>_<name>.h): ${all_capi_headers}")
  endif()

  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tqa)
  get_property(TQA_PACKAGE_LIBRARIES GLOBAL PROPERTY TQA_INSTALLED_LIBRARIES)
  set(TQA_PACKAGE_DEPENDENCIES "")
  foreach(library IN LISTS TQA_PACKAGE_LIBRARIES)
    get_property(kit_depends GLOBAL PROPERTY TQA_KIT_DEPENDS_${library})
    get_property(qt_modules GLOBAL PROPERTY TQA_QT_MODULES_${library})
    string(APPEND TQA_PACKAGE_DEPENDENCIES
      "set(_tqa_kit_depends_${library} \"${kit_depends}\")\n"
      "set(_tqa_qt_modules_${library} \"${qt_modules}\")\n")
    install(EXPORT tqa_${library}_targets NAMESPACE tqa:: FILE tqa-${library}-targets.cmake
      DESTINATION ${package_dir})
  endforeach()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tqaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/tqaConfig.cmake INSTALL_DESTINATION ${package_dir})
  if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(compatibility SameMinorVersion)
  else()
    set(compatibility SameMajorVersion)
  endif()
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/tqaConfigVersion.cmake
    COMPATIBILITY ${compatibility})
  install(FILES ${PROJECT_BINARY_DIR}/package/tqaConfig.cmake
    ${PROJECT_BINARY_DIR}/package/tqaConfigVersion.cmake DESTINATION ${package_dir})
endfunction()

# tqa_add_program(<name> <sources>... [DEPENDS <libs>...])
# A program of the kit in <build>/bin, finding the libraries in ../lib as when installed;
# it ships, into <prefix>/bin.
function(tqa_add_program name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    INSTALL_RPATH "$ORIGIN/../lib"
    BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY TQA_INSTALLED_PROGRAMS ${name})
endfunction()
