# The recordings' sources are records of tqareduce; their frames are tqa's images.
target_link_libraries(${name} PRIVATE tqareduce tqa)
