# The scale change is internal to the library: the program links its objects.
target_link_libraries(${name} PRIVATE tqareduce_obj)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tqareduce/src)
