# The example's recording, written by the build.
target_compile_definitions(${name} PRIVATE TQA_EXAMPLE_SAMPLE="${PROJECT_BINARY_DIR}/examples/sample.fts")
add_dependencies(${name} example_sample)
