# The example's calibrated recording (examples/samplerecording.h) describes the QMS source.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/examples)
