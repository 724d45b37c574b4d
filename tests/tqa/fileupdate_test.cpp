// Safe changes of existing files: a change completes or the file stays as it was, under
// every single failed call, a full disk, a kill, and a second updater.

#include "tqa/fileupdate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "faultruns.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/inplaceupdate.h"
#include "tqa/iofaults.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"

namespace {

using tqatest::TempDir;

const std::string kOld = std::string(100000, 'o') + "tail";
const std::string kNew = "new head" + std::string(150000, 'n');

// Changes the file to kNew through an update: the head rewritten, the rest appended.
bool ChangeFile(const std::string& path, tqa::IFile* current = nullptr) {
  tqa::CFileUpdate update;
  if (!update.Begin(nullptr, tqa::towide(path), current)) return false;
  tqa::IFile* f = update.file();
  if (f->GetSize() != static_cast<int64_t>(kOld.size())) return false;
  if (f->Seek(0, tqa::IFile::kBegin) != 0 || !f->SetSize(0)) return false;
  if (!f->WriteBytes(kNew.data(), static_cast<uint32_t>(kNew.size()))) return false;
  return update.Commit();
}

TEST(FileUpdate, CommitReplacesTheFileKeepsItsPermissionsAndOpenReadersSeeTheOldBytes) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  tqatest::WriteFile(path, kOld);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  auto reader = tqa::CFile::Create(tqa::towide(path), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
  ASSERT_NE(reader, nullptr);

  ASSERT_TRUE(ChangeFile(path));
  EXPECT_EQ(tqatest::ReadText(path), kNew);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"data.bin"});

  std::string seen(kOld.size(), '\0');
  ASSERT_EQ(reader->Seek(0, tqa::IFile::kBegin), 0);
  ASSERT_TRUE(reader->ReadBytes(seen.data(), static_cast<uint32_t>(seen.size())));
  EXPECT_EQ(seen, kOld);
}

TEST(FileUpdate, AnAbandonedUpdateLeavesTheFileAndNoCopy) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  tqatest::WriteFile(path, kOld);
  {
    tqa::CFileUpdate update;
    ASSERT_TRUE(update.Begin(nullptr, tqa::towide(path), nullptr));
    ASSERT_TRUE(update.file()->WriteBytes("xyz", 3));
  }
  EXPECT_EQ(tqatest::ReadText(path), kOld);
  EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"data.bin"});
}

TEST(FileUpdate, ALinkStaysAndTheFileItNamesChangesAndWhatIsNoFileIsRefused) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  const std::string link = dir.file("link.bin");
  tqatest::WriteFile(path, kOld);
  ASSERT_EQ(::symlink("data.bin", link.c_str()), 0);
  ASSERT_TRUE(ChangeFile(link));
  EXPECT_EQ(tqatest::ReadText(path), kNew);
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_symlink(link, ec));

  tqatest::LogCapture log;
  tqa::CFileUpdate update;
  EXPECT_FALSE(update.Begin(nullptr, L"/dev/null", nullptr));
  EXPECT_FALSE(update.Begin(nullptr, tqa::towide(dir.path()), nullptr));
  EXPECT_FALSE(update.Begin(nullptr, tqa::towide(dir.file("missing")), nullptr));
  EXPECT_NE(log.Take().find("CFileUpdate: Error:"), std::string::npos);
  EXPECT_EQ(tqatest::FolderNames(dir.path()), (std::set<std::string>{"data.bin", "link.bin"}));
}

// A read-only file (mode 444) is refused by an update, directly or through a link, and
// by a whole save given the stream it was read through, also when the process (as root)
// could write it anyway: false, one log line, the file and its mode as they were.
TEST(FileUpdate, AReadOnlyFileIsRefusedWithOneLogLine) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  const std::string link = dir.file("link.bin");
  ASSERT_EQ(::symlink("data.bin", link.c_str()), 0);
  const struct {
    const char* what;
    std::function<bool()> change;
  } cases[] = {
      {"update", [&] { return ChangeFile(path); }},
      {"update through a link", [&] { return ChangeFile(link); }},
      {"whole save over the stream read",
       [&] {
         auto open = tqa::CFile::Create(tqa::towide(path), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
         return tqa::SaveWholeFile(
             tqa::fileSystem(), tqa::towide(path), "Saver",
             [](tqa::IFile& f) { return f.WriteBytes(kNew.data(), static_cast<uint32_t>(kNew.size())); }, open.get());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::WriteFile(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    tqatest::LogCapture log;
    EXPECT_FALSE(c.change());
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find("read-only"), std::string::npos) << lines;
    EXPECT_EQ(tqatest::ReadText(path), kOld);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(tqatest::FolderNames(dir.path()), (std::set<std::string>{"data.bin", "link.bin"}));
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  }
}

// Every single failed call and a full disk at every call: false, and the old bytes (or,
// for the sync of the folder after the rename, the new ones), never a mixture, no copy.
TEST(FileUpdate, EverySingleFaultLeavesTheOldOrTheNewFileAndNoCopy) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  tqatest::LogCapture log;
  for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    const uint64_t calls = tqatest::SweepIoFaults(
        dir.path(), fault, [&] { tqatest::WriteFile(path, kOld); }, [&] { return ChangeFile(path); },
        [&](const tqatest::SFaultCase& c) {
          SCOPED_TRACE(c.call);
          ASSERT_TRUE(c.struck);
          EXPECT_FALSE(c.result);
          const std::string now = tqatest::ReadText(path);
          EXPECT_TRUE(now == kOld || now == kNew);
          EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"data.bin"});
        });
    EXPECT_GE(calls, 4u);  // copy, write, sync, link, rename, folder sync
  }
  EXPECT_NE(log.Take().find("CFileUpdate: Error:"), std::string::npos);
  tqatest::SweepCapacities(
      dir.path(), {0, 1, 50000, 100004, 150000}, [&] { tqatest::WriteFile(path, kOld); },
      [&] { return ChangeFile(path); },
      [&](int64_t capacity, bool result, bool struck) {
        SCOPED_TRACE(capacity);
        EXPECT_TRUE(struck);
        EXPECT_FALSE(result);
        EXPECT_EQ(tqatest::ReadText(path), kOld);
        EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"data.bin"});
      });
}

// Every single failed call of a change through a working copy and of a whole-file save
// gives false with one line that says what happened: where the file holds the new bytes
// (only the folder's sync after the rename failed), that the change is made; elsewhere
// not that, the file as it was.
TEST(FileUpdate, EveryFalseSaysWhatHappened) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  // Where a write into the working copy fails, the caller's change says so, not the update.
  bool written = true;
  const struct {
    const char* what;
    std::function<bool()> run;
  } changes[] = {{"an update",
                  [&] {
                    tqa::CFileUpdate update;
                    if (!update.Begin(nullptr, tqa::towide(path), nullptr)) return false;
                    tqa::IFile* f = update.file();
                    written = f->Seek(0, tqa::IFile::kBegin) == 0 && f->SetSize(0) &&
                              f->WriteBytes(kNew.data(), static_cast<uint32_t>(kNew.size()));
                    return written && update.Commit();
                  }},
                 {"a save", [&] {
                    return tqa::SaveWholeFile(tqa::fileSystem(), tqa::towide(path), "Save", kNew.data(), kNew.size());
                  }}};
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    tqatest::WriteFile(path, kOld);
    const uint64_t calls = tqatest::CountIoCalls(dir.path(), c.run);
    size_t made = 0;
    for (uint64_t k = 1; k <= calls; ++k) {
      SCOPED_TRACE(testing::Message() << "call " << k << " of " << calls << " failing");
      tqatest::WriteFile(path, kOld);
      tqa::SIoFaultPlan plan;
      plan.folder = dir.path();
      plan.nth = k;
      bool result = true;
      written = true;
      const std::string lines = tqatest::LogOfFaultedRun(plan, c.run, result);
      EXPECT_FALSE(result);
      if (!written) continue;
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
      EXPECT_NE(lines.find(path), std::string::npos) << lines;
      const bool changed = tqatest::ReadText(path) == kNew;
      EXPECT_TRUE(changed || tqatest::ReadText(path) == kOld);
      EXPECT_EQ(lines.find("the change is made") != std::string::npos, changed) << lines;
      made += changed ? 1 : 0;
    }
    EXPECT_EQ(made, 1u) << "the folder's sync after the rename";
  }
}

// A kill before any call: the old or the new file. A copy linked under its hidden name
// just before the rename is all a kill can leave, and the next update removes it.
TEST(FileUpdate, AKillAtAnyCallLeavesTheOldOrTheNewFile) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  tqatest::SweepKills(
      dir.path(), [&] { tqatest::WriteFile(path, kOld); }, [&] { return ChangeFile(path); },
      [&](uint64_t call) {
        SCOPED_TRACE(call);
        const std::string now = tqatest::ReadText(path);
        EXPECT_TRUE(now == kOld || now == kNew);
        tqa::CFileUpdate next;
        ASSERT_TRUE(next.Begin(nullptr, tqa::towide(path), nullptr));
        next.Abort();
        EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"data.bin"});
      });
}

// Where the file system has no hard links and no nameless files (exFAT, FAT) or keeps no
// modes (FAT refuses fchmod), made so here on any disk: every way of changing a file goes
// through, the file holds the new bytes and nothing else stays beside it; a kill before
// any call leaves the old or the new bytes (as the next open finds them), and after the
// next update the file alone
// (what a killed change left under its hidden name, the in-place journal's too, goes).
TEST(FileUpdate, WithoutHardLinksOrModesEveryChangeGoesThroughAndAKillLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  const auto inPlace = [&] {
    tqa::CInPlaceUpdate update;
    if (!update.Begin(nullptr, tqa::towide(path), nullptr)) return false;
    tqa::IFile& f = *update.file();
    return f.Seek(0, tqa::IFile::kBegin) == 0 && f.Write(kNew.data(), static_cast<uint32_t>(kNew.size())) == kNew.size() &&
           update.Commit();
  };
  const auto saved = [&] { return tqa::SaveWholeFile(tqa::fileSystem(), tqa::towide(path), "test", kNew.data(), kNew.size()); };
  const struct {
    const char* what;
    bool exists;  // the file is there before
    std::function<bool()> change;
  } changes[] = {
      {"a working copy", true, [&] { return ChangeFile(path); }},
      {"in place, under the undo journal", true, inPlace},
      {"a whole file saved over it", true, saved},
      {"a whole file saved anew", false, saved},
  };
  for (const uint32_t lacks : {uint32_t{tqa::kIoNoLinks}, uint32_t{tqa::kIoNoModes}, uint32_t{tqa::kIoNoLinks | tqa::kIoNoModes}}) {
    for (const auto& c : changes) {
      SCOPED_TRACE(testing::Message() << c.what << ", lacking " << lacks);
      const auto reset = [&] {
        std::remove(path.c_str());
        if (c.exists) tqatest::WriteFile(path, kOld);
      };
      reset();
      {
        tqatest::LogCapture log;
        bool ok = false;
        EXPECT_GT(tqatest::CountIoCalls(dir.path(), [&] { return ok = c.change(); }, tqa::kIoAnyCall, lacks), 0u);
        EXPECT_TRUE(ok);
        EXPECT_EQ(log.Take(), "");
      }
      EXPECT_EQ(tqatest::ReadText(path), kNew);
      EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"data.bin"});
      tqatest::SweepKills(
          dir.path(), reset, c.change,
          [&](uint64_t call) {
            SCOPED_TRACE(call);
            // As the next open finds it: a change in place that appends writes the bytes
            // past the end first, and its journal puts back a file cut between the two.
            {
              tqatest::LogCapture quiet;
              EXPECT_TRUE(!tqatest::Exists(path) || tqa::RecoverInPlaceUpdate(tqa::fileSystem(), tqa::towide(path)));
            }
            const std::string now = tqatest::ReadText(path);
            EXPECT_TRUE(now == kNew || (c.exists ? now == kOld : !tqatest::Exists(path)));
            tqatest::LogCapture quiet;
            if (!tqatest::Exists(path)) tqatest::WriteFile(path, kOld);
            EXPECT_TRUE(inPlace());
            EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"data.bin"});
          },
          tqa::kIoAnyCall, lacks);
    }
  }
}

// Where the file system has no nameless files the working copy is read from what was
// written to it, and checked against that, also past what is kept in memory (64 MiB),
// where each block is kept by its CRC: a change that moves every byte of a larger file
// (an insertion near its start) gives the file the same bytes as the change made in
// memory, and needs no scratch file (none where the temporary folder is missing).
TEST(FileUpdate, ACopyPastWhatMemoryKeepsIsCheckedAgainstWhatItShouldHold) {
  // Whole reads and writes of the large file (the support's take a byte at a time).
  const auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  };
  const auto write = [](const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  TempDir dir;
  const std::string path = dir.file("data.bin");
  constexpr size_t kSize = (size_t{64} << 20) + 300000;
  std::string former(kSize, '\0');
  for (size_t i = 0; i < former.size(); ++i) former[i] = static_cast<char>('a' + (i * 7 + (i >> 12)) % 26);
  const std::string head = "#inserted#", tail = "#end#";
  std::string changed = former;
  changed.insert(1000, head);
  changed.replace(changed.size() - tail.size(), tail.size(), tail);
  const auto change = [&] {
    tqa::CFileUpdate update;
    if (!update.Begin(nullptr, tqa::towide(path), nullptr, true)) return false;
    tqa::IFile& f = *update.file();
    return f.Insert(1000, head.size()) && f.Seek(1000, tqa::IFile::kBegin) == 1000 &&
           f.WriteBytes(head.data(), static_cast<uint32_t>(head.size())) &&
           f.Seek(-static_cast<int64_t>(tail.size()), tqa::IFile::kEnd) == static_cast<int64_t>(changed.size() - tail.size()) &&
           f.WriteBytes(tail.data(), static_cast<uint32_t>(tail.size())) && update.Commit();
  };
  for (const bool scratch : {true, false}) {
    SCOPED_TRACE(scratch ? "a temporary folder" : "no temporary folder");
    write(path, former);
    const std::string saved = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    tqatest::LogCapture log;
    bool ok = false;
    tqatest::CountIoCalls(
        dir.path(),
        [&] {
          if (!scratch) ::setenv("TMPDIR", dir.file("missing").c_str(), 1);
          ok = change();
          ::setenv("TMPDIR", saved.c_str(), 1);
          return ok;
        },
        tqa::kIoAnyCall, tqa::kIoNoLinks);
    const std::string said = log.Take();
    EXPECT_TRUE(ok) << said;
    EXPECT_TRUE(read(path) == changed);
    EXPECT_TRUE(said.empty()) << said;
    EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"data.bin"});
  }
}

// What the next update removes beside the file is only what the kit's killed changes
// left: names of the kit's form for the file or for its journal, regular files, whose
// process is gone, or that nothing has written for an hour (a card written elsewhere). A
// live process's file being written, a user's file of a similar name, a folder and a link
// stay.
TEST(FileUpdate, OnlyWhatAKilledChangeLeftBesideTheFileIsRemoved) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
  const struct {
    std::string name;
    bool removed;
    const char* kind = "file";  // "file", "old file" (written two hours ago), "folder", "link"
  } cases[] = {
      {".data.bin.tqa-" + dead + "-0.tmp", true},
      {"..data.bin.tqa-undo.tqa-" + dead + "-7.tmp", true},
      {"..data.bin.tqa-journal.tqa-" + dead + "-2.tmp", true},
      {".data.bin.tqa-" + alive + "-5.tmp", false},
      {".data.bin.tqa-" + alive + "-6.tmp", true, "old file"},
      {".data.bin.tqa-notes.tmp", false},
      {".data.bin.tqa-" + dead + "-x.tmp", false},
      {".data.bin.tqa-" + dead + "-1.tmp.keep", false},
      {".other.bin.tqa-" + dead + "-0.tmp", false},
      {"..other.tqa-undo.tqa-" + dead + "-0.tmp", false},
      {".data.bin.tqa-" + dead + "-3.tmp", false, "folder"},
      {".data.bin.tqa-" + dead + "-4.tmp", false, "link"},
  };
  tqatest::WriteFile(path, kOld);
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "through a working copy");
    for (const auto& c : cases) std::filesystem::remove_all(dir.file(c.name));
    for (const auto& c : cases) {
      const std::string at = dir.file(c.name);
      const std::string kind = c.kind;
      if (kind == "folder") {
        ASSERT_TRUE(std::filesystem::create_directory(at));
      } else if (kind == "link") {
        ASSERT_EQ(::symlink(path.c_str(), at.c_str()), 0);
      } else {
        tqatest::WriteFile(at, std::string("left"));
        if (kind == "old file")
          std::filesystem::last_write_time(at, std::filesystem::last_write_time(at) - std::chrono::hours(2));
      }
    }
    if (inPlace) {
      tqa::CInPlaceUpdate update;
      ASSERT_TRUE(update.Begin(nullptr, tqa::towide(path), nullptr));
      update.Abort();
    } else {
      ASSERT_TRUE(ChangeFile(path));
    }
    for (const auto& c : cases) EXPECT_EQ(tqatest::Exists(dir.file(c.name)), !c.removed) << c.name;
  }
  EXPECT_TRUE(tqatest::Exists(path));
}

TEST(FileUpdate, ASecondUpdaterWaitsThenFailsAndAStaleOpenFileIsRefused) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  tqatest::WriteFile(path, kOld);
  auto open = tqa::CFile::Create(tqa::towide(path), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
  ASSERT_NE(open, nullptr);

  // The child holds the lock until the parent has tried and given up, however slowly
  // either runs.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    tqa::CFileUpdate update;
    const bool begun = update.Begin(nullptr, tqa::towide(path), nullptr);
    char c = begun ? 1 : 0;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(go[0], &c, 1);
    update.file()->SetSize(0);
    update.file()->WriteBytes(kNew.data(), static_cast<uint32_t>(kNew.size()));
    ::_exit(begun && update.Commit() ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  tqatest::LogCapture log;
  const int saved = tqa::CFileUpdate::GetLockTimeout();
  tqa::CFileUpdate::SetLockTimeout(50);
  EXPECT_FALSE(ChangeFile(path, open.get()));
  tqa::CFileUpdate::SetLockTimeout(saved);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(tqatest::ReadText(path), kNew);
  // The other process's change stands: an update over the stream opened before it would undo it.
  EXPECT_FALSE(ChangeFile(path, open.get()));
  EXPECT_EQ(tqatest::ReadText(path), kNew);
  EXPECT_NE(log.Take().find("replaced the open file"), std::string::npos);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// A working copy gathers the change over the file's bytes and writes it once at Commit:
// whatever mix of writes, gaps opened and closed, lengths set and reads a change makes,
// the copy reads as a file given the same calls reads, and the file holds those
// bytes after Commit. A change of many scattered writes, more than the copy keeps apart,
// is written out part-way and goes on in the copy's file, with the same result.
TEST(FileUpdate, AWorkingCopyReadsAndBecomesWhatItsCallsMake) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  std::string former(300000, '\0');
  for (size_t i = 0; i < former.size(); ++i) former[i] = static_cast<char>('a' + (i * 7 + (i >> 10)) % 26);
  for (const int scattered : {0, 6000}) {
    SCOPED_TRACE(scattered);
    tqatest::WriteFile(path, former);
    // What a file given the same calls holds.
    tqatest::WriteFile(dir.file("model"), former);
    tqa::CFile model;
    ASSERT_TRUE(model.Open(tqa::towide(dir.file("model")), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read |
                                                              tqa::EOpenMode::Write));
    tqa::CFileUpdate update;
    ASSERT_TRUE(update.Begin(nullptr, tqa::towide(path), nullptr, true));
    tqa::IFile& copy = *update.file();
    uint64_t seed = 12345;
    const auto next = [&](uint64_t n) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return (seed >> 33) % n;
    };
    const auto same = [&] {
      std::string a, b;
      return copy.Seek(0, tqa::IFile::kBegin) == 0 && model.Seek(0, tqa::IFile::kBegin) == 0 &&
             copy.ReadInto(a, static_cast<size_t>(copy.GetSize())) && model.ReadInto(b, static_cast<size_t>(model.GetSize())) &&
             a == b;
    };
    for (int k = 0; k < 200 + scattered; ++k) {
      const int64_t size = model.GetSize();
      const auto at = static_cast<int64_t>(next(static_cast<uint64_t>(size) + 100));
      const auto n = static_cast<uint32_t>(1 + next(k < scattered ? 4 : 5000));
      const std::string bytes(n, static_cast<char>('A' + k % 26));
      const uint64_t kind = k < scattered ? 0 : next(6);
      for (tqa::IFile* f : {&copy, static_cast<tqa::IFile*>(&model)}) {
        if (kind <= 1) {
          ASSERT_EQ(f->Seek(at, tqa::IFile::kBegin), at);
          ASSERT_EQ(f->Write(bytes.data(), n), n);
        } else if (kind == 2) {
          ASSERT_TRUE(f->Insert(at, n));
        } else if (kind == 3) {
          ASSERT_TRUE(f->Remove(at, n));
        } else if (kind == 4) {
          ASSERT_TRUE(f->SetSize(std::max<int64_t>(0, size + static_cast<int64_t>(n) - 2500)));
        } else {
          std::string got;
          ASSERT_EQ(f->Seek(at, tqa::IFile::kBegin), at);
          (void)f->ReadInto(got, n);  // a read past the end gives fewer
        }
      }
      ASSERT_EQ(copy.GetSize(), model.GetSize()) << k;
      if (k % 50 == 0) {
        ASSERT_TRUE(same()) << k;
      }
    }
    ASSERT_TRUE(same());
    ASSERT_TRUE(update.Commit());
    model.Close();
    EXPECT_TRUE(tqatest::ReadText(path) == tqatest::ReadText(dir.file("model")));
    EXPECT_EQ(tqatest::FolderNames(dir.path()), (std::set<std::string>{"data.bin", "model"}));
  }
}

// What a working copy knows of its bytes: from where on it is the file's bytes from where
// on, untouched by the change (the gaps opened and the bytes written are not); nothing of
// a memory copy, nor of one written out.
TEST(FileUpdate, AWorkingCopyKnowsWhereItHoldsTheFilesBytesUntouched) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  const std::string former(300000, 'x');
  struct SCase {
    const char* what;
    std::function<bool(tqa::IFile&)> change;
    std::vector<std::tuple<int64_t, int64_t, bool>> keeps;  // at, from, whether kept
  } cases[] = {
      {"nothing changed", [](tqa::IFile&) { return true; },
       {{0, 0, true}, {100, 100, true}, {100, 99, false}, {300000, 300000, true}, {-1, -1, false}, {300001, 300001, false}}},
      {"a gap opened", [](tqa::IFile& f) { return f.Insert(10, 5); },
       {{15, 10, true}, {10, 10, false}, {14, 9, false}, {0, 0, false}, {300005, 300000, true}}},
      {"a gap opened and bytes written behind it",
       [](tqa::IFile& f) { return f.Insert(10, 5) && f.Seek(1000, tqa::IFile::kBegin) == 1000 && f.Write("abc", 3) == 3; },
       {{15, 10, false}, {1003, 998, true}, {1002, 997, false}}},
      {"bytes cut out", [](tqa::IFile& f) { return f.Remove(50, 20); }, {{50, 70, true}, {50, 50, false}}},
      {"the end cut off", [](tqa::IFile& f) { return f.SetSize(299999); }, {{15, 15, false}, {299999, 300000, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::WriteFile(path, former);
    tqa::CFileUpdate update;
    ASSERT_TRUE(update.Begin(nullptr, tqa::towide(path), nullptr, true));
    ASSERT_TRUE(c.change(*update.file()));
    for (const auto& [at, from, kept] : c.keeps) EXPECT_EQ(update.Keeps(at, from), kept) << at << " " << from;
    update.Abort();
  }
  tqa::CMemFile stream;
  ASSERT_EQ(stream.Write(former.data(), static_cast<uint32_t>(former.size())), former.size());
  tqa::CFileUpdate memory;
  ASSERT_TRUE(memory.Begin(&stream, true));
  EXPECT_FALSE(memory.Keeps(0, 0));
  memory.Abort();
}

// A change made in place is held to its caller's check twice: as gathered, before a
// byte is written, and as the file holds it once written. Refused either time, the file
// (by path, or a caller's stream) is byte for byte as it was, no journal stays and
// Commit says false without a line (the caller says what its check found); accepted
// both times, the file holds the change. Each check reads the changed bytes.
TEST(FileUpdate, AChangeInPlaceItsCheckRefusesLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  const std::string shorter = "new head" + std::string(60000, 's');
  for (const std::string* changed : {&kNew, &shorter}) {
    for (const bool byPath : {true, false}) {
      for (const int refusedAt : {0, 1, 2}) {  // the check that says false; 0: none
        SCOPED_TRACE(testing::Message() << (byPath ? "by path" : "a stream") << ", " << changed->size()
                                        << " bytes, refused at check " << refusedAt);
        tqatest::WriteFile(path, kOld);
        tqatest::ShortFile stream;
        ASSERT_TRUE(stream.WriteBytes(kOld.data(), static_cast<uint32_t>(kOld.size())));
        tqatest::LogCapture log;
        tqa::CInPlaceUpdate update;
        ASSERT_TRUE(byPath ? update.Begin(nullptr, tqa::towide(path), nullptr) : update.Begin(&stream));
        tqa::IFile& f = *update.file();
        ASSERT_TRUE(f.WriteBytes(changed->data(), static_cast<uint32_t>(changed->size())));
        ASSERT_TRUE(f.SetSize(static_cast<int64_t>(changed->size())));
        int checks = 0;
        const bool committed = update.Commit([&](tqa::IFile& written) {
          std::string seen;
          EXPECT_TRUE(written.ReadInto(seen, static_cast<size_t>(written.GetSize())));
          EXPECT_TRUE(seen == *changed);
          return ++checks != refusedAt;
        });
        EXPECT_EQ(committed, refusedAt == 0);
        EXPECT_EQ(update.refused(), refusedAt != 0);
        EXPECT_EQ(checks, refusedAt == 0 ? 2 : refusedAt);
        EXPECT_EQ(log.Take(), "");
        const std::string now =
            byPath ? tqatest::ReadText(path) : std::string(reinterpret_cast<const char*>(stream.data()), stream.size());
        EXPECT_TRUE(now == (refusedAt == 0 ? *changed : kOld));
        EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"data.bin"});
      }
    }
  }
}

// A change made in place whose put-back fails after its check refused it says false, and
// false means as it was: the journal stays, marked, and the next open puts the former
// bytes back with a line, though the file holds the whole change (which the journal of a
// change cut short would keep). Each call of the change fails in turn, for a change that
// grows, shrinks and keeps the file's length.
TEST(FileUpdate, AChangeThatSaysFalseAndCannotTakeItselfBackIsPutBackByTheNextOpen) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  // A few pieces of the journal each: every call of the change is one case.
  const std::string old = std::string(3000, 'o') + "tail";
  const std::string longer = "new head" + std::string(5000, 'n');
  const std::string same = "new head" + std::string(old.size() - 8, 's');
  const std::string shorter = "new head" + std::string(1500, 's');
  for (const std::string* changed : {&longer, &shorter, &same}) {
    {
      SCOPED_TRACE(testing::Message() << changed->size() << " bytes");
      const auto reset = [&] {
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        tqatest::WriteFile(path, old);
      };
      const auto run = [&] {
        tqatest::LogCapture quiet;
        tqa::CInPlaceUpdate update;
        if (!update.Begin(nullptr, tqa::towide(path), nullptr)) return false;
        tqa::IFile& f = *update.file();
        if (!f.WriteBytes(changed->data(), static_cast<uint32_t>(changed->size())) ||
            !f.SetSize(static_cast<int64_t>(changed->size())))
          return false;
        int checks = 0;
        // The check takes the change as gathered and refuses it as written.
        return update.Commit([&](tqa::IFile&) { return ++checks < 2; });
      };
      int markedCases = 0;
      const auto check = [&](const tqatest::SFaultCase& c) {
        SCOPED_TRACE(testing::Message() << "call " << c.call << " failed");
        const bool journalLeft = std::filesystem::exists(dir.file(".data.bin.tqa-undo"));
        tqatest::LogCapture log;
        ASSERT_TRUE(tqa::RecoverInPlaceUpdate(tqa::fileSystem(), tqa::towide(path)));
        const std::string line = log.Take();
        const std::string now = tqatest::ReadText(path);
        EXPECT_FALSE(c.result);
        EXPECT_TRUE(now == old) << "said false, and holds " << now.size() << " bytes";
        if (journalLeft && line.find("a change that said false") != std::string::npos) ++markedCases;
        EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"data.bin"});
      };
      EXPECT_GT(tqatest::SweepIoFaults(dir.path(), tqa::EIoFault::Error, reset, run, check), 3u);
      // The put-back's calls among them: a journal left by a false that the next open took back.
      EXPECT_GT(markedCases, 0);
    }
  }
}

// A change whose undo journal, or whose own bytes over the file, cannot be written says
// why in the system's words: a full disk at the journal's first write, a failing one at
// its sync or at the write of the change after it.
TEST(FileUpdate, AnUndoJournalThatCannotBeWrittenGivesTheSystemsReason) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  for (const auto& [fault, calls, nth, reason] :
       {std::tuple{tqa::EIoFault::DiskFull, uint32_t{tqa::kIoWrite}, 1u, "undo journal (no space left on device)"},
        std::tuple{tqa::EIoFault::Error, uint32_t{tqa::kIoSync}, 1u, "undo journal (input/output error)"},
        std::tuple{tqa::EIoFault::Error, uint32_t{tqa::kIoWrite}, 2u, "cannot write the change (input/output error) over"}}) {
    SCOPED_TRACE(reason);
    tqatest::WriteFile(path, kOld);
    tqa::CInPlaceUpdate update;
    ASSERT_TRUE(update.Begin(nullptr, tqa::towide(path), nullptr));
    ASSERT_TRUE(update.file()->WriteBytes(kNew.data(), 100));
    tqa::SIoFaultPlan plan;
    plan.folder = dir.path();
    plan.calls = calls;
    plan.nth = nth;
    plan.fault = fault;
    tqa::SetIoFaultPlan(plan);
    tqatest::LogCapture log;
    const bool committed = update.Commit();
    tqa::ClearIoFaultPlan();
    EXPECT_FALSE(committed);
    const std::string line = log.Take();
    EXPECT_NE(line.find(reason), std::string::npos) << line;
    EXPECT_TRUE(tqatest::ReadText(path) == kOld);
  }
}

TEST(FileUpdate, AStreamIsWrittenBackOrGetsItsFormerBytesBack) {
  tqatest::ShortFile stream;
  ASSERT_TRUE(stream.WriteBytes(kOld.data(), static_cast<uint32_t>(kOld.size())));
  {
    tqa::CFileUpdate update;
    ASSERT_TRUE(update.Begin(&stream));
    ASSERT_TRUE(update.file()->SetSize(0));
    ASSERT_TRUE(update.file()->WriteBytes(kNew.data(), static_cast<uint32_t>(kNew.size())));
    ASSERT_TRUE(update.Commit());
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()), stream.size()), kNew);

  // The write-back fails once; the former bytes go back.
  struct FailOnce : tqatest::ShortFile {
    int writes = 0;
    int failAt = 0;
    uint32_t Write(const void* data, uint32_t count) override {
      return ++writes == failAt ? 0 : ShortFile::Write(data, count);
    }
  } failing;
  failing.WriteBytes(kOld.data(), static_cast<uint32_t>(kOld.size()));
  tqatest::LogCapture log;
  tqa::CFileUpdate update;
  ASSERT_TRUE(update.Begin(&failing));
  update.file()->SetSize(0);
  update.file()->WriteBytes(kNew.data(), static_cast<uint32_t>(kNew.size()));
  failing.failAt = failing.writes + 1;
  EXPECT_FALSE(update.Commit());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(failing.data()), failing.size()), kOld);
  EXPECT_NE(log.Take().find("CFileUpdate: Error:"), std::string::npos);
}

}  // namespace
