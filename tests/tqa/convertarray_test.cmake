# The same test twice more, each with the conversion kernels compiled into the program:
# once with -march=native (never used for what ships), so that the results do not depend
# on the instructions the compiler picks, and once held to the baseline loop, which the
# run-time choice would skip on a machine with AVX2.
file(GLOB _convert_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tqa/src/pixels/convertarray*.cpp)
foreach(_variant native baseline)
  set(_program ${name}_${_variant})
  add_executable(${_program} ${src} ${_convert_sources})
  target_include_directories(${_program} PRIVATE
    ${PROJECT_SOURCE_DIR}/tqa/include ${PROJECT_SOURCE_DIR}/capi ${PROJECT_SOURCE_DIR}/tqa/src)
  target_link_libraries(${_program} PRIVATE tqa_testsupport)
  add_test(NAME ${_program} COMMAND ${_program})
  set_tests_properties(${_program} PROPERTIES
    ENVIRONMENT "TQA_TEST_SCRATCH=${TQA_TEST_SCRATCH}/${_program}" TIMEOUT 600)
endforeach()
target_compile_options(${name}_native PRIVATE -march=native)
target_compile_definitions(${name}_baseline PRIVATE TQA_PIXELS_BASELINE_ONLY=1)
