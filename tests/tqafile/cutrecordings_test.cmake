# The example's QMS recording, which the build writes.
target_compile_definitions(${name} PRIVATE TQA_EXAMPLE_QMS="${PROJECT_BINARY_DIR}/examples/sample.qms")
add_dependencies(${name} example_sample)
# Some thousand cuts, each opened and read under the sanitizers: two shards.
tqa_shard_test(${name} 2)
