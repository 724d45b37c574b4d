# The installed kit and the example recording of this build, and the build's compilers
# and sanitizers for the example host.
target_compile_definitions(${name} PRIVATE TQA_BUILD_DIR="${PROJECT_BINARY_DIR}"
  TQA_SAMPLE_QMS="${PROJECT_BINARY_DIR}/examples/sample.qms" TQA_SANITIZE="${TQA_SANITIZE}"
  TQA_C_COMPILER="${CMAKE_C_COMPILER}" TQA_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
add_dependencies(${name} example_sample)
set_tests_properties(${name} PROPERTIES TIMEOUT 300)
