# The short-transfer stream of the tests stands in for a stream that hides its size.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
