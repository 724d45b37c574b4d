# The exported names are read from the library itself; a host written in C11 drives every
# flat function of imager files, extraction options and the registry; threads read the
# example recording the build writes.
target_compile_definitions(${name} PRIVATE TQA_LIB_TQAFILE="$<TARGET_FILE:tqafile>"
                                           TQA_IMAGERFILE_C11="$<TARGET_FILE:tqafile_imagerfile_c11>"
                                           TQA_EXAMPLES_BIN="${PROJECT_BINARY_DIR}/examples")
target_link_libraries(${name} PRIVATE host_log tqareduce tqa Threads::Threads)
add_dependencies(${name} example_sample)
add_executable(tqafile_imagerfile_c11 ${CMAKE_CURRENT_SOURCE_DIR}/tqafile/imagerfile_c11.c)
set_target_properties(tqafile_imagerfile_c11 PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(tqafile_imagerfile_c11 PRIVATE -pedantic-errors)
target_include_directories(tqafile_imagerfile_c11 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(tqafile_imagerfile_c11 PRIVATE tqafile tqareduce tqa Threads::Threads)
add_dependencies(${name} tqafile_imagerfile_c11)
