# The loader test runs a host program from a scratch folder that holds copies of the
# libraries and of the test extensions. The host and the extensions are built into a
# folder of their own, never beside the libraries, where every program linked with
# libtqareduce.so would load them.
set(ext_dir ${CMAKE_CURRENT_BINARY_DIR}/reduce-extensions)
add_executable(tqareduce_ext_host ${CMAKE_CURRENT_SOURCE_DIR}/tqareduce/extensions/host.cpp)
target_link_libraries(tqareduce_ext_host PRIVATE tqareduce)
set_target_properties(tqareduce_ext_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ext_dir})
foreach(ext marker override filter)
  add_library(tqareduce_ext_${ext} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tqareduce/extensions/${ext}.cpp)
  target_link_libraries(tqareduce_ext_${ext} PRIVATE tqareduce ${CMAKE_DL_LIBS})
  set_target_properties(tqareduce_ext_${ext} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ext_dir})
endforeach()
add_dependencies(${name} tqareduce_ext_host tqareduce_ext_marker tqareduce_ext_override tqareduce_ext_filter)
target_compile_definitions(${name} PRIVATE
  TQA_EXT_HOST="$<TARGET_FILE:tqareduce_ext_host>"
  TQA_EXT_MARKER="$<TARGET_FILE:tqareduce_ext_marker>"
  TQA_EXT_OVERRIDE="$<TARGET_FILE:tqareduce_ext_override>"
  TQA_EXT_FILTER="$<TARGET_FILE:tqareduce_ext_filter>"
  TQA_LIB_TQA="$<TARGET_FILE:tqa>"
  TQA_LIB_TQA_SONAME="$<TARGET_SONAME_FILE_NAME:tqa>"
  TQA_LIB_TQAREDUCE="$<TARGET_FILE:tqareduce>"
  TQA_LIB_TQAREDUCE_SONAME="$<TARGET_SONAME_FILE_NAME:tqareduce>")
