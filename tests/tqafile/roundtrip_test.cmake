# The example's calibrated recording (examples/samplerecording.h) describes the QMS source.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/examples)
# Every format's recording through every extraction, update and removal takes minutes:
# five shards.
tqa_shard_test(${name} 5)
