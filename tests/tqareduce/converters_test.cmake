# The converter-extension case runs a host program from a scratch folder that holds
# copies of the libraries and of a test extension, both built into a folder of their own
# (never beside the libraries, where every program linked with libtqareduce.so would load
# the extension).
set(conv_ext_dir ${CMAKE_CURRENT_BINARY_DIR}/converter-extensions)
add_executable(tqareduce_conv_host ${CMAKE_CURRENT_SOURCE_DIR}/tqareduce/extensions/converterhost.cpp)
target_link_libraries(tqareduce_conv_host PRIVATE tqareduce)
set_target_properties(tqareduce_conv_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${conv_ext_dir})
add_library(tqareduce_ext_converter SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tqareduce/extensions/converter.cpp)
target_link_libraries(tqareduce_ext_converter PRIVATE tqareduce)
set_target_properties(tqareduce_ext_converter PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${conv_ext_dir})
add_dependencies(${name} tqareduce_conv_host tqareduce_ext_converter)
target_compile_definitions(${name} PRIVATE
  TQA_CONV_HOST="$<TARGET_FILE:tqareduce_conv_host>"
  TQA_EXT_CONVERTER="$<TARGET_FILE:tqareduce_ext_converter>"
  TQA_LIB_TQA="$<TARGET_FILE:tqa>"
  TQA_LIB_TQA_SONAME="$<TARGET_SONAME_FILE_NAME:tqa>"
  TQA_LIB_TQAREDUCE="$<TARGET_FILE:tqareduce>"
  TQA_LIB_TQAREDUCE_SONAME="$<TARGET_SONAME_FILE_NAME:tqareduce>")
