# Streams made with CharLS's own encoder (the kit links the codec privately).
target_link_libraries(${name} PRIVATE PkgConfig::CHARLS)
