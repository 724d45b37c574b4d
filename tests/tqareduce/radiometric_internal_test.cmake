# The test once more with the formulas compiled for x86-64-v3 at -O2, where the compiler
# would fuse multiplies and adds if it were allowed to: the project's -ffp-contract=off
# must keep the same bits.
tqa_add_test_variant(${name} v3 LIBRARY tqareduce SOURCES platforms/user/math/radiometric.cpp
  OPTIONS -march=x86-64-v3 -O2)
target_compile_options(${name}_v3 PRIVATE -march=x86-64-v3 -O2)
