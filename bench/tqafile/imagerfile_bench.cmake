# The recording in memory and the linear test converter of the tests.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
