# Whether the recording's group reaches the bench folder, as the tests ask it.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
