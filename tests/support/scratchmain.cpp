#include "testmain.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tqatest {

int RunInScratch(const std::function<int()>& tests) {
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

  int rc = tests();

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

}  // namespace tqatest
