# The in-memory file system of the tests holds the image and its side files.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
