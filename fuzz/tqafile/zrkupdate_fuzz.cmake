# The scratch folder and the cutting of inputs into files live with the tests' support.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
