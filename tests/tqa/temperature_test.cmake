# The same test program once more with the temperature kernels compiled for this
# machine (-march=native): the bits must not depend on the instruction set the
# compiler may use. Only a test build; what ships is built for baseline x86-64.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-march=native TQA_CXX_HAS_MARCH_NATIVE)
if(TQA_CXX_HAS_MARCH_NATIVE)
  file(GLOB temperature_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tqa/src/temperature/*.cpp)
  add_executable(${name}_native ${src} ${temperature_sources})
  target_compile_options(${name}_native PRIVATE -march=native)
  target_include_directories(${name}_native PRIVATE
    ${PROJECT_SOURCE_DIR}/tqa/include ${PROJECT_SOURCE_DIR}/capi ${PROJECT_SOURCE_DIR}/tqa/src)
  target_link_libraries(${name}_native PRIVATE tqa_testsupport)
  add_test(NAME ${name}_native COMMAND ${name}_native)
  set_tests_properties(${name}_native PROPERTIES
    ENVIRONMENT "TQA_TEST_SCRATCH=${TQA_TEST_SCRATCH}/${name}_native"
    TIMEOUT 600)
endif()
