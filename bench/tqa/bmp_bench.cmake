# OpenCV's bitmap decoder is the peer when it is installed (scripts/setup --bench).
set(_tqa_opencv_components core imgcodecs)
include(${CMAKE_CURRENT_LIST_DIR}/resize_bench.cmake)
