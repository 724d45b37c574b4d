# The symbol test reads libtqa.so's dynamic symbol table.
target_compile_definitions(${name} PRIVATE TQA_LIBRARY_FILE="$<TARGET_FILE:tqa>")
