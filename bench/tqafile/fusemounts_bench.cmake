# The recordings' sources are records of tqareduce; their frames are tqa's images. The
# program's own fstatfs and open stand in for the C library's in the kit's libraries too
# (dlsym), which they are given for.
target_link_libraries(${name} PRIVATE tqareduce tqa ${CMAKE_DL_LIBS})
target_link_options(${name} PRIVATE "LINKER:--export-dynamic-symbol=fstatfs" "LINKER:--export-dynamic-symbol=open")
