# The same test twice more, each with the conversion kernels compiled into the program:
# once with -march=native (never used for what ships), so that the results do not depend
# on the instructions the compiler picks, and once held to the baseline loop, which the
# run-time choice would skip on a machine with AVX2.
file(GLOB _convert_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tqa/src/pixels/convertarray*.cpp)
tqa_add_test_variant(native SOURCES ${_convert_sources} OPTIONS -march=native)
tqa_add_test_variant(baseline SOURCES ${_convert_sources} DEFINITIONS TQA_PIXELS_BASELINE_ONLY=1)
