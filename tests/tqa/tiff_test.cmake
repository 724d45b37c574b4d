# libtiff itself writes the reference files the multi-page writer is compared with.
target_link_libraries(${name} PRIVATE PkgConfig::LIBTIFF)
