# The exported names are read from the library itself; a host written in C11 and one in
# Python (ctypes) drive every function of the region and region-list families.
target_compile_definitions(${name} PRIVATE TQA_LIB_TQAREDUCE="$<TARGET_FILE:tqareduce>"
                                           TQA_ROI_C11="$<TARGET_FILE:tqareduce_roi_c11>")
add_executable(tqareduce_roi_c11 ${CMAKE_CURRENT_SOURCE_DIR}/tqareduce/roi_c11.c)
set_target_properties(tqareduce_roi_c11 PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(tqareduce_roi_c11 PRIVATE -pedantic-errors)
target_include_directories(tqareduce_roi_c11 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(tqareduce_roi_c11 PRIVATE tqareduce tqa m)
add_dependencies(${name} tqareduce_roi_c11)
# The Python host loads the library into an interpreter that carries no sanitizer runtime:
# a ThreadSanitizer build's library does not load there (its runtime is linked into
# programs only), so the case runs apart, labelled for the presets to leave out.
tqa_test_case_apart(${name} RoiFlat.HostInPythonThroughCtypes NAME ${name}_python LABELS python-host)
