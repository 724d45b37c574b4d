# Bare CharLS is the JPEG-LS peer; it also encodes the benchmark's streams.
target_link_libraries(${name} PRIVATE PkgConfig::CHARLS)
