// Test main of the Qt component library's GoogleTest programs.

#include <gtest/gtest.h>

#include "qtapp.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return tqatest::RunQtApplication(argc, argv, [] { return RUN_ALL_TESTS(); });
}
