# The flat functions are also called from C, through the capi header alone.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tqa/pixeltypes_capi.c)
