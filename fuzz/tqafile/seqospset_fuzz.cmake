# The file system in memory of the tests holds the fuzzed bytes as a file.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
