# The platform dialog on a virtual display with Debian's GTK platform theme; the
# screenshot of the shown dialog lands in the build folder.
target_compile_definitions(${name} PRIVATE TQAUI_SHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_test(NAME ${name}_native COMMAND xvfb-run -a -s "-screen 0 1024x768x24"
  env QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=gtk3 $<TARGET_FILE:${name}> --gtest_filter=NativeFileDialog.*)
set_tests_properties(${name}_native PROPERTIES TIMEOUT 120 ENVIRONMENT
  "TQA_TEST_SCRATCH=${TQA_TEST_SCRATCH}/${name}_native;${TQA_QT_LSAN_OPTIONS}")
