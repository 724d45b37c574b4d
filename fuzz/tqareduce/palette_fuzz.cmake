# The in-memory file system the palette's save and load go through.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
