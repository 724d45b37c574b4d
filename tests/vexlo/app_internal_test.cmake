# The program as built, and the same main driven from inside (driver.cpp) with the same
# compiled-in resources; the screenshots land in the build folder.
qt_add_resources(vexlo_driver_resources ${PROJECT_SOURCE_DIR}/vexlo/resources/vexlo.qrc OPTIONS --no-compress)
set(main_source ${PROJECT_SOURCE_DIR}/vexlo/src/main/main.cpp)
add_executable(vexlo_driver ${CMAKE_CURRENT_SOURCE_DIR}/vexlo/driver.cpp ${main_source} ${vexlo_driver_resources})
set_source_files_properties(${main_source} PROPERTIES COMPILE_DEFINITIONS main=vexloMain)
tqa_test_code_options(vexlo_driver)
target_link_libraries(vexlo_driver PRIVATE vexlo_obj tqaui Qt6::Widgets Qt6::Qml Qt6::Quick Qt6::QuickControls2)
add_dependencies(${name} vexlo_driver vexlo)
target_compile_definitions(${name} PRIVATE VEXLO_DRIVER="$<TARGET_FILE:vexlo_driver>"
  VEXLO_PROGRAM="$<TARGET_FILE:vexlo>" VEXLO_SHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
# The window once more on a virtual display, drawn as a desktop shows it.
add_test(NAME ${name}_xvfb COMMAND xvfb-run -a -s "-screen 0 1024x768x24"
  env QT_QPA_PLATFORM=xcb $<TARGET_FILE:${name}> --gtest_filter=Window.*)
set_tests_properties(${name}_xvfb PROPERTIES TIMEOUT 300 ENVIRONMENT
  "TQA_TEST_SCRATCH=${TQA_TEST_SCRATCH}/${name}_xvfb;QT_QUICK_BACKEND=software;${TQA_QT_LSAN_OPTIONS}")
# The program's children once more with their home deep below the scratch folder, as a
# checkout in a long path gives it: fontconfig then keeps a buffer for the cache path, one
# of the things the shared LeakSanitizer list covers, which a short checkout never shows.
string(REPEAT "deep/" 24 deep)
add_test(NAME ${name}_deep COMMAND ${name} --gtest_filter=Program.WithoutItsWindowTheResultIsMinusOne)
set_tests_properties(${name}_deep PROPERTIES TIMEOUT 120 ENVIRONMENT
  "TQA_TEST_SCRATCH=${TQA_TEST_SCRATCH}/${name}_deep/${deep}scratch;QT_QPA_PLATFORM=offscreen;${TQA_QT_LSAN_OPTIONS}")
