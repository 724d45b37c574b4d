# A program that writes to the process log from its exit handler, its static destructor
# and a loaded module's static destructor and finaliser.
add_library(tqa_log_exit_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tqa/log_exit_module.cpp)
target_link_libraries(tqa_log_exit_module PRIVATE tqa)
add_executable(tqa_log_exit_helper ${CMAKE_CURRENT_SOURCE_DIR}/tqa/log_exit_helper.cpp)
target_link_libraries(tqa_log_exit_helper PRIVATE tqa ${CMAKE_DL_LIBS})
add_dependencies(${name} tqa_log_exit_helper tqa_log_exit_module)
target_compile_definitions(${name} PRIVATE
  TQA_LOG_EXIT_HELPER="$<TARGET_FILE:tqa_log_exit_helper>"
  TQA_LOG_EXIT_MODULE="$<TARGET_FILE:tqa_log_exit_module>")
