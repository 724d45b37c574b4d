# OpenCV's meanStdDev and minMaxLoc are the peer when it is installed (scripts/setup --bench).
find_package(OpenCV QUIET COMPONENTS core)
if(OpenCV_FOUND)
  target_link_libraries(${name} PRIVATE ${OpenCV_LIBS})
  target_include_directories(${name} SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(${name} PRIVATE TQA_BENCH_OPENCV=1)
endif()
