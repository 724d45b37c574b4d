# The float benchmark measures raw fast_float beside float_from_ascii.
target_link_libraries(${name} PRIVATE tqa_fast_float)
