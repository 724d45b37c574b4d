# The programs of the task pages (docs/examples/), the recordings the build writes for
# them, and the pages that show them.
target_compile_definitions(${name} PRIVATE
  TQA_EXAMPLES_BIN="${PROJECT_BINARY_DIR}/examples"
  TQA_DOCS_SOURCE="${PROJECT_SOURCE_DIR}"
  TQA_QT_LSAN="${PROJECT_SOURCE_DIR}/tests/tqaui/lsan.supp")
add_dependencies(${name} example_sample read_celsius write_recording update_records regions display_image)
if(TARGET qml_host)
  add_dependencies(${name} qml_host)
  target_compile_definitions(${name} PRIVATE TQA_HAVE_QML_HOST=1)
endif()
# The QML page's host runs the system's Qt: apart, labelled with the other Qt tests.
if(TARGET qml_host)
  tqa_test_case_apart(${name} TaskPrograms.QmlHost NAME ${name}_qml LABELS qt)
endif()
