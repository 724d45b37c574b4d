# The whole sweep (every float bit pattern) in a program built as the kernels ship: -O2
# and without the sanitizers, which would make it take minutes. The sanitized program
# sweeps a sample of the same blocks. The test is labelled "long" (ctest -L long runs it
# alone, ctest -LE long leaves it out).
file(GLOB _lut_sources RELATIVE ${PROJECT_SOURCE_DIR}/tqareduce/src CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tqareduce/src/kernels/lut/*.cpp)
tqa_add_test_variant(${name} full LIBRARY tqareduce SOURCES ${_lut_sources}
  OPTIONS -O2 -fno-sanitize=all)
target_compile_options(${name}_full PRIVATE -O2 -fno-sanitize=all)
target_compile_definitions(${name}_full PRIVATE TQA_LUT_FULL_SWEEP=1)
set_tests_properties(${name}_full PROPERTIES LABELS long)
