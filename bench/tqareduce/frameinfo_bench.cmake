# The entries' names are formatted with fmt, which the program links itself.
target_link_libraries(${name} PRIVATE fmt::fmt)
