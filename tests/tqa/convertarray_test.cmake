# The test once more with the conversion kernels compiled for this machine
# (-march=native, never used for what ships). The forced paths of the internal test run
# the instructions that ship; this build shows that the results do not depend on the
# instructions a compiler may pick for the same loops (on a machine with AVX-512, its
# conversions, which differ from the older ones out of range).
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-march=native TQA_CXX_HAS_MARCH_NATIVE)
if(TQA_CXX_HAS_MARCH_NATIVE)
  file(GLOB _convert_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tqa/src/pixels/convertarray*.cpp)
  tqa_add_test_variant(native SOURCES ${_convert_sources} ${PROJECT_SOURCE_DIR}/tqa/src/pixels/streamstore.cpp
    ${PROJECT_SOURCE_DIR}/tqa/src/platform/cpu.cpp OPTIONS -march=native)
endif()
