# The example host and the recordings the build writes for it.
target_compile_definitions(${name} PRIVATE TQA_EXAMPLE_STATS="$<TARGET_FILE:imagerfile_stats>"
                                           TQA_EXAMPLE_SAMPLE="${PROJECT_BINARY_DIR}/examples/sample.fts"
                                           TQA_EXAMPLE_QMS="${PROJECT_BINARY_DIR}/examples/sample.qms")
add_dependencies(${name} imagerfile_stats example_sample)
# The example's recording (examples/samplerecording.h), written here without frames.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/examples)
