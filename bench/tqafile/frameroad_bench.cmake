# The example's calibrated recording, written larger by the benchmark itself.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/examples)
target_link_libraries(${name} PRIVATE tqareduce tqa)
