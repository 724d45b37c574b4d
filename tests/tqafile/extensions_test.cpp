// The extension libraries of libtqafile.so, through a host process started from a
// scratch folder that holds copies of the libraries, of the host and of two test
// extensions under the names the loader must take or pass over.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hostrun.h"
#include "support.h"

namespace fs = std::filesystem;

TEST(ImagerFileExtensions, LoadedFirstInNameOrderOnceAndTheRestPassedOver) {
  tqatest::TempDir scratch;
  const fs::path dir = scratch.path();
  tqatest::CopyLibrary(TQA_LIB_TQA, TQA_LIB_TQA_SONAME, "libtqa.so", dir);
  tqatest::CopyLibrary(TQA_LIB_TQAREDUCE, TQA_LIB_TQAREDUCE_SONAME, "libtqareduce.so", dir);
  tqatest::CopyLibrary(TQA_LIB_TQAFILE, TQA_LIB_TQAFILE_SONAME, "libtqafile.so", dir);
  fs::copy_file(TQA_EXT_HOST, dir / "host");

  // Copies of the marker extension, each registering a format named after its own file.
  for (const char* name : {"libtqafile_marker.so", "libTqaFile_Upper.so",
                           // the library's own name in capitals, and the wrapper library
                           "libTQAFILE.so", "libtqafilejni.so", "libTQAFILEJNI.so",
                           // not ending in .so
                           "libtqafile_marker.so.1"}) {
    fs::copy_file(TQA_EXT_MARKER, dir / name);
  }
  fs::copy_file(TQA_EXT_FITS, dir / "libtqafile_fits.so");
  tqatest::WriteFile((dir / "libtqafile_broken.so").string(), std::string("not an ELF file\n"));

  const std::string log = (dir / "log.txt").string();
  std::string output;
  const int rc = tqatest::RunHost(dir, &output);
  ASSERT_EQ(rc, 0) << output;

  // Registered while libtqafile.so loaded, in name order ignoring case; the built-in
  // formats follow (FITS, taken by the extension, not among them).
  const std::vector<std::string> loaded = {"FITS", "Loaded:libtqafile_marker.so", "Loaded:libTqaFile_Upper.so"};
  const auto extensionsFirst = [&](const std::vector<std::string>& names) {
    EXPECT_GT(names.size(), loaded.size());
    if (names.size() < loaded.size()) return;
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(loaded.size())), loaded);
    for (size_t i = loaded.size(); i < names.size(); ++i) {
      EXPECT_NE(names[i].rfind("Loaded:", 0), 0u) << names[i];
      EXPECT_NE(names[i], "FITS");
    }
  };
  const std::vector<std::string> atLoad = tqatest::Words(tqatest::Line(output, "load:"));
  extensionsFirst(atLoad);
  // The extension keeps the name; the built-in registration is refused.
  EXPECT_EQ(tqatest::Line(output, "builtin: "), "refused");
  // A library put into the folder afterwards is not loaded: the folder is scanned once.
  EXPECT_EQ(tqatest::Words(tqatest::Line(output, "again:")), atLoad);

  const auto bytes = tqatest::ReadFile(log);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(tqatest::Count(text, "cannot load"), 1u) << text;
  EXPECT_EQ(tqatest::Count(text, "CExtensionLibraries::Ensure(libtqafile*.so): cannot load " +
                                     (dir / "libtqafile_broken.so").string() + ": "),
            1u)
      << text;
}
