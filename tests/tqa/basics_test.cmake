# The symbol test reads libtqa.so's dynamic symbol table.
target_compile_definitions(${name} PRIVATE TQA_LIBRARY_FILE="$<TARGET_FILE:tqa>")

# A host written in C11: capi_c11.c calls the flat functions through their headers and
# links against the library. Beside it, every header of capi/ (those of the other
# libraries too) is compiled alone, twice in one unit, so that each is complete by
# itself, guarded against a second inclusion, and strict ISO C with full prototypes.
file(GLOB capi_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/capi/*.h)
set(capi_units)
foreach(header IN LISTS capi_headers)
  get_filename_component(header_name ${header} NAME)
  get_filename_component(header_stem ${header} NAME_WE)
  set(unit ${CMAKE_CURRENT_BINARY_DIR}/capi_headers/${header_stem}.c)
  file(CONFIGURE OUTPUT ${unit} CONTENT
    "#include \"${header_name}\"\n#include \"${header_name}\"\n/* ISO C forbids an empty unit. */\ntypedef int ${header_stem}_compiles;\n")
  list(APPEND capi_units ${unit})
endforeach()

add_executable(tqa_capi_c11 ${CMAKE_CURRENT_SOURCE_DIR}/tqa/capi_c11.c ${capi_units})
set_target_properties(tqa_capi_c11 PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(tqa_capi_c11 PRIVATE -pedantic-errors -Werror=strict-prototypes)
target_link_libraries(tqa_capi_c11 PRIVATE tqa)
add_test(NAME tqa_capi_c11 COMMAND tqa_capi_c11)
set_tests_properties(tqa_capi_c11 PROPERTIES TIMEOUT 60)
