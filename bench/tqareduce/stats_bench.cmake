# OpenCV's meanStdDev and minMaxLoc are the peer when it is installed (scripts/setup --bench);
# it is found and linked as for the MinMax benchmark.
include(${CMAKE_CURRENT_SOURCE_DIR}/tqa/minmax_bench.cmake)
