# The same test program again with the temperature kernels compiled into it:
# - native: for this machine (-march=native), so that the bits do not depend on the
#   instruction set the compiler may use (only a test build; what ships is baseline x86-64);
# - sse2: held to the SSE2 paths, which the run-time choice skips on a machine with AVX2;
# - sse2_stream and avx2_stream: streaming stores from outputs of a few elements on, so
#   that the counts of the randomised test reach the buffered non-temporal path.
file(GLOB _temperature_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tqa/src/temperature/*.cpp)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-march=native TQA_CXX_HAS_MARCH_NATIVE)
tqa_add_test_variant(sse2 SOURCES ${_temperature_sources} DEFINITIONS TQA_TEMPERATURE_SSE2_ONLY=1)
tqa_add_test_variant(sse2_stream SOURCES ${_temperature_sources}
  DEFINITIONS TQA_TEMPERATURE_SSE2_ONLY=1 TQA_TEMPERATURE_SMALL_STREAM=1)
tqa_add_test_variant(avx2_stream SOURCES ${_temperature_sources} DEFINITIONS TQA_TEMPERATURE_SMALL_STREAM=1)
if(TQA_CXX_HAS_MARCH_NATIVE)
  tqa_add_test_variant(native SOURCES ${_temperature_sources} OPTIONS -march=native)
endif()
