# A host written in C11 drives the flat functions of arrays and frame info records.
add_executable(tqareduce_capi_c11 ${CMAKE_CURRENT_SOURCE_DIR}/tqareduce/capi_c11.c)
set_target_properties(tqareduce_capi_c11 PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(tqareduce_capi_c11 PRIVATE -pedantic-errors)
target_include_directories(tqareduce_capi_c11 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(tqareduce_capi_c11 PRIVATE tqareduce tqa)
add_test(NAME tqareduce_capi_c11 COMMAND tqareduce_capi_c11)
set_tests_properties(tqareduce_capi_c11 PROPERTIES TIMEOUT 60)
