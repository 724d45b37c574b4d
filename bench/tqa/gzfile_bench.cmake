# The peer is zlib's own gzread/gzwrite.
target_link_libraries(${name} PRIVATE ZLIB::ZLIB)
