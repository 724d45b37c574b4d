# The peer is libjpeg itself, decoding the same bytes from memory.
target_link_libraries(${name} PRIVATE PkgConfig::LIBJPEG)
