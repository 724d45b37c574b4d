# The same test twice more with the statistics kernels compiled into the program: held to
# the baseline loops, which the run-time choice skips on a machine with AVX2, and built
# for this machine (-march=native, a test build only), so that the bits depend on neither.
file(GLOB _stats_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tqareduce/src/stats/*.cpp)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-march=native TQA_CXX_HAS_MARCH_NATIVE)
set(_stats_variants baseline)
tqa_add_test_variant(baseline SOURCES ${_stats_sources} DEFINITIONS TQA_STATS_BASELINE_ONLY=1)
if(TQA_CXX_HAS_MARCH_NATIVE)
  tqa_add_test_variant(native SOURCES ${_stats_sources} OPTIONS -march=native)
  list(APPEND _stats_variants native)
endif()
foreach(_variant IN LISTS _stats_variants)
  target_include_directories(${name}_${_variant} PRIVATE
    ${PROJECT_SOURCE_DIR}/tqareduce/include ${PROJECT_SOURCE_DIR}/tqareduce/src)
  target_link_libraries(${name}_${_variant} PRIVATE tqa)
endforeach()
