// The extension libraries of libtqareduce.so, through a host process started from a
// scratch folder that holds copies of the libraries, of the host and of two test
// extensions under the names the loader must take or pass over.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hostrun.h"
#include "record_checks.h"
#include "support.h"

namespace fs = std::filesystem;
using tqatest::CopyLibrary;
using tqatest::Line;
using tqatest::Words;

using tqatest::Count;

TEST(ExtensionLibraries, LoadedFirstInNameOrderAndTheRestPassedOver) {
  tqatest::TempDir scratch;
  const fs::path dir = scratch.path();
  tqatest::CopyLibrary(TQA_LIB_TQA, TQA_LIB_TQA_SONAME, "libtqa.so", dir);
  tqatest::CopyLibrary(TQA_LIB_TQAREDUCE, TQA_LIB_TQAREDUCE_SONAME, "libtqareduce.so", dir);
  fs::copy_file(TQA_EXT_HOST, dir / "host");

  // Copies of the marker extension, each registering a name after its own file name.
  for (const char* name : {"libtqareduce_marker.so", "libTqaReduce_Upper.so",
                           // the library's own name in other letters, and the wrapper libraries
                           "libTQAREDUCE.so", "libtqa.reduce.NET.so", "libtqa.reduce.x64.NET.so",
                           // names that do not end in .so
                           "libtqareduce_marker.so.1", "libtqareduce_marker.so~",
                           // for the host's own scan of its folder
                           "libtqahost_a.so", "libtqahost_skipped.so"}) {
    fs::copy_file(TQA_EXT_MARKER, dir / name);
  }
  fs::copy_file(TQA_EXT_OVERRIDE, dir / "libtqareduce_override.so");
  fs::copy_file(TQA_EXT_FILTER, dir / "libtqareduce_filter.so");
  tqatest::WriteFile((dir / "libtqareduce_broken.so").string(), std::string("not an ELF file\n"));
  fs::create_directory(dir / "libtqareduce_folder.so");
  // Another name for the library's own file.
  fs::create_symlink("libtqareduce.so", dir / "libtqareduce_self.so");

  const std::string log = (dir / "log.txt").string();
  std::string output;
  const int rc = tqatest::RunHost(dir, &output);
  ASSERT_EQ(rc, 0) << output;

  // Extensions first, in name order ignoring case; the override extension's Workspace
  // before the built-in classes, which follow in table order.
  const auto load = Words(Line(output, "load:"));
  ASSERT_GE(load.size(), 4u) << output;
  EXPECT_EQ(std::vector<std::string>(load.begin(), load.begin() + 4),
            (std::vector<std::string>{"Loaded:libtqareduce_marker.so", "Workspace", "BrevixFactoryCal",
                                      "Loaded:libTqaReduce_Upper.so"}));
  tqatest::ExpectTableOrder(load, 4);
  EXPECT_EQ(std::count(load.begin(), load.end(), "Workspace"), 1);  // by the extension alone

  // A program's own loader scans the program's folder, once.
  auto host = load;
  host.push_back("Loaded:libtqahost_a.so");
  EXPECT_EQ(tqatest::Words(tqatest::Line(output, "host:")), host);

  EXPECT_EQ(Line(output, "workspace: "), "extension");
  EXPECT_EQ(Line(output, "duplicate: "), "empty");
  EXPECT_EQ(Line(output, "name-only duplicate: "), "empty") << "the class's identifier is registered by nobody";

  // The filter extension, loaded by the same scan though it reaches another registry.
  const auto filters = Words(Line(output, "filters:"));
  EXPECT_EQ(filters, (std::vector<std::string>{"Extension", "QX7", "Bayer", "ZUL-JT", "ZUL-MV", "Tiberne", "Pascor", "Solvad", "MV9", "Veldra", "Liskor", "Generic", "Zorvath", "Basic", "User", "VarUser"})) << output;
  EXPECT_EQ(Line(output, "grey: "), "ExtensionFilter");

  // Each built-in registration of a taken name refused once; the broken file logged;
  // nothing else tried.
  const auto bytes = tqatest::ReadFile(log);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(tqatest::Count(text, "CReduceObjectFactory::Register: Failed to register Workspace as id "
                        "{E48740C1-D51E-4531-88A6-030ED91ECEAE}\r\n"),
            1u)
      << text;
  EXPECT_EQ(Count(text, "CReduceObjectFactory::Register: Failed to register BrevixFactoryCal as id "
                        "{245A5CD5-2F58-4D08-90AC-FB6E78C7EC41}\r\n"),
            1u)
      << text;
  EXPECT_EQ(Count(text, "Failed to register"), 2u) << text;
  EXPECT_EQ(Count(text, "cannot load"), 1u) << text;
  EXPECT_EQ(Count(text, "CExtensionLibraries::Ensure(libtqareduce*.so): cannot load " +
                            (dir / "libtqareduce_broken.so").string() + ": "),
            1u)
      << text;
}
