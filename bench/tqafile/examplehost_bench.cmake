# The example host it runs, and the example's calibrated recording, written larger.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/examples)
target_link_libraries(${name} PRIVATE tqareduce tqa)
target_compile_definitions(${name} PRIVATE TQA_EXAMPLE_HOST="$<TARGET_FILE:imagerfile_stats>")
add_dependencies(${name} imagerfile_stats)
