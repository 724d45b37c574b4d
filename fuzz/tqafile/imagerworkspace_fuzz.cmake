# The recording in memory of the tests carries the fuzzed text as its workspace record.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
