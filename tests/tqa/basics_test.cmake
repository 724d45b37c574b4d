# The symbol test reads libtqa.so's dynamic symbol table; the C program checks that the
# flat headers compile as C11 and link against the library.
target_compile_definitions(${name} PRIVATE TQA_LIBRARY_FILE="$<TARGET_FILE:tqa>")

add_executable(tqa_capi_c11 ${CMAKE_CURRENT_SOURCE_DIR}/tqa/capi_c11.c)
set_target_properties(tqa_capi_c11 PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(tqa_capi_c11 PRIVATE -pedantic-errors)
target_link_libraries(tqa_capi_c11 PRIVATE tqa)
add_test(NAME tqa_capi_c11 COMMAND tqa_capi_c11)
set_tests_properties(tqa_capi_c11 PROPERTIES TIMEOUT 60)
