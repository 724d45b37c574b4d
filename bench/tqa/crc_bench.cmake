# The peer of the CRC-32 benchmark is zlib's crc32.
target_link_libraries(${name} PRIVATE ZLIB::ZLIB)
