// Test main: gives the program a scratch folder as TMPDIR and fails the run when the
// program leaves anything behind in it.

#include <gtest/gtest.h>

#include "testmain.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return tqatest::RunInScratch([] { return RUN_ALL_TESTS(); });
}
