// The file-system interface and the native file system: listings against Python's
// os.scandir, full paths against realpath, copies with progress, moves that never
// replace, copies and moves under every single fault, a full disk and a kill, directory
// trees, temporary files and the flat entry and listing functions.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "filesizelimit.h"
#include "support.h"
#include "tqa/file.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/iofaults.h"
#include "tqa/memfile.h"
#include "tqa/path.h"
#include "tqa/strings.h"
#include "tqa_basics.h"
#include "tqa_filesystem.h"

namespace {

using tqa::IFileSystem;
using tqatest::Exists;
using tqatest::ReadText;
using tqatest::TempDir;
using tqatest::WriteFile;

std::wstring W(const std::string& s) { return tqa::towide(s); }
std::string U(const std::wstring& s) { return tqa::toutf8(s); }


tqa::CFileSystem& Fs() { return *tqa::fileSystem(); }

// A tree with names whose order differs between bytes and ASCII case, a folder, a
// read-only file and links (to a folder, and dangling).
void MakeTree(const TempDir& dir) {
  for (const char* name : {"b.txt", "A.csv", "a.TXT", "_under", "Zeta.dat", "zeta.CSV", "é.txt"})
    WriteFile(dir.file(name), std::string(name));
  ASSERT_EQ(::mkdir(dir.file("Folder").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.file("b.txt").c_str(), 0444), 0);
  ASSERT_EQ(::symlink("Folder", dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.file("dangling").c_str()), 0);
}

TEST(FileSystem, ListingsAgreeWithPythonScandir) {
  TempDir dir;
  MakeTree(dir);
  // name, directory bit, read-only bit, size and 100-ns ticks since 1601 from stat().
  const std::string expected = tqatest::Peer("filesystem_scandir.py", {dir.path()});
  IFileSystem::CDirectoryListing listing = Fs().GetDirectoryListing(W(dir.path()), L"");
  EXPECT_EQ(listing.fileSystem, &Fs());
  EXPECT_EQ(listing.directory, W(dir.path()));
  std::string got;
  for (const auto& e : listing.entries) {
    got += U(e.name) + " " + std::to_string(e.attributes) + " " + std::to_string(e.size) + " " +
           std::to_string(e.modified.asTimestampFiletime()) + "\n";
    EXPECT_EQ(e.path, W(dir.path() + "/") + e.name);
  }
  EXPECT_EQ(got, expected);

  // Two alternatives of the pattern, ASCII case ignored.
  std::vector<std::string> names;
  for (const auto& e : Fs().GetDirectoryListing(W(dir.path()), L"*.txt|*.csv").entries) names.push_back(U(e.name));
  EXPECT_EQ(names, (std::vector<std::string>{"A.csv", "a.TXT", "b.txt", "zeta.CSV", "é.txt"}));
  EXPECT_TRUE(Fs().GetDirectoryListing(W(dir.file("nothing")), L"").entries.empty());
}

TEST(FileSystem, InfoAndKinds) {
  TempDir dir;
  MakeTree(dir);
  const IFileSystem::CDirectoryEntry a = Fs().GetInfo(W(dir.file("Folder/")));
  EXPECT_EQ(a.name, L"Folder");
  EXPECT_EQ(a.path, W(dir.file("Folder")));
  EXPECT_EQ(a.attributes, 1u);
  EXPECT_EQ(Fs().GetInfo(W(dir.file("folder"))).name, L"Folder");  // the name the folder holds
  EXPECT_EQ(Fs().GetInfo(W(dir.file("b.txt"))).attributes, 6u);
  EXPECT_EQ(Fs().GetInfo(W(dir.file("b.txt"))).size, 5);
  EXPECT_EQ(Fs().GetInfo(W(dir.file("none"))).attributes, 0x80000000u);
  EXPECT_EQ(Fs().GetInfo(L"").attributes, 0x80000000u);
  EXPECT_EQ(Fs().GetInfo(L"/").attributes, 1u);
  struct Kind {
    const char* name;
    bool file, exists, directory;
  } kinds[] = {{"Folder", false, false, true}, {"link", false, false, true},   {"A.csv", true, true, false},
               {"none", false, false, false},  {"dangling", true, true, false}};
  for (const auto& k : kinds) {
    EXPECT_EQ(Fs().IsFile(W(dir.file(k.name))), k.file) << k.name;
    EXPECT_EQ(Fs().FileExists(W(dir.file(k.name))), k.exists) << k.name;
    EXPECT_EQ(Fs().IsDirectory(W(dir.file(k.name))), k.directory) << k.name;
  }
}

TEST(FileSystem, FullPathsAgreeWithRealpath) {
  TempDir dir;
  tqa::CCWDFixer fixer;
  ASSERT_TRUE(Fs().SetCurrentWorkingDirectory(W(dir.path())));
  EXPECT_EQ(Fs().GetCurrentWorkingDirectory(), W(dir.path()));
  for (const char* p : {"a", "a/b/../c", "./x/./y/", "../../..", "/", "/..", "//a//b", "/a/./b/..", "x/../..",
                        "...", "a/.hidden", "../z", "/tmp/../../etc", "a/b/c/../../.."}) {
    std::string expected;
    ASSERT_EQ(tqatest::Run("realpath -m -s -- " + tqatest::ShellQuote(p), &expected), 0);
    if (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(U(Fs().GetFullPath(W(p))), expected) << p;
  }
  EXPECT_EQ(Fs().GetFullPath(L"a\\b\\..\\c"), W(dir.path() + "/a/c"));
  EXPECT_EQ(Fs().GetFullPath(L""), L"");
}

struct ProgressLog {
  std::vector<std::pair<int64_t, int64_t>> calls;
  static void Record(int64_t total, int64_t done, void* self) {
    static_cast<ProgressLog*>(self)->calls.emplace_back(total, done);
  }
};

TEST(FileSystem, CopyReportsProgressPerChunk) {
  TempDir dir;
  const int64_t chunk = 0x80000;
  struct Case {
    int64_t size;
    std::vector<std::pair<int64_t, int64_t>> calls;
  } cases[] = {
      {0, {{0, 0}}},
      {5, {{5, 0}, {5, 5}}},
      {chunk, {{chunk, 0}, {chunk, chunk}}},
      {chunk * 5 / 2, {{chunk * 5 / 2, 0}, {chunk * 5 / 2, chunk}, {chunk * 5 / 2, chunk * 2}, {chunk * 5 / 2, chunk * 5 / 2}}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c.size));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    tqatest::WriteFile(dir.file("src"), bytes);
    ProgressLog log;
    ASSERT_TRUE(IFileSystem::Copy(&Fs(), W(dir.file("src")), &Fs(), W(dir.file("dst")), true, &ProgressLog::Record, &log));
    EXPECT_EQ(log.calls, c.calls) << c.size;
    EXPECT_EQ(tqatest::ReadFile(dir.file("dst")), bytes);
    std::string cmp;
    EXPECT_EQ(tqatest::Run("cmp " + tqatest::ShellQuote(dir.file("src")) + " " + tqatest::ShellQuote(dir.file("dst"))), 0);
  }
  // Without overwrite an existing destination stays; a missing source creates nothing.
  WriteFile(dir.file("dst"), std::string("keep"));
  EXPECT_FALSE(IFileSystem::Copy(&Fs(), W(dir.file("src")), &Fs(), W(dir.file("dst")), false, nullptr, nullptr));
  EXPECT_EQ(tqatest::ReadFile(dir.file("dst")).size(), 4u);
  EXPECT_FALSE(IFileSystem::Copy(&Fs(), W(dir.file("nope")), &Fs(), W(dir.file("new")), true, nullptr, nullptr));
  EXPECT_FALSE(Exists(dir.file("new")));
  EXPECT_FALSE(IFileSystem::Copy(nullptr, W(dir.file("src")), &Fs(), W(dir.file("new")), true, nullptr, nullptr));
  // Between open files, from the source's position.
  tqa::CMemFile in, out;
  in.Write("0123456789", 10);
  in.Seek(4, tqa::IFile::kBegin);
  EXPECT_TRUE(IFileSystem::Copy(&in, &out, 3, nullptr, nullptr));
  EXPECT_FALSE(IFileSystem::Copy(&in, &out, 10, nullptr, nullptr));  // the source runs out
  EXPECT_TRUE(IFileSystem::Copy(&in, &Fs(), W(dir.file("whole")), false, nullptr, nullptr));
  EXPECT_EQ(tqatest::ReadFile(dir.file("whole")).size(), 10u);
}

// A destination that takes fewer bytes than offered; records what is removed.
class ShortFs : public IFileSystem {
 public:
  class ShortFile : public tqa::CMemFile {
   public:
    uint32_t Write(const void* data, uint32_t count) override {
      return tqa::CMemFile::Write(data, count > 10 ? count - 1 : count);
    }
  };
  std::unique_ptr<tqa::IFile> OpenFile(const std::wstring&, uint32_t) override {
    return std::make_unique<ShortFile>();
  }
  CDirectoryListing GetDirectoryListing(const std::wstring&, const std::wstring&) override { return {}; }
  CDirectoryEntry GetInfo(const std::wstring&) override { return {}; }
  bool RemoveFile(const std::wstring& path) override {
    removed.push_back(path);
    return true;
  }
  bool MakeDir(const std::wstring&, bool) override { return false; }
  bool RemoveDir(const std::wstring&, bool) override { return false; }
  bool SetCurrentWorkingDirectory(const std::wstring&) override { return false; }
  std::wstring GetCurrentWorkingDirectory() override { return {}; }
  std::wstring GetFullPath(const std::wstring& p) override { return p; }
  std::vector<std::wstring> removed;
};

TEST(FileSystem, ShortWriteFailsAndRemovesTheDestination) {
  TempDir dir;
  WriteFile(dir.file("src"), std::string(100, 'x'));
  ShortFs target;
  ProgressLog log;
  EXPECT_FALSE(IFileSystem::Copy(&Fs(), W(dir.file("src")), &target, L"out", true, &ProgressLog::Record, &log));
  EXPECT_EQ(target.removed, std::vector<std::wstring>{L"out"});
  EXPECT_EQ(log.calls, (std::vector<std::pair<int64_t, int64_t>>{{100, 0}}));
  EXPECT_FALSE(target.IsFile(L"out"));  // base kinds through GetInfo
}

// The native tree with capability bits: its faster copies are the generic ones through
// the plain native file system, and each records that it was chosen.
class CapableFs : public tqa::CFileSystem {
 public:
  using IFileSystem::Copy;
  explicit CapableFs(uint32_t caps) : caps_(caps) {}
  uint32_t GetCapabilities() override { return caps_; }
  std::vector<std::string> calls;

 protected:
  bool Copy(IFileSystem* sourceFs, const std::wstring& source, const std::wstring& destination, bool overwrite,
            ProgressFunction progress, void* user) override {
    calls.push_back("into");
    return IFileSystem::Copy(sourceFs, source, tqa::fileSystem(), destination, overwrite, progress, user);
  }
  bool Copy(const std::wstring& source, IFileSystem* destinationFs, const std::wstring& destination, bool overwrite,
            ProgressFunction progress, void* user) override {
    calls.push_back("out of");
    return IFileSystem::Copy(tqa::fileSystem(), source, destinationFs, destination, overwrite, progress, user);
  }
  bool Copy(const std::wstring& source, const std::wstring& destination, bool overwrite, ProgressFunction progress,
            void* user) override {
    calls.push_back("within");
    return IFileSystem::Copy(tqa::fileSystem(), source, tqa::fileSystem(), destination, overwrite, progress, user);
  }

 private:
  uint32_t caps_;
};

TEST(FileSystem, CapabilitiesChooseTheCopy) {
  TempDir dir;
  WriteFile(dir.file("src"), std::string(1000, 's'));
  const std::wstring src = W(dir.file("src"));
  CapableFs within(2), across(4), plain(0);
  EXPECT_TRUE(IFileSystem::Copy(&within, src, &within, W(dir.file("w")), false, nullptr, nullptr));
  EXPECT_EQ(within.calls, std::vector<std::string>{"within"});
  EXPECT_TRUE(IFileSystem::Copy(&across, src, &plain, W(dir.file("o")), false, nullptr, nullptr));
  EXPECT_TRUE(IFileSystem::Copy(&plain, src, &across, W(dir.file("i")), false, nullptr, nullptr));
  EXPECT_EQ(across.calls, (std::vector<std::string>{"out of", "into"}));
  // Within one file system that only copies across: staged through a temporary file,
  // reported as one run over twice the size, the staging file removed afterwards.
  across.calls.clear();
  ProgressLog log;
  EXPECT_TRUE(IFileSystem::Copy(&across, src, &across, W(dir.file("s")), false, &ProgressLog::Record, &log));
  EXPECT_EQ(across.calls, (std::vector<std::string>{"out of", "into"}));
  EXPECT_EQ(log.calls, (std::vector<std::pair<int64_t, int64_t>>{{2000, 0}, {2000, 1000}, {2000, 1000}, {2000, 2000}}));
  EXPECT_EQ(tqatest::ReadFile(dir.file("s")).size(), 1000u);
  EXPECT_TRUE(Fs().GetDirectoryListing(W(tqatest::ScratchDir()), L"tqa*").entries.empty());
  EXPECT_FALSE(IFileSystem::Copy(&across, src, &across, W(dir.file("s")), false, nullptr, nullptr));
  EXPECT_TRUE(Fs().GetDirectoryListing(W(tqatest::ScratchDir()), L"tqa*").entries.empty());
}

TEST(FileSystem, MoveNeverReplaces) {
  TempDir dir;
  WriteFile(dir.file("a"), std::string("A"));
  WriteFile(dir.file("b"), std::string("B"));
  EXPECT_FALSE(Fs().Move(W(dir.file("a")), W(dir.file("b"))));
  EXPECT_EQ(tqatest::ReadFile(dir.file("b")), std::vector<uint8_t>{'B'});
  EXPECT_TRUE(Exists(dir.file("a")));
  EXPECT_TRUE(Fs().Move(W(dir.file("a")), W(dir.file("c"))));
  EXPECT_FALSE(Exists(dir.file("a")));
  EXPECT_FALSE(Fs().Move(W(dir.file("missing")), W(dir.file("d"))));
  ASSERT_TRUE(Fs().MakeDir(W(dir.file("sub")), false));
  EXPECT_FALSE(Fs().Move(W(dir.file("c")), W(dir.file("sub"))));
  EXPECT_TRUE(Fs().Move(W(dir.file("sub")), W(dir.file("sub2"))));
  // Across devices (where the machine has a second one, such as /dev/shm) by copy.
  struct stat here {}, there {};
  if (::stat("/dev/shm", &there) == 0 && ::stat(dir.path().c_str(), &here) == 0 && here.st_dev != there.st_dev &&
      ::access("/dev/shm", W_OK) == 0) {
    const std::string away = "/dev/shm/tqa-move-" + std::to_string(::getpid());
    ASSERT_TRUE(Fs().Move(W(dir.file("c")), W(away)));
    EXPECT_FALSE(Exists(dir.file("c")));
    EXPECT_FALSE(Fs().Move(W(dir.file("b")), W(away)));
    EXPECT_TRUE(Fs().Move(W(away), W(dir.file("c"))));
    EXPECT_EQ(tqatest::ReadFile(dir.file("c")), std::vector<uint8_t>{'A'});
    ::unlink(away.c_str());
  }
}

// Copies to a native path, over an old file and to a new one, and a move across devices:
// every single failed call, a full disk and a kill leave what the destination held (the
// old file, or nothing) or the complete copy, the source intact, and no part of a copy
// beside them; a failure is reported.
TEST(FileSystem, CopiesAndMovesCompleteOrLeaveTheDestinationAsItWas) {
  TempDir dir;
  std::string source(60000, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 13 % 251);
  const std::string old = "the file the copy replaces";
  struct stat here {}, there {};
  const bool shm = ::stat("/dev/shm", &there) == 0 && ::stat(dir.path().c_str(), &here) == 0 &&
                   here.st_dev != there.st_dev && ::access("/dev/shm", W_OK) == 0;
  struct SCase {
    const char* name;
    bool over;  // an old file at the destination
    bool move;  // a move across devices rather than a copy
  };
  for (const SCase& c : {SCase{"a copy over an old file", true, false}, SCase{"a copy to a new file", false, false},
                         SCase{"a move across devices", false, true}}) {
    SCOPED_TRACE(c.name);
    if (c.move && !shm) continue;
    TempDir away;
    std::string folder = away.path();
    if (c.move) {
      folder = "/dev/shm/tqa-copy-" + std::to_string(::getpid());
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    }
    const std::string from = dir.file("source.bin"), to = folder + "/copy.bin";
    auto reset = [&] {
      WriteFile(from, source);
      std::remove(to.c_str());
      if (c.over) WriteFile(to, old);
    };
    auto run = [&] {
      return c.move ? Fs().Move(W(from), W(to)) : IFileSystem::Copy(&Fs(), W(from), &Fs(), W(to), c.over, nullptr, nullptr);
    };
    // What is left: the destination as it was or the copy (also after a false result
    // when only the sync of the folder after the rename failed), the source unless moved.
    reset();
    const uint64_t calls = tqatest::CountIoCalls(folder, run);
    auto check = [&](bool result, bool killed, uint64_t call) {
      const bool copied = Exists(to) && tqatest::ReadText(to) == source;
      const bool before = c.over ? Exists(to) && tqatest::ReadText(to) == old : !Exists(to);
      EXPECT_TRUE(copied || before);
      if (!killed && !(copied && !result && call == calls)) {
        EXPECT_EQ(copied, result);
      }
      const bool sourceThere = Exists(from) && tqatest::ReadText(from) == source;
      EXPECT_TRUE(sourceThere || (c.move && copied));
      const std::set<std::string> names = tqatest::FolderNames(folder);
      EXPECT_TRUE(names.empty() || names == std::set<std::string>{"copy.bin"});
    };
    for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      tqatest::SweepIoFaults(folder, fault, reset, run, [&](const tqatest::SFaultCase& f) {
        SCOPED_TRACE(f.call);
        EXPECT_TRUE(f.struck);
        check(f.result, false, f.call);
      });
    }
    tqatest::SweepCapacities(folder, {0, 1000, 40000}, reset, run,
                             [&](int64_t capacity, bool result, bool) {
                               SCOPED_TRACE(capacity);
                               check(result, false, 0);
                             });
    tqatest::SweepKills(folder, reset, run, [&](uint64_t call) {
      SCOPED_TRACE(call);
      // A copy a killed process linked under its hidden name goes with the next update.
      if (Exists(to)) {
        tqa::CFileUpdate next;
        if (next.Begin(nullptr, W(to), nullptr)) next.Abort();
      }
      check(false, true, call);
    });
    std::remove(to.c_str());
    if (c.move) ::rmdir(folder.c_str());
  }
}

TEST(FileSystem, SavedBytesAreWholeOrNothing) {
  // The bytes land whole, or the file keeps what it held; no file is left beside it.
  TempDir dir;
  const std::string file = dir.file("f.txt");
  WriteFile(file, std::string(100, 'a'));
  const std::string longer(300, 'b');
  bool replaced;
  {
    tqatest::FileSizeLimit limit(200);  // a disk that fills up part-way
    replaced = tqa::SaveWholeFile(&Fs(), W(file), nullptr, longer.data(), longer.size());
  }
  EXPECT_FALSE(replaced);
  EXPECT_EQ(ReadText(file), std::string(100, 'a'));
  EXPECT_EQ(Fs().GetDirectoryListing(W(dir.path()), L"").entries.size(), 1u);
  EXPECT_TRUE(tqa::SaveWholeFile(&Fs(), W(file), nullptr, longer.data(), longer.size()));
  EXPECT_EQ(ReadText(file), longer);
  EXPECT_TRUE(tqa::SaveWholeFile(&Fs(), W(file), nullptr, nullptr, 0));
  EXPECT_EQ(ReadText(file), "");
  EXPECT_FALSE(tqa::SaveWholeFile(&Fs(), W(dir.file("no/such/f.txt")), nullptr, longer.data(), longer.size()));
  EXPECT_EQ(Fs().GetDirectoryListing(W(dir.path()), L"").entries.size(), 1u);
}

TEST(FileSystem, WhatIsMadeTakesItsNameAsGiven) {
  // Beside x_FITS.tiff, every way of making x_fits.tiff makes that very name and leaves
  // x_FITS.tiff as it was; only opening an existing file takes it by its other case. The
  // folders on the way ("SUB" for "Sub") are found ignoring case.
  using tqa::EOpenMode;
  const auto open = [](uint32_t mode) {
    return [mode](const std::string& dir) {
      std::unique_ptr<tqa::IFile> f = Fs().OpenFile(W(dir + "/SUB/x_fits.tiff"), mode);
      return f != nullptr && f->WriteBytes("new", 3);
    };
  };
  const auto copy = [](bool overwrite) {
    return [overwrite](const std::string& dir) {
      return IFileSystem::Copy(&Fs(), W(dir + "/new"), &Fs(), W(dir + "/SUB/x_fits.tiff"), overwrite, nullptr, nullptr);
    };
  };
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;
    bool intoTheOther;  // the existing file is what is written
  } cases[] = {
      {"CreateAlways", open(EOpenMode::CreateAlways | EOpenMode::Write), false},
      {"CreateNew", open(EOpenMode::CreateNew | EOpenMode::Write), false},
      {"OpenAlways", open(EOpenMode::OpenAlways | EOpenMode::Write), false},
      {"OpenExisting", open(EOpenMode::OpenExisting | EOpenMode::Write), true},
      {"Copy, overwriting", copy(true), false},
      {"Copy", copy(false), false},
      {"Move", [](const std::string& dir) { return Fs().Move(W(dir + "/new"), W(dir + "/SUB/x_fits.tiff")); }, false},
      {"Replace", [](const std::string& dir) { return Fs().Replace(W(dir + "/new"), W(dir + "/SUB/x_fits.tiff")); },
       false},
      {"SaveWholeFile",
       [](const std::string& dir) { return tqa::SaveWholeFile(&Fs(), W(dir + "/SUB/x_fits.tiff"), nullptr, "new", 3); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("Sub").c_str(), 0777), 0);
    WriteFile(dir.file("Sub/x_FITS.tiff"), std::string("original"));
    WriteFile(dir.file("new"), std::string("new"));
    ASSERT_TRUE(c.make(dir.path()));
    if (c.intoTheOther) {
      EXPECT_EQ(ReadText(dir.file("Sub/x_FITS.tiff")), "newginal");
      EXPECT_FALSE(Exists(dir.file("Sub/x_fits.tiff")));
    } else {
      EXPECT_EQ(ReadText(dir.file("Sub/x_FITS.tiff")), "original");
      EXPECT_EQ(ReadText(dir.file("Sub/x_fits.tiff")), "new");
    }
  }
  // Folders alike: a new one beside another whose name differs in case alone.
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("DATA").c_str(), 0777), 0);
  WriteFile(dir.file("DATA/keep"), std::string("k"));
  EXPECT_TRUE(Fs().MakeDir(W(dir.file("data/Runs")), true));  // made in DATA
  EXPECT_TRUE(Fs().IsDirectory(W(dir.file("DATA/Runs"))));
  EXPECT_TRUE(Fs().MakeDir(W(dir.file("Data")), false));
  EXPECT_TRUE(Fs().MakeDir(W(dir.file("data")), true));
  for (const char* name : {"DATA", "Data", "data"}) {
    struct stat st {};
    EXPECT_TRUE(::lstat(dir.file(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << name;
  }
  EXPECT_EQ(ReadText(dir.file("DATA/keep")), "k");
}

TEST(FileSystem, DirectoryTrees) {
  TempDir dir;
  const std::wstring base = W(dir.path());
  EXPECT_TRUE(Fs().MakeDir(base + L"/a/b/c", true));
  EXPECT_TRUE(Fs().IsDirectory(base + L"/a/b/c"));
  EXPECT_TRUE(Fs().MakeDir(base + L"/a/b/c", true));
  EXPECT_FALSE(Fs().MakeDir(base + L"/a", false));
  WriteFile(dir.file("a/file"), std::string("f"));
  EXPECT_FALSE(Fs().MakeDir(base + L"/a/file/x", true));
  EXPECT_FALSE(Fs().RemoveDir(base + L"/a", false));  // not empty

  // Outside the tree: a folder the tree links to, which removal must leave alone.
  TempDir outside;
  WriteFile(outside.file("precious"), std::string("p"));
  ASSERT_EQ(::symlink(outside.path().c_str(), dir.file("a/b/to-outside").c_str()), 0);
  ASSERT_EQ(::symlink(outside.file("precious").c_str(), dir.file("a/to-file").c_str()), 0);
  WriteFile(dir.file("a/b/c/ro"), std::string("r"));
  ASSERT_EQ(::chmod(dir.file("a/b/c/ro").c_str(), 0444), 0);
  EXPECT_TRUE(Fs().RemoveDir(base + L"/A", true));  // found ignoring case
  EXPECT_FALSE(Exists(dir.file("a")));
  EXPECT_TRUE(Exists(outside.file("precious")));
  EXPECT_TRUE(Fs().RemoveDir(base + L"/a", true));  // nothing there

  // A link to a folder given as the tree itself: the link goes, the folder stays.
  ASSERT_EQ(::symlink(outside.path().c_str(), dir.file("alias").c_str()), 0);
  EXPECT_TRUE(Fs().RemoveDir(W(dir.file("alias")), true));
  EXPECT_FALSE(Exists(dir.file("alias")));
  EXPECT_TRUE(Exists(outside.file("precious")));
  EXPECT_FALSE(Fs().RemoveDir(W(outside.file("precious")), true));
  EXPECT_FALSE(Fs().RemoveFile(W(outside.path())));
}

TEST(FileSystem, TemporaryFilesAndFolders) {
  const std::string tmp = tqatest::ScratchDir();
  const std::wstring name = Fs().GetTempFilename();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(U(tqa::path::GetDirectory(name)), tmp);
  EXPECT_TRUE(tqa::path::GetFilename(name).starts_with(L"tqa"));
  EXPECT_EQ(Fs().GetInfo(name).size, 0);
  EXPECT_TRUE(Fs().RemoveFile(name));
  {
    std::unique_ptr<tqa::IFile> scratch = Fs().CreateTempFile();
    ASSERT_TRUE(scratch);
    EXPECT_EQ(scratch->Write("abc", 3), 3u);
    scratch->Seek(0, tqa::IFile::kBegin);
    char buffer[3];
    EXPECT_EQ(scratch->Read(buffer, 3), 3u);
    // Nameless: a process killed now would leave nothing in the folder.
    EXPECT_TRUE(Fs().GetDirectoryListing(W(tmp), L"*tqa*").entries.empty());
  }
  EXPECT_TRUE(Fs().GetDirectoryListing(W(tmp), L"tqa*").entries.empty());
  const std::wstring folder = Fs().CreateTempDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(Fs().IsDirectory(folder));
  EXPECT_TRUE(Fs().RemoveDir(folder, false));
  // A temporary folder that cannot be used gives empty results, not a name.
  setenv("TMPDIR", (tmp + "/missing").c_str(), 1);
  EXPECT_EQ(Fs().GetTempFilename(), L"");
  EXPECT_EQ(Fs().CreateTempDirectory(), L"");
  EXPECT_FALSE(Fs().CreateTempFile());
  setenv("TMPDIR", tmp.c_str(), 1);
}

TEST(FileSystem, FindAndWorkingDirectory) {
  TempDir dir;
  MakeTree(dir);
  std::vector<std::string> names;
  IFileSystem::CDirectoryListing found = Fs().Find(W(dir.file("*.txt")));
  EXPECT_EQ(found.directory, W(dir.path()));
  for (const auto& e : found.entries) names.push_back(U(e.name));
  EXPECT_EQ(names, (std::vector<std::string>{"a.TXT", "b.txt", "é.txt"}));
  EXPECT_EQ(Fs().Find(W(dir.file("*.*"))).entries.size(), 10u);
  EXPECT_EQ(Fs().Find(W(dir.file("zeta.dat"))).entries.size(), 1u);
  const std::wstring before = Fs().GetCurrentWorkingDirectory();
  {
    tqa::CCWDFixer fixer;
    ASSERT_TRUE(Fs().SetCurrentWorkingDirectory(W(dir.file("folder"))));
    EXPECT_EQ(Fs().GetCurrentWorkingDirectory(), W(dir.file("Folder")));
    EXPECT_EQ(Fs().GetDirectoryListing(L"", L"").directory, W(dir.file("Folder")));
    EXPECT_EQ(Fs().Find(L"..").entries.size(), 0u);  // ".." is never an entry
    EXPECT_EQ(Fs().Find(L"*").directory, L"");
    tqa::CCWDFixer copy = fixer;
    EXPECT_FALSE(Fs().SetCurrentWorkingDirectory(W(dir.file("none"))));
  }
  EXPECT_EQ(Fs().GetCurrentWorkingDirectory(), before);
}

TEST(FileSystem, FlatEntriesAndListings) {
  auto* listing = new IFileSystem::CDirectoryListing;
  listing->directory = L"/d\u00e9";
  IFileSystem::CDirectoryEntry entry;
  entry.name = L"n";
  entry.path = L"/d\u00e9/n";
  entry.attributes = 6;
  entry.size = int64_t{1} << 40;
  entry.properties.SetValue("Module", "m.so");
  listing->entries.push_back(entry);
  auto* l = reinterpret_cast<tqaFileSystemDirectoryListing>(listing);
  char* text = tqaFileSystemDirectoryListing_directory(l);
  EXPECT_STREQ(text, "/d\xc3\xa9");
  tqaStrFree(text);
  ASSERT_EQ(tqaFileSystemDirectoryListing_entryCount(l), 1);
  EXPECT_EQ(tqaFileSystemDirectoryListing_entry(l, 1), nullptr);
  tqaFileSystemDirectoryEntry e = tqaFileSystemDirectoryListing_entry(l, 0);
  ASSERT_NE(e, nullptr);
  tqaFileSystemDirectoryListing_Free(l);  // the entry is a copy and outlives it
  text = tqaFileSystemDirectoryEntry_path(e);
  EXPECT_STREQ(text, "/d\xc3\xa9/n");
  tqaStrFree(text);
  EXPECT_EQ(tqaFileSystemDirectoryEntry_attributes(e), 6u);
  EXPECT_EQ(tqaFileSystemDirectoryEntry_size(e), int64_t{1} << 40);
  EXPECT_EQ(tqaFileSystemDirectoryEntry_propertyCount(e), 1);
  text = tqaFileSystemDirectoryEntry_propertyName(e, 0);
  EXPECT_STREQ(text, "Module");
  tqaStrFree(text);
  text = tqaFileSystemDirectoryEntry_propertyValue(e, 0);
  EXPECT_STREQ(text, "m.so");
  tqaStrFree(text);
  text = tqaFileSystemDirectoryEntry_propertyValue(e, 1);
  EXPECT_STREQ(text, "");
  tqaStrFree(text);
  EXPECT_EQ(tqaFileSystemDirectoryEntry_propertyName(e, -1), nullptr);
  EXPECT_EQ(tqaFileSystemDirectoryEntry_propertyValue(e, -1), nullptr);
  tqaFileSystemDirectoryEntry_Free(e);
  tqaFileSystemDirectoryEntry_Free(nullptr);

  // The modified time of a real file, set by touch, as calendar fields in UTC.
  TempDir dir;
  WriteFile(dir.file("t"), std::string("t"));
  ASSERT_EQ(tqatest::Run("TZ=UTC touch -d '2020-02-29 23:58:07.123456789' " + tqatest::ShellQuote(dir.file("t"))), 0);
  auto* info = new IFileSystem::CDirectoryEntry(Fs().GetInfo(W(dir.file("t"))));
  const tqaSDateTime m = tqaFileSystemDirectoryEntry_modifiedTime(reinterpret_cast<tqaFileSystemDirectoryEntry>(info));
  EXPECT_EQ(std::vector<int>({m.year, m.month, m.day, m.dayInYear, m.hour, m.minute, m.second, m.millisecond,
                              m.microsecond}),
            std::vector<int>({2020, 2, 29, 60, 23, 58, 7, 123, 456}));
  text = tqaFileSystemDirectoryEntry_name(reinterpret_cast<tqaFileSystemDirectoryEntry>(info));
  EXPECT_STREQ(text, "t");
  tqaStrFree(text);
  tqaFileSystemDirectoryEntry_Free(reinterpret_cast<tqaFileSystemDirectoryEntry>(info));
  tqaFileSystemDirectoryListing_Free(nullptr);
}

// Hosts bind the flat functions by their plain names.
TEST(FileSystem, FlatFunctionsAreExportedUndecorated) {
  std::string symbols;
  ASSERT_EQ(tqatest::Run("nm -D --defined-only " + tqatest::ShellQuote(TQA_LIBRARY_FILE) + " | awk '$2 == \"T\" {print $3}'",
                         &symbols),
            0);
  std::set<std::string> text;
  std::istringstream lines(symbols);
  for (std::string line; std::getline(lines, line);) text.insert(line);
  for (const char* name :
       {"tqaFileSystemDirectoryEntry_Free", "tqaFileSystemDirectoryEntry_name", "tqaFileSystemDirectoryEntry_path",
        "tqaFileSystemDirectoryEntry_attributes", "tqaFileSystemDirectoryEntry_size",
        "tqaFileSystemDirectoryEntry_modifiedTime", "tqaFileSystemDirectoryEntry_propertyCount",
        "tqaFileSystemDirectoryEntry_propertyName", "tqaFileSystemDirectoryEntry_propertyValue",
        "tqaFileSystemDirectoryListing_Free", "tqaFileSystemDirectoryListing_directory",
        "tqaFileSystemDirectoryListing_entryCount", "tqaFileSystemDirectoryListing_entry"})
    EXPECT_TRUE(text.count(name)) << name << " is not exported by that name";
}

}  // namespace
