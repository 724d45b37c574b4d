# The test once more with the conversion kernels optimised as for release and for this
# machine (-O3 -march=native, never used for what ships), without the sanitizers: the ci
# build (-O1, instrumented) never vectorises the conversion loops, so only here do loops
# that the compiler vectorises, with the widest instructions it knows (AVX-512 on such a
# machine, whose conversions differ from the older ones out of range), meet the test.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-march=native TQA_CXX_HAS_MARCH_NATIVE)
if(TQA_CXX_HAS_MARCH_NATIVE)
  file(GLOB _convert_sources RELATIVE ${PROJECT_SOURCE_DIR}/tqa/src CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tqa/src/pixels/convertarray*.cpp)
  tqa_add_test_variant(${name} native LIBRARY tqa
    SOURCES ${_convert_sources} pixels/streamstore.cpp platform/cpu.cpp
    OPTIONS -march=native -O3 -fno-sanitize=all)
endif()
