// The merged file system over native folders and a recording table: resolution order,
// made-up directories at and above mount points, would-be files, listings and the
// pass-through of the changing operations.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/flatfilesystem.h"
#include "tqa/mergefilesystem.h"
#include "tqa/strings.h"

using tqa::CMergeFileSystem;
using Entry = tqa::IFileSystem::CDirectoryEntry;

namespace {

// A table that records what it is asked to make or remove.
class Recorder : public tqa::CFlatFileSystem {
 public:
  explicit Recorder(std::initializer_list<const wchar_t*> files) {
    for (const wchar_t* f : files) {
      Entry e;
      e.path = f;
      e.name = std::wstring(f).substr(std::wstring(f).rfind(L'/') + 1);
      e.attributes = kFile;
      entries_.push_back(e);
    }
  }
  std::unique_ptr<tqa::IFile> OpenFile(const std::wstring&, uint32_t) override { return nullptr; }
  bool RemoveFile(const std::wstring& p) override { return calls.push_back(L"rm " + p), true; }
  bool MakeDir(const std::wstring& p, bool) override { return calls.push_back(L"mkdir " + p), true; }
  bool RemoveDir(const std::wstring& p, bool) override { return calls.push_back(L"rmdir " + p), true; }
  std::vector<std::wstring> calls;
};

std::vector<std::wstring> Names(const tqa::IFileSystem::CDirectoryListing& l) {
  std::vector<std::wstring> out;
  for (const Entry& e : l.entries) out.push_back(e.name);
  return out;
}

std::wstring W(const std::string& s) { return tqa::towide(s); }

}  // namespace

TEST(MergeFs, Tokenize) {
  std::vector<std::wstring> t{L"stale"};
  tqa::Tokenize(t, L"", L"/\\");
  EXPECT_TRUE(t.empty());
  tqa::Tokenize(t, L"//a\\\\b/c/", L"/\\");
  EXPECT_EQ(t, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  tqa::Tokenize(t, L"x", L"/");
  EXPECT_EQ(t, (std::vector<std::wstring>{L"x"}));
  tqa::Tokenize(t, L"///", L"/");
  EXPECT_TRUE(t.empty());
}

TEST(MergeFs, NoMounts) {
  CMergeFileSystem m;
  EXPECT_EQ(m.GetInfo(L"/").attributes, 0x80000000u);
  EXPECT_EQ(m.GetInfo(L"/a/b").attributes, 0x80000000u);
  EXPECT_EQ(m.OpenFile(L"/a", tqa::OpenAlways | tqa::Write), nullptr);
  EXPECT_TRUE(m.GetDirectoryListing(L"/", L"").entries.empty());
  EXPECT_FALSE(m.MakeDir(L"/a", true));
  EXPECT_FALSE(m.RemoveDir(L"/", true));
}

TEST(MergeFs, ResolutionOverNativeFolders) {
  tqatest::TempDir dir;
  std::filesystem::create_directories(dir.file("a/data"));
  std::filesystem::create_directories(dir.file("b"));
  tqatest::WriteFile(dir.file("b/f.txt"), std::string("in b"));
  tqa::IFileSystem* native = tqa::fileSystem();
  const std::wstring subA = W(dir.file("a/data")), subB = W(dir.file("b"));
  CMergeFileSystem m;
  ASSERT_TRUE(m.Mount(L"/", native, subA));
  ASSERT_TRUE(m.Mount(L"/x/y", native, subB));

  // /x: A asked first (it has no x), then the made-up directory above B's mount point.
  Entry x = m.GetInfo(L"/x");
  EXPECT_EQ(x.attributes, 1u);
  EXPECT_EQ(x.name, L"x");
  EXPECT_EQ(x.properties.nValues(), 0);
  EXPECT_EQ(m.GetInfo(L"/X/Y/").attributes, 1u);
  // Once A holds x, its entry wins.
  std::filesystem::create_directories(dir.file("a/data/x"));
  x = m.GetInfo(L"/x");
  EXPECT_EQ(x.attributes & 1u, 1u);
  EXPECT_EQ(x.properties.GetValue("ResolvedPath"), tqa::toutf8(subA) + "/x");

  // /x/y/f.txt: asked of A (as data/x/y/f.txt) first, found in B.
  const Entry f = m.GetInfo(L"/x//y/F.TXT");
  EXPECT_EQ(f.attributes & 2u, 2u);
  EXPECT_EQ(f.properties.GetValue("ResolvedPath"), tqa::toutf8(subB) + "/F.TXT");
  auto in = m.OpenFile(L"/x/y/f.txt", tqa::OpenExisting | tqa::Read);
  ASSERT_TRUE(in);
  char buf[4];
  EXPECT_EQ(in->Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "in b");

  // Missing everywhere: reported missing, created in the first mount below which it lies.
  EXPECT_EQ(m.GetInfo(L"/new.txt").attributes, 0x80000000u);
  EXPECT_FALSE(m.RemoveFile(L"/new.txt"));
  auto out = m.OpenFile(L"/new.txt", tqa::CreateAlways | tqa::Write);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Write("hi", 2), 2u);
  out.reset();
  EXPECT_EQ(tqatest::ReadFile(dir.file("a/data/new.txt")).size(), 2u);
  EXPECT_TRUE(m.RemoveFile(L"/new.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("a/data/new.txt")));

  // Working directory through made-up and mounted directories.
  ASSERT_TRUE(m.SetCurrentWorkingDirectory(L"/x/y"));
  EXPECT_EQ(m.GetCurrentWorkingDirectory(), L"/x/y/");
  EXPECT_EQ(m.GetFullPath(L"f.txt"), L"/x/y/f.txt");
  EXPECT_EQ(m.GetFullPath(L"/a\\b"), L"/a\\b");
  EXPECT_FALSE(m.SetCurrentWorkingDirectory(L"/x/y/f.txt"));
  EXPECT_EQ(Names(m.GetDirectoryListing(L"", L"*.txt")), (std::vector<std::wstring>{L"f.txt"}));
}

TEST(MergeFs, ListingsAndChanges) {
  Recorder a{L"/r/one.txt", L"/r/same.txt"}, b{L"/same.TXT", L"/two.txt"};
  CMergeFileSystem m;
  m.Mount(L"/m1", &a, L"/r");
  m.Mount(L"/a/b/c", &b, L"/");
  // Made-up directories for the mount points, whatever the pattern.
  auto root = m.GetDirectoryListing(L"/", L"*.txt");
  ASSERT_EQ(Names(root), (std::vector<std::wstring>{L"m1", L"c"}));
  EXPECT_EQ(root.entries[0].path, L"/m1");
  EXPECT_EQ(root.entries[1].path, L"/a/b/c");
  EXPECT_EQ(root.entries[1].properties.nValues(), 0);

  // Two mounts listing one name: the first wins, entries tagged with owner and path.
  m.Mount(L"/m1", &b, L"/");
  auto l = m.GetDirectoryListing(L"/M1/", L"");
  ASSERT_EQ(Names(l), (std::vector<std::wstring>{L"one.txt", L"same.txt", L"two.txt"}));
  EXPECT_EQ(l.entries[1].path, L"/M1/same.txt");
  EXPECT_EQ(l.entries[1].properties.GetValue("ResolvedPath"), "/r/same.txt");
  EXPECT_EQ(static_cast<void*>(l.entries[2].properties["FileSystem"]), static_cast<void*>(&b));

  // Removing a directory that is only a mount point, or above one, is refused.
  EXPECT_FALSE(m.RemoveDir(L"/a/b", true));
  EXPECT_FALSE(m.RemoveDir(L"/a/b/c", true));
  EXPECT_FALSE(m.RemoveDir(L"/", false));
  EXPECT_TRUE(m.RemoveFile(L"/m1/two.txt"));
  EXPECT_EQ(b.calls, (std::vector<std::wstring>{L"rm /two.txt"}));

  EXPECT_FALSE(m.MakeDir(L"/m1/x", false));  // more than one mount
  EXPECT_FALSE(m.Unmount(L"/m1/", &b));        // not the same string
  EXPECT_FALSE(m.Unmount(L"/m1", nullptr));
  EXPECT_TRUE(m.Unmount(L"/M1", &b));
  EXPECT_TRUE(m.Unmount(L"/a/b/c", &b));
  ASSERT_EQ(m.mounts().size(), 1u);
  CMergeFileSystem one;
  one.Mount(L"/m", &a, L"r");
  EXPECT_TRUE(one.MakeDir(L"/m/x", true));
  EXPECT_EQ(a.calls.back(), L"mkdir r//m/x");

  CMergeFileSystem copy = m;  // copies share the mounted systems
  EXPECT_EQ(copy.mounts().size(), 1u);
  EXPECT_EQ(copy.mounts()[0].mountedSystem, &a);
}
