# The kernel is internal to the library: its source (and the processor detection it asks)
# is compiled into the benchmark with the library's own flags.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tqa/src/calibration/gainoffset.cpp
                               ${PROJECT_SOURCE_DIR}/tqa/src/platform/cpu.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tqa/src)
