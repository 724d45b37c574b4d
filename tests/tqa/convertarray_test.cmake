# A second program from the same test, with the conversion kernels compiled for the
# build machine's own vector instructions (-march=native, never used for what ships):
# the results must not depend on the instruction set the compiler picks.
file(GLOB _convert_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tqa/src/pixels/convertarray*.cpp)
add_executable(${name}_native ${src} ${_convert_sources})
target_include_directories(${name}_native PRIVATE
  ${PROJECT_SOURCE_DIR}/tqa/include ${PROJECT_SOURCE_DIR}/capi ${PROJECT_SOURCE_DIR}/tqa/src)
target_compile_options(${name}_native PRIVATE -march=native)
target_link_libraries(${name}_native PRIVATE tqa_testsupport)
add_test(NAME ${name}_native COMMAND ${name}_native)
set_tests_properties(${name}_native PROPERTIES
  ENVIRONMENT "TQA_TEST_SCRATCH=${TQA_TEST_SCRATCH}/${name}_native" TIMEOUT 600)
