# The zip round trips drive minizip through the stream's file-function table.
target_link_libraries(${name} PRIVATE PkgConfig::MINIZIP)
