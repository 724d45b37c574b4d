// The flat in-memory directory: lookups, implicit directories, listings with patterns,
// the working directory and the three table helpers, on small tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tqa/flatfilesystem.h"

using tqa::CFlatFileSystem;
using Entry = tqa::IFileSystem::CDirectoryEntry;

namespace {

// Directory under test, built straight from path and attribute pairs. The constructor fills the
// inherited entries_ itself, so each test fixes both the rows and their order, and the overrides
// below are stubs apart from the refresh hook.
class Table : public CFlatFileSystem {
 public:
  Table(std::initializer_list<std::pair<const wchar_t*, uint32_t>> items) {
    for (const auto& [path, attributes] : items) {
      Entry e;
      e.path = path;
      // With no slash, rfind gives npos and adding 1 wraps to 0, so the whole path becomes the
      // name. A path ending in a slash, such as "/a/", gets an empty name.
      e.name = std::wstring(path).substr(std::wstring(path).rfind(L'/') + 1);
      e.attributes = attributes;
      // Size 7 marks an entry as stored; UpdateDirectoryEntry changes it to 99, so a test can tell
      // from the size whether an entry was refreshed.
      e.size = 7;
      entries_.push_back(e);
    }
  }
  std::unique_ptr<tqa::IFile> OpenFile(const std::wstring&, uint32_t) override { return nullptr; }
  bool RemoveFile(const std::wstring&) override { return false; }
  bool MakeDir(const std::wstring&, bool) override { return false; }
  bool RemoveDir(const std::wstring&, bool) override { return false; }
  bool UpdateDirectoryEntry(Entry& e) override {
    ++updates;
    e.size = 99;
    return true;
  }
  std::vector<std::wstring> Paths() const {
    std::vector<std::wstring> out;
    for (const Entry& e : entries_) out.push_back(e.path);
    return out;
  }
  int updates = 0;
};

std::vector<std::wstring> Names(const tqa::IFileSystem::CDirectoryListing& l) {
  std::vector<std::wstring> out;
  for (const Entry& e : l.entries) out.push_back(e.name);
  return out;
}

}  // namespace

TEST(FlatFs, InfoAndImplicitDirectories) {
  Table t{{L"/a/x.txt", 2}, {L"/a/y.txt", 2}, {L"/b.txt", 2}};
  // No row holds "/a" itself; it exists only because "/a/x.txt" and "/a/y.txt" lie below it, and
  // the match ignores case.
  const Entry a = t.GetInfo(L"/A");
  EXPECT_EQ(a.attributes, 1u);
  EXPECT_EQ(a.name, L"A");  // named after the path asked for
  EXPECT_EQ(a.path, L"/A");
  EXPECT_EQ(a.size, 0);
  EXPECT_TRUE(a.modified.ok());
  EXPECT_EQ(t.updates, 0);  // implicit directories are not refreshed
  EXPECT_EQ(t.GetInfo(L"/c").attributes, 0x80000000u);
  EXPECT_EQ(t.updates, 0);
  // Backslash and upper case still find the row, and the result carries the stored spelling,
  // unlike the implicit directory above.
  const Entry x = t.GetInfo(L"/a\\X.TXT");
  EXPECT_EQ(x.path, L"/a/x.txt");
  EXPECT_EQ(x.size, 99);
  EXPECT_EQ(t.updates, 1);
  EXPECT_TRUE(t.IsDirectory(L"/a/"));
  EXPECT_TRUE(t.FileExists(L"/b.txt"));
}

TEST(FlatFs, ListingsFollowTableOrder) {
  Table t{{L"/a/x.txt", 2}, {L"/a/y.txt", 2}, {L"/b.txt", 2}};
  auto all = t.GetDirectoryListing(L"/", L"*");
  EXPECT_EQ(all.fileSystem, &t);
  EXPECT_EQ(all.directory, L"/");
  // The two rows under "/a" collapse into one entry, placed where the first of them stands in the
  // table.
  ASSERT_EQ(Names(all), (std::vector<std::wstring>{L"a", L"b.txt"}));
  EXPECT_EQ(all.entries[0].attributes, 1u);
  EXPECT_EQ(all.entries[0].path, L"/a");
  // A size of 99 here would mean that listing refreshes its entries.
  EXPECT_EQ(all.entries[1].size, 7);  // the stored entry
  EXPECT_EQ(Names(t.GetDirectoryListing(L"/", L"*.txt")), (std::vector<std::wstring>{L"b.txt"}));
  EXPECT_EQ(Names(t.GetDirectoryListing(L"/", L"")).size(), 2u);
  EXPECT_TRUE(t.GetDirectoryListing(L"a", L"*").entries.empty());  // relative, used as it stands
  ASSERT_TRUE(t.SetCurrentWorkingDirectory(L"/a"));
  EXPECT_EQ(t.GetCurrentWorkingDirectory(), L"/a/");
  // An empty directory argument means the working directory, and an empty pattern matches
  // everything.
  EXPECT_EQ(Names(t.GetDirectoryListing(L"", L"")), (std::vector<std::wstring>{L"x.txt", L"y.txt"}));
  EXPECT_EQ(t.GetFullPath(L"z"), L"/a/z");
  EXPECT_EQ(t.GetFullPath(L"/q\\r"), L"/q/r");
  EXPECT_FALSE(t.SetCurrentWorkingDirectory(L"/b.txt"));
  EXPECT_FALSE(t.SetCurrentWorkingDirectory(L"/nope"));
  EXPECT_EQ(t.GetCurrentWorkingDirectory(), L"/a/");

  // The rows differ only in the case of their directory, so they give one implicit entry, spelled
  // as in the first row.
  Table cased{{L"/A/x", 2}, {L"/a/y", 2}};
  EXPECT_EQ(Names(cased.GetDirectoryListing(L"/", L"*")), (std::vector<std::wstring>{L"A"}));
}

TEST(FlatFs, TableHelpers) {
  Table t{{L"/a/xy", 2}, {L"/a/x", 2}, {L"/d", 1}};
  EXPECT_TRUE(t.DeleteFileImpl(L"/a/x"));
  // "/a/xy" stays although it begins with the deleted path: whole paths are compared, not
  // prefixes.
  EXPECT_EQ(t.Paths(), (std::vector<std::wstring>{L"/a/xy", L"/d"}));
  EXPECT_FALSE(t.DeleteFileImpl(L"/d"));
  // Deleting a path that is not there counts as success.
  EXPECT_TRUE(t.DeleteFileImpl(L"/unknown"));

  EXPECT_FALSE(t.RemoveDirectoryImpl(L"/a", false));  // not empty
  EXPECT_TRUE(t.RemoveDirectoryImpl(L"/unknown", false));
  EXPECT_FALSE(t.RemoveDirectoryImpl(L"/a/xy", false));  // a file

  EXPECT_FALSE(t.CreateDirectoryImpl(L"/a/xy", false));
  EXPECT_TRUE(t.CreateDirectoryImpl(L"/a", false));  // implicit: nothing added
  EXPECT_TRUE(t.CreateDirectoryImpl(L"/d", false));
  EXPECT_EQ(t.Paths().size(), 2u);
  EXPECT_FALSE(t.CreateDirectoryImpl(L"/n/m", false));  // no parent
  // The missing parent "/d/e" is appended before "/d/e/f".
  EXPECT_TRUE(t.CreateDirectoryImpl(L"/d/e/f", true));
  EXPECT_EQ(t.Paths(), (std::vector<std::wstring>{L"/a/xy", L"/d", L"/d/e", L"/d/e/f"}));

  EXPECT_TRUE(t.RemoveDirectoryImpl(L"/d", true));
  EXPECT_TRUE(t.RemoveDirectoryImpl(L"/a", true));
  EXPECT_TRUE(t.Paths().empty());

  Table empty{};
  // With no rows at all, creation fails even when recursive, whereas "/g" in the next test
  // succeeds beside a single file.
  EXPECT_FALSE(empty.CreateDirectoryImpl(L"/x", false));
  EXPECT_FALSE(empty.CreateDirectoryImpl(L"/x", true));

  // An entry whose path is the directory itself is no child of it: recursive removal ends.
  Table odd{{L"/a/", 1}, {L"/a/f", 2}};
  EXPECT_EQ(Names(odd.GetDirectoryListing(L"/a", L"*")), (std::vector<std::wstring>{L"f"}));
  odd.RemoveDirectoryImpl(L"/a", true);
  EXPECT_EQ(odd.Paths(), (std::vector<std::wstring>{L"/a/"}));
}

TEST(FlatFs, CopiesAreIndependent) {
  Table t{{L"/f", 2}};
  ASSERT_TRUE(t.CreateDirectoryImpl(L"/g", false));
  // Copied while the table holds "/f" and "/g", so deleting from u must leave two rows in t and
  // one in u.
  Table u = t;
  u.DeleteFileImpl(L"/f");
  EXPECT_EQ(t.Paths().size(), 2u);
  EXPECT_EQ(u.Paths().size(), 1u);
}
