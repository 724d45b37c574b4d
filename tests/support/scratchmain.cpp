#include "testmain.h"

#include "scratchmount.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tqatest {

namespace {

// Points `name` at `dir`, made afresh with only the owner's rights (the runtime folder's
// rule, harmless for the others).
void FreshFolder(const char* name, const fs::path& dir) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  setenv(name, dir.c_str(), 1);
}

// The program runs as on a machine nobody has used: its own empty home and XDG folders
// beside the scratch folder (so that TMPDIR stays the program's to check), none of the
// caller's desktop session (its configuration and data search paths, its session bus), and
// Python without the user's own packages. Caches that the system libraries keep in the
// home (fontconfig's, Qt's, a peer's) start cold on every run, as they do on a fresh
// machine, and nothing a test writes there reaches the next run.
void FreshHome(const fs::path& home) {
  std::error_code ec;
  fs::remove_all(home, ec);
  FreshFolder("HOME", home);
  FreshFolder("XDG_CONFIG_HOME", home / ".config");
  FreshFolder("XDG_DATA_HOME", home / ".local/share");
  FreshFolder("XDG_STATE_HOME", home / ".local/state");
  FreshFolder("XDG_CACHE_HOME", home / ".cache");
  FreshFolder("XDG_RUNTIME_DIR", home / "run");
  for (const char* name : {"XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "DBUS_SESSION_BUS_ADDRESS", "PYTHONPATH",
                           "PYTHONHOME", "PYTHONUSERBASE", "PYTHONSTARTUP"})
    unsetenv(name);
}

}  // namespace

int RunInScratch(const std::function<int()>& tests) {
  std::string scratch;
  if (const char* s = std::getenv("TQA_TEST_SCRATCH")) {
    scratch = s;
  } else {
    scratch = (fs::temp_directory_path() / ("tqa-test-" + std::to_string(getpid()))).string();
  }
  std::error_code ec;
  ReleaseMountsUnder(scratch);
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch);
  const fs::path home = scratch + ".home";
  FreshHome(home);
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
  fs::remove_all(home, ec);
  return rc;
}

}  // namespace tqatest
