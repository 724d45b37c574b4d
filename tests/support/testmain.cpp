// Test main: gives the program a scratch folder as TMPDIR and fails the run when the
// program leaves anything behind in it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string scratch;
  if (const char* s = std::getenv("TQA_TEST_SCRATCH")) {
    scratch = s;
  } else {
    scratch = (fs::temp_directory_path() / ("tqa-test-" + std::to_string(getpid()))).string();
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch);
  setenv("TMPDIR", scratch.c_str(), 1);

  int rc = RUN_ALL_TESTS();

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(scratch, ec)) left.push_back(entry.path().string());
  if (!left.empty()) {
    std::cerr << "test left files in its scratch folder:\n";
    for (const auto& l : left) std::cerr << "  " << l << "\n";
    rc = 1;
  }
  fs::remove_all(scratch, ec);
  return rc;
}
