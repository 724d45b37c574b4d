#pragma once
// What the generator's tests share: the example projects as the kit installs them, and a
// cmake-gui that only records its arguments.

#include <filesystem>
#include <string>

#include "filesizelimit.h"
#include "support.h"

namespace vexlotest {

// The folder of the examples in a kit installed at prefix.
inline std::string InstalledExamples(const std::string& prefix) { return prefix + "/" TQA_EXAMPLES_DIR; }

// <examples> filled with the example projects as the kit installs them.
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
  // Written aside and renamed, so that a test waiting for the file never reads it half made.
  const std::string aside = tqatest::ShellQuote(args + ".part");
  tqatest::WriteFile(stub, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + aside + " && mv " + aside + " " +
                               tqatest::ShellQuote(args) + "\n");
  fs::permissions(stub, fs::perms::owner_all);
}

}  // namespace vexlotest
