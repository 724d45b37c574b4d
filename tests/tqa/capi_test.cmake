# The program replaces operator new. Clang links its sanitizer runtimes, which define it
# too, whole into every program (the shared ThreadSanitizer runtime cannot start one), so
# the program is left out of those builds; the ci build (GCC, shared runtime) runs it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TQA_SANITIZE)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  set_tests_properties(${name} PROPERTIES DISABLED ON)
endif()
