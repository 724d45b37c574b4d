# The test once more with the fit compiled with its sample hook, which the library never
# has: the second program sees the samples each fit takes.
tqa_add_test_variant(${name} hook LIBRARY tqareduce
  SOURCES platforms/shared/radiancefit.cpp platforms/shared/planckforms.cpp
  DEFINITIONS TQA_RADIANCE_FIT_HOOK=1)
target_compile_definitions(${name}_hook PRIVATE TQA_RADIANCE_FIT_HOOK=1)
