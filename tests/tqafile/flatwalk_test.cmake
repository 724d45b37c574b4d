# The export lists are read from the three libraries themselves.
target_link_libraries(${name} PRIVATE tqareduce tqa)
target_compile_definitions(${name} PRIVATE TQA_LIB_TQA="$<TARGET_FILE:tqa>" TQA_LIB_TQAREDUCE="$<TARGET_FILE:tqareduce>"
                                           TQA_LIB_TQAFILE="$<TARGET_FILE:tqafile>")
