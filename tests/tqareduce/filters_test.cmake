# The exported names are read from the library itself.
target_compile_definitions(${name} PRIVATE TQA_LIB_TQAREDUCE="$<TARGET_FILE:tqareduce>")
