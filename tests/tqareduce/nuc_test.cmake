# The same test program twice more with the correction kernels compiled into it and
# optimised (-O3), so that the disjoint loops run vectorised as they do in what ships:
# once for the baseline x86-64 and once for this machine (-march=native, only a test
# build), so that the bits do not depend on the instructions the compiler picks. The
# kernels are compiled there without the sanitizers, whose instrumentation keeps the
# compiler from vectorising; the sanitized library build runs them in the main program.
file(GLOB _nuc_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tqareduce/src/kernels/nuc/*.cpp)
set_source_files_properties(${_nuc_sources} PROPERTIES COMPILE_OPTIONS -fno-sanitize=all)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-march=native TQA_CXX_HAS_MARCH_NATIVE)
set(_nuc_variants vector)
tqa_add_test_variant(vector SOURCES ${_nuc_sources} OPTIONS -O3)
if(TQA_CXX_HAS_MARCH_NATIVE)
  tqa_add_test_variant(native SOURCES ${_nuc_sources} OPTIONS -O3 -march=native)
  list(APPEND _nuc_variants native)
endif()
foreach(_v IN LISTS _nuc_variants)
  target_include_directories(${name}_${_v} PRIVATE ${PROJECT_SOURCE_DIR}/tqareduce/include
                             ${PROJECT_SOURCE_DIR}/tqareduce/src)
  target_link_libraries(${name}_${_v} PRIVATE tqa)
endforeach()
