# The seek test drives minizip's stream table directly.
target_link_libraries(${name} PRIVATE PkgConfig::MINIZIP)
