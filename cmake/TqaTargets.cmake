# tqa_add_library(<name> EXPORT_MACRO <MACRO>)
# A shared library built from every source under <name>/src, compiled once into an
# object library so that white-box tests can link the objects directly.
function(tqa_add_library name)
  cmake_parse_arguments(ARG "" "EXPORT_MACRO" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  add_library(${name}_obj OBJECT ${sources})
  target_include_directories(${name}_obj
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/capi
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_definitions(${name}_obj PRIVATE ${ARG_EXPORT_MACRO}_BUILDING=1)
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/capi)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
endfunction()

# tqa_link(<name> <visibility> libs...): link both the objects and the shared library.
function(tqa_link name)
  target_link_libraries(${name}_obj ${ARGN})
  target_link_libraries(${name} ${ARGN})
endfunction()
