# The lookups and the table fill once more compiled as they ship (-O3), so that their
# optimised loops run under the tests, not only the -O0 code of the ci build.
file(GLOB _osp_lookup_sources RELATIVE ${PROJECT_SOURCE_DIR}/tqareduce/src CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tqareduce/src/platforms/ospren/kernels/lookup*.cpp)
# Without the sanitizers, whose checks keep the compiler from vectorising many of these
# loops and triple the compile: this program runs the code as it ships, and the sanitized
# library build runs the same sources in the main program.
tqa_add_test_variant(${name} o3 LIBRARY tqareduce SOURCES ${_osp_lookup_sources} SHIPPED)
