# OpenCV is the peer when it is installed (scripts/setup --bench); the bitmap benchmark
# includes this hook with its own components.
if(NOT DEFINED _tqa_opencv_components)
  set(_tqa_opencv_components core imgproc)
endif()
find_package(OpenCV QUIET COMPONENTS ${_tqa_opencv_components})
unset(_tqa_opencv_components)
if(OpenCV_FOUND)
  target_link_libraries(${name} PRIVATE ${OpenCV_LIBS})
  target_include_directories(${name} SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(${name} PRIVATE TQA_BENCH_OPENCV=1)
endif()
