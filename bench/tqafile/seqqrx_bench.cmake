# Bare CharLS is the JPEG-LS peer; it also encodes the benchmark's stream.
target_link_libraries(${name} PRIVATE PkgConfig::CHARLS)
