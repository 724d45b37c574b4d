// Side-file names read from files: joined to their folder when they stay inside it, in
// both string forms; absolute names, drives and schemes, NUL and ".." segments refused.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tqa/sidefile.h"
#include "tqa/strings.h"

namespace {

TEST(SideFile, NamesThatStayInsideTheFolderAreJoinedAndOthersRefused) {
  struct Case {
    std::string directory, name;
    std::optional<std::string> joined;
  };
  const Case cases[] = {
      {"/data/rec", "bp.kbp", "/data/rec/bp.kbp"},
      {"/data/rec/", "sub/dir\\gain.kqg", "/data/rec/sub/dir\\gain.kqg"},
      {"", "bp.kbp", "bp.kbp"},
      {"/data", "./x/./y", "/data/./x/./y"},
      {"/data", "..x/y..z/...", "/data/..x/y..z/..."},
      {"/data", "a..", "/data/a.."},
      {"/data", "", std::nullopt},
      {"/data", "/etc/passwd", std::nullopt},
      {"/data", "\\\\server\\share\\f", std::nullopt},
      {"/data", "\\f", std::nullopt},
      {"/data", "C:f", std::nullopt},
      {"/data", "c:\\f", std::nullopt},
      {"/data", "file:///etc/passwd", std::nullopt},
      {"/data", "..", std::nullopt},
      {"/data", "../f", std::nullopt},
      {"/data", "a/../../f", std::nullopt},
      {"/data", "a\\..\\f", std::nullopt},
      {"/data", "a/..", std::nullopt},
      {"/data", std::string("a\0b", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tqa::path::ResolveSideFile(c.directory, c.name, '/'), c.joined);
    const std::optional<std::wstring> wide =
        tqa::path::ResolveSideFile(tqa::towide(c.directory), tqa::towide(c.name), '/');
    EXPECT_EQ(wide.has_value(), c.joined.has_value());
    if (wide && c.joined) {
      EXPECT_EQ(*wide, tqa::towide(*c.joined));
    }
  }
  EXPECT_EQ(tqa::path::ResolveSideFile(std::string("d"), std::string("f"), '\\'), "d\\f");
}

// The folder a file's side files are joined to: its directory, and the root for a file
// right under it, so that "/r.kvmov" names "/bp.kbp" and not "bp.kbp" in the working folder.
TEST(SideFile, FoldersOfFilesUnderTheRootAndElsewhere) {
  const struct {
    std::string path, folder, joined;
  } cases[] = {
      {"/r.kvmov", "/", "/bp.kbp"},
      {"\\r.kvmov", "\\", "\\bp.kbp"},
      {"//r.kvmov", "/", "/bp.kbp"},
      {"/data/r.kvmov", "/data", "/data/bp.kbp"},
      {"/data//r.kvmov", "/data", "/data/bp.kbp"},
      {"data/r.kvmov", "data", "data/bp.kbp"},
      {"r.kvmov", "", "bp.kbp"},
      {"C:\\r.kvmov", "C:", "C:/bp.kbp"},
      {"", "", "bp.kbp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(tqa::path::SideFileFolder(c.path), c.folder);
    EXPECT_EQ(tqa::path::SideFileFolder(tqa::towide(c.path)), tqa::towide(c.folder));
    EXPECT_EQ(tqa::path::ResolveSideFile(tqa::path::SideFileFolder(c.path), std::string("bp.kbp"), '/'), c.joined);
  }
}

}  // namespace
