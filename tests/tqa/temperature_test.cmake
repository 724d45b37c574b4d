# The same test program again with the temperature kernels compiled into it:
# - native: for this machine (-march=native), so that the bits do not depend on the
#   instruction set the compiler may use (only a test build; what ships is baseline x86-64);
# - sse2: held to the SSE2 paths, which the run-time choice skips on a machine with AVX2;
# - sse2_stream and avx2_stream: streaming stores from outputs of a few elements on, so
#   that the counts of the randomised test reach the buffered non-temporal path.
file(GLOB temperature_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tqa/src/temperature/*.cpp)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-march=native TQA_CXX_HAS_MARCH_NATIVE)
set(_variants sse2 sse2_stream avx2_stream)
if(TQA_CXX_HAS_MARCH_NATIVE)
  list(APPEND _variants native)
endif()
foreach(_variant IN LISTS _variants)
  set(_program ${name}_${_variant})
  add_executable(${_program} ${src} ${temperature_sources})
  target_include_directories(${_program} PRIVATE
    ${PROJECT_SOURCE_DIR}/tqa/include ${PROJECT_SOURCE_DIR}/capi ${PROJECT_SOURCE_DIR}/tqa/src)
  target_link_libraries(${_program} PRIVATE tqa_testsupport)
  add_test(NAME ${_program} COMMAND ${_program})
  set_tests_properties(${_program} PROPERTIES
    ENVIRONMENT "TQA_TEST_SCRATCH=${TQA_TEST_SCRATCH}/${_program}" TIMEOUT 600)
endforeach()
if(TQA_CXX_HAS_MARCH_NATIVE)
  target_compile_options(${name}_native PRIVATE -march=native)
endif()
target_compile_definitions(${name}_sse2 PRIVATE TQA_TEMPERATURE_SSE2_ONLY=1)
target_compile_definitions(${name}_sse2_stream PRIVATE TQA_TEMPERATURE_SSE2_ONLY=1 TQA_TEMPERATURE_SMALL_STREAM=1)
target_compile_definitions(${name}_avx2_stream PRIVATE TQA_TEMPERATURE_SMALL_STREAM=1)
