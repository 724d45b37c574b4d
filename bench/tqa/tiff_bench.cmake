# The peer is libtiff itself, reading the same bytes through minimal memory procedures.
target_link_libraries(${name} PRIVATE PkgConfig::LIBTIFF)
