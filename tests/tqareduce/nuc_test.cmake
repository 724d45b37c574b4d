# The test once more with the correction kernels built as they ship (-O3, baseline
# x86-64) and without the sanitizers, whose instrumentation keeps the compiler from
# vectorising: only here do the vectorised disjoint loops meet the test. The sanitized
# library build runs the same kernels in the main program.
file(GLOB _nuc_sources RELATIVE ${PROJECT_SOURCE_DIR}/tqareduce/src CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tqareduce/src/kernels/nuc/*.cpp)
tqa_add_test_variant(${name} vector LIBRARY tqareduce SOURCES ${_nuc_sources} SHIPPED)
