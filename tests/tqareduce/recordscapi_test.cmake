# The exported names are read from the library itself; a host written in C11 reads every
# default of the source info and object parameters records.
target_compile_definitions(${name} PRIVATE TQA_LIB_TQAREDUCE="$<TARGET_FILE:tqareduce>")
add_executable(tqareduce_records_c11 ${CMAKE_CURRENT_SOURCE_DIR}/tqareduce/records_c11.c)
set_target_properties(tqareduce_records_c11 PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(tqareduce_records_c11 PRIVATE -pedantic-errors)
target_include_directories(tqareduce_records_c11 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(tqareduce_records_c11 PRIVATE tqareduce tqa)
add_test(NAME tqareduce_records_c11 COMMAND tqareduce_records_c11)
set_tests_properties(tqareduce_records_c11 PROPERTIES TIMEOUT 60)
