#pragma once
// What the generator's tests share: the example projects as the kit installs them, and a
// cmake-gui that only records its arguments.

#include <filesystem>
#include <string>

#include "filesizelimit.h"
#include "support.h"

namespace vexlotest {

// <examples> filled as <prefix>/examples of an installed kit.
inline void CopyShippedExamples(const std::string& examples) {
  namespace fs = std::filesystem;
  fs::create_directories(examples);
  fs::copy(TQA_TEST_SOURCE "/../examples/kit", examples, fs::copy_options::recursive);
  fs::copy_file(TQA_TEST_SOURCE "/../examples/imagerfile_stats.c", examples + "/imagerfile_stats.c");
}

// <folder>/cmake-gui, writing its arguments one a line into the file args.
inline void StubCMakeGui(const std::string& folder, const std::string& args) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const std::string stub = folder + "/cmake-gui";
  tqatest::WriteFile(stub, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + tqatest::ShellQuote(args) + "\n");
  fs::permissions(stub, fs::perms::owner_all);
}

}  // namespace vexlotest
