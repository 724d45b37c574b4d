# The short-transfer stream that can hide its size.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
