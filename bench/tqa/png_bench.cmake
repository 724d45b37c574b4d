# The peer is bare libpng.
target_link_libraries(${name} PRIVATE PNG::PNG)
