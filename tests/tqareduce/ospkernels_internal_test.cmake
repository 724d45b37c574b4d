# The object-signal kernels once more compiled as they ship (-O3), so that the vectorised
# loops of both register widths run under the tests and the sanitizers, not only the -O1
# code of the ci build. The radiance, temperature and lookup families have variants of
# their own test programs.
file(GLOB _osp_kernel_sources RELATIVE ${PROJECT_SOURCE_DIR}/tqareduce/src CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tqareduce/src/platforms/ospren/kernels/objsig*.cpp)
# UndefinedBehaviorSanitizer checks what the optimiser can change (conversions, vector
# paths); AddressSanitizer checks the same loops in the -O1 build, and at -O3 its
# instrumentation quadruples the compile.
tqa_add_test_variant(${name} o3 LIBRARY tqareduce SOURCES ${_osp_kernel_sources} OPTIONS -O3 -fno-sanitize=address)
