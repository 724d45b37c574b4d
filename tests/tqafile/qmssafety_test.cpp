// What a QMS recording survives: every record update, the writer and the extraction run
// through a failed call, a full disk and a kill at each of their file calls in turn, and
// two processes changing one recording at once. Each case checks the result against what
// struck, what the file then holds (byte for byte the old or the new version), that it
// still opens with every frame, that no working copy is left, and the one log line.

#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bytes.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "scratchmount.h"
#include "support.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/fileupdate.h"
#include "tqa/iofaults.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

namespace {

using tqa::file::CQMSImagerFile;
using tqa::file::CQMSImagerFileStream;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::CWorkspaceReduceObject;
using tqatest::Bytes;

constexpr uint16_t kW = 4, kH = 2;
constexpr uint32_t kFrameBytes = kW * kH * 2;

Bytes Pixels(int stream, int frame) {
  Bytes b(kFrameBytes);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + frame * 31 + stream * 101 + 1);
  return b;
}

tqa::CDateTime TimeOf(int frame) {
  return tqa::CDateTime::FromTimestampFiletime(130000000000000000 + int64_t{frame} * 10000000, tqa::CDateTime::Utc,
                                               std::nullopt);
}

std::shared_ptr<CWorkspaceReduceObject> Workspace(const std::string& text, int preset = -1) {
  auto ws = std::make_shared<CWorkspaceReduceObject>();
  ws->workspaceText = text;
  ws->valid = true;
  ws->preset = static_cast<uint8_t>(preset);
  return ws;
}

// Streams of 4 x 2 16-bit frames; with userEntries each frame carries a value of its own
// in a user frame header.
void Describe(CReduceObjectArray& records, int streams, bool userEntries = false) {
  for (int s = 0; s < streams; ++s) {
    auto info = records.GetSourceInfoForStream(static_cast<uint16_t>(s), true);
    info->imageWidth = info->frameWidth = info->packetWidth = kW;
    info->imageHeight = info->frameHeight = info->packetHeight = kH;
    info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
    info->dataType = tqa::EDataType::UInt16;
    if (userEntries)
      records.GetFrameInfoForStream(static_cast<uint16_t>(s), 0, true)->frameExtra.Add("Gain", "5", "", "Int32");
  }
}

bool PutBytes(CQMSImagerFile& qms, uint16_t stream, int frame) {
  const Bytes px = Pixels(stream, frame);
  return qms.stream(stream)->PutFrame(tqa::Span<const uint8_t>(px.data(), px.size()), 0, TimeOf(frame));
}

bool PutImage(CQMSImagerFile& qms, uint16_t stream, int frame) {
  Bytes px = Pixels(stream, frame);
  CReduceObjectArray records;
  auto info = records.GetFrameInfo(0, true);
  info->frameTime = TimeOf(frame);
  info->frameExtra.Add("Gain", std::to_string(frame), "", "Int32");
  return qms.stream(stream)->PutFrame(tqa::TypedImageView(px.data(), tqa::EDataType::UInt16, kW, kH), 0, records);
}

// A finished recording of one or two streams of a few frames, with Workspace records of
// these texts (the second of preset 1).
Bytes Recording(const std::vector<std::string>& texts, int streams = 1, int frames = 3) {
  CReduceObjectArray records;
  Describe(records, streams);
  for (size_t i = 0; i < texts.size(); ++i) records.push_back(Workspace(texts[i], i == 0 ? -1 : 1));
  CQMSImagerFile qms;
  EXPECT_TRUE(qms.Create(std::make_unique<tqa::CMemFile>(), records, 0));
  for (int k = 0; k < frames; ++k)
    for (int s = 0; s < streams; ++s) EXPECT_TRUE(PutBytes(qms, static_cast<uint16_t>(s), k));
  std::unique_ptr<tqa::IFile> file = qms.ReleaseFile();
  return tqatest::Contents(*static_cast<tqa::CMemFile*>(file.get()));
}

// What a file holds when it opens: per stream, its frames' stored bytes; and the
// Workspace texts by preset. Empty when it does not open.
struct SContent {
  bool opens = false;
  std::vector<std::vector<Bytes>> frames;
  std::map<int, std::string> texts;
  bool operator==(const SContent&) const = default;
};

SContent ContentOf(CQMSImagerFile& qms) {
  SContent c;
  c.opens = true;
  for (uint16_t s = 0; s < qms.numStreams(); ++s) {
    auto* stream = static_cast<CQMSImagerFileStream*>(qms.stream(s));
    auto& list = c.frames.emplace_back();
    for (uint32_t n = 0; n < stream->numFrames(); ++n) {
      Bytes px(kFrameBytes);
      if (!stream->GetFrame(tqa::TypedImageView(px.data(), tqa::EDataType::UInt16, kW, kH), n)) px.clear();
      list.push_back(px);
    }
  }
  for (const auto& r : qms.reduceObjects())
    if (auto ws = std::dynamic_pointer_cast<CWorkspaceReduceObject>(r)) c.texts[static_cast<int8_t>(ws->preset)] = ws->workspaceText;
  return c;
}

SContent ContentOf(const Bytes& bytes) {
  CQMSImagerFile qms;
  auto memory = std::make_unique<tqa::CMemFile>();
  tqatest::Fill(*memory, bytes);
  std::unique_ptr<tqa::IFile> file = std::move(memory);
  if (!qms.Open(std::move(file), 0)) return {};
  return ContentOf(qms);
}

// The log lines that report a failure.
int ErrorLines(const std::string& log) {
  int n = 0;
  for (size_t at = log.find(": Error: "); at != std::string::npos; at = log.find(": Error: ", at + 1)) ++n;
  return n;
}

// Runs run once per file call it makes in folder, with that call failing and then with
// the disk filling there: every run must fail and log its failures, one line each (a full
// disk may fail a second step, up to diskFullLines), naming the file when named is given;
// check then sees what the run left. The count of calls.
uint64_t SweepFailures(const std::string& folder, const std::string& what, const std::string& named,
                       int diskFullLines, const std::function<void()>& reset, const std::function<bool()>& run,
                       const std::function<void()>& check) {
  uint64_t calls = 0;
  for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    calls = tqatest::SweepIoFaults(
        folder, fault, reset,
        [&] {
          tqatest::LogCapture log;
          const bool ok = run();
          const std::string lines = log.Take();
          const int errors = ErrorLines(lines);
          EXPECT_EQ(ok, errors == 0) << what << lines;
          EXPECT_LE(errors, fault == tqa::EIoFault::Error ? 1 : diskFullLines) << what << lines;
          if (!ok && !named.empty()) {
            EXPECT_NE(lines.find(named), std::string::npos) << what << lines;
          }
          return ok;
        },
        [&](const tqatest::SFaultCase& c) {
          SCOPED_TRACE(what + (fault == tqa::EIoFault::Error ? ", error at call " : ", disk full at call ") +
                       std::to_string(c.call));
          EXPECT_TRUE(c.struck);
          EXPECT_FALSE(c.result);
          check();
        });
  }
  return calls;
}

// ---------------------------------------------------------------------------------------
// Record updates on a file opened by path.

const std::string kText(300, 'w');

struct SUpdate {
  const char* what;
  std::function<bool(CQMSImagerFile&)> run;
};

const std::vector<SUpdate>& Updates() {
  static const std::vector<SUpdate> updates = {
      {"rewritten, same size", [](CQMSImagerFile& q) { return q.UpdateReduceObject(Workspace(std::string(300, 's'))); }},
      {"shrunk in place", [](CQMSImagerFile& q) { return q.UpdateReduceObject(Workspace(std::string(200, 'p'))); }},
      {"shrunk, moved to the end", [](CQMSImagerFile& q) { return q.UpdateReduceObject(Workspace(std::string(250, 'm'))); }},
      {"grown", [](CQMSImagerFile& q) { return q.UpdateReduceObject(Workspace(std::string(400, 'g'))); }},
      {"added", [](CQMSImagerFile& q) { return q.UpdateReduceObject(Workspace("another", 3)); }},
      {"removed", [](CQMSImagerFile& q) { return q.RemoveReduceObject(0, CWorkspaceReduceObject::typeID, -1); }},
  };
  return updates;
}

class QMSUpdateFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("r.qms");
    old = Recording({kText});
  }
  void Reset() const { tqatest::WriteFile(path, old); }
  // Opens the file by path and runs the update; the object must still read what the file
  // holds afterwards, whatever the update returned.
  bool Run(const SUpdate& u) {
    CQMSImagerFile qms;
    if (!qms.Open(tqa::fileSystem(), tqa::towide(path), 0)) return false;
    const bool ok = u.run(qms);
    seenAfter = ContentOf(qms);
    return ok;
  }
  // The file's bytes once an open has put back what an interrupted change left.
  Bytes Reopened() const {
    CQMSImagerFile qms;
    EXPECT_TRUE(qms.Open(tqa::fileSystem(), tqa::towide(path), 0));
    qms.Close();
    return tqatest::ReadFile(path);
  }
  // The file a clean run of the update leaves.
  Bytes Changed(const SUpdate& u) {
    Reset();
    EXPECT_TRUE(Run(u)) << u.what;
    return tqatest::ReadFile(path);
  }

  tqatest::TempDir dir;
  std::string path;
  Bytes old;
  SContent seenAfter;
};

TEST_F(QMSUpdateFaults, EveryUpdateLeavesTheOldOrTheNewFileAtEveryFailedCall) {
  const SContent before = ContentOf(old);
  ASSERT_EQ(before.frames.size(), 1u);
  ASSERT_EQ(before.frames[0].size(), 3u);
  for (const SUpdate& u : Updates()) {
    const Bytes changed = Changed(u);
    ASSERT_NE(changed, old) << u.what;
    const SContent after = ContentOf(changed);
    ASSERT_EQ(after.frames, before.frames) << u.what;
    ASSERT_NE(after.texts, before.texts) << u.what;
    const uint64_t calls = SweepFailures(dir.path(), u.what, "r.qms", 1, [&] { Reset(); }, [&] { return Run(u); }, [&] {
      // The object still reads every frame (its records are the caller's to change).
      EXPECT_EQ(seenAfter.frames, before.frames);
      // Where even putting the former bytes back failed (a full disk), the next open
      // does it; only a failed sync of the folder after the change went in leaves it.
      const Bytes now = Reopened();
      EXPECT_TRUE(now == old || now == changed);
      EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"r.qms"});
    });
    // The journal and its sync (and its folder's, on file systems whose sync of a new file
    // leaves its name behind), the write and the file's sync.
    EXPECT_GE(calls, 4u) << u.what;
    // The change needs room for its record and the bytes it overwrites (kept as they were
    // and as they become), a few times the record, and not for a copy of the recording.
    const auto half = static_cast<int64_t>(old.size() / 2), most = static_cast<int64_t>(old.size() * 2 / 3);
    tqatest::SweepCapacities(
        dir.path(), {0, 1, 64, half, most, static_cast<int64_t>(old.size()) - 1}, [&] { Reset(); },
        [&] { return Run(u); },
        [&](int64_t capacity, bool result, bool struck) {
          SCOPED_TRACE(std::string(u.what) + ", room for " + std::to_string(capacity));
          EXPECT_EQ(result, !struck);
          if (capacity <= 1) {
            EXPECT_FALSE(result);
          }
          if (capacity >= most) {
            EXPECT_TRUE(result);
          }
          EXPECT_EQ(seenAfter.frames, before.frames);
          EXPECT_EQ(Reopened(), result ? changed : old);
          EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"r.qms"});
        });
  }
}

TEST_F(QMSUpdateFaults, AKillAtAnyCallLeavesTheOldOrTheNewFile) {
  for (const SUpdate& u : Updates()) {
    const Bytes changed = Changed(u);
    tqatest::SweepKills(
        dir.path(), [&] { Reset(); }, [&] { return Run(u); },
        [&](uint64_t call) {
          SCOPED_TRACE(std::string(u.what) + ", killed before call " + std::to_string(call));
          // The next open puts back a change cut short.
          CQMSImagerFile qms;
          ASSERT_TRUE(qms.Open(tqa::fileSystem(), tqa::towide(path), 0));
          const Bytes now = tqatest::ReadFile(path);
          EXPECT_TRUE(now == old || now == changed);
          EXPECT_EQ(ContentOf(qms).frames, ContentOf(old).frames);
          // The next update goes through, and nothing of the killed one stays behind.
          EXPECT_TRUE(qms.UpdateReduceObject(Workspace("next")));
          EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"r.qms"});
        });
  }
}

// An update waits for the disk twice: for its undo journal, whose name the sync of a new
// file writes on the ext family and XFS (no sync of the folder there), and for the file;
// one that moves a record to the end waits once more, between the bytes it appends and
// those it writes over (so that no crash leaves the second without the first). A record
// rewritten at its size writes nothing but the journal and its own bytes.
TEST_F(QMSUpdateFaults, AnUpdateSyncsItsJournalAndTheFileAndWritesOnlyWhatItChanges) {
  struct statfs fs {};
  ASSERT_EQ(::statfs(dir.path().c_str(), &fs), 0);
  constexpr decltype(fs.f_type) kExtFamily = 0xEF53, kXfs = 0x58465342;
  const uint64_t syncs = fs.f_type == kExtFamily || fs.f_type == kXfs ? 2 : 3;
  const std::set<std::string> moved = {"shrunk, moved to the end", "grown"};
  for (const SUpdate& u : Updates()) {
    Reset();
    EXPECT_EQ(tqatest::CountIoCalls(dir.path(), [&] { return Run(u); }, tqa::kIoSync), syncs + moved.count(u.what))
        << u.what;
  }
  Reset();
  EXPECT_EQ(tqatest::CountIoCalls(dir.path(), [&] { return Run(Updates()[0]); }, tqa::kIoWrite), 2u);
}

// Two processes grow a record each in one recording they both have open: the file opens
// with both changes or one, never with a record lost, and a process reports success only
// for a change the file holds.
TEST_F(QMSUpdateFaults, TwoProcessesGrowingRecordsAtOnce) {
  const std::string first(100, 'a'), second(100, 'b');
  // Records large enough that writing one takes a while: the other process has time to
  // meet the file half changed.
  auto Grown = [](int p) { return std::string(size_t{1} << (20 + p), p == 0 ? 'A' : 'B'); };
  const Bytes start = Recording({first, second});
  const SContent before = ContentOf(start);
  ASSERT_EQ(before.texts.size(), 2u);
  for (int round = 0; round < 6; ++round) {
    tqatest::WriteFile(path, start);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
      children[p] = ::fork();
      ASSERT_GE(children[p], 0);
      if (children[p] == 0) {
        CQMSImagerFile qms;
        const bool opened = qms.Open(tqa::fileSystem(), tqa::towide(path), 0);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1 || !opened) ::_exit(2);
        // At once in the first rounds, then by turns the one or the other first.
        if (round >= 2 && (p + round) % 2 == 1) ::usleep(2000);
        const bool ok = qms.UpdateReduceObject(Workspace(Grown(p), p == 0 ? -1 : 1));
        ::_exit(ok ? 0 : 1);
      }
    }
    char c = 0;
    for (int p = 0; p < 2; ++p) ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    bool succeeded[2] = {};
    for (int p = 0; p < 2; ++p) {
      int status = 0;
      ASSERT_EQ(::waitpid(children[p], &status, 0), children[p]);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
      succeeded[p] = WEXITSTATUS(status) == 0;
    }
    for (int* fds : {ready, go}) {
      ::close(fds[0]);
      ::close(fds[1]);
    }
    SCOPED_TRACE(round);
    EXPECT_TRUE(succeeded[0] || succeeded[1]);
    const SContent now = ContentOf(tqatest::ReadFile(path));
    ASSERT_TRUE(now.opens);
    EXPECT_EQ(now.frames, before.frames);
    auto text = [&](int preset) {
      const auto it = now.texts.find(preset);
      return it == now.texts.end() ? std::string("(no record)") : it->second;
    };
    EXPECT_TRUE(text(-1) == (succeeded[0] ? Grown(0) : first));
    EXPECT_TRUE(text(1) == (succeeded[1] ? Grown(1) : second));
    EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"r.qms"});
  }
}

// The same on FAT32 through FUSE, whose descriptors may put a transfer where their last one
// ended: two processes grow a record each, four times, opening the recording anew for each
// change. What the file holds of each record is the last change its process was told went
// in (or the record as written where none did), before and after the card is mounted
// again; a change refused is not there, and nothing stays beside the file.
TEST(QMSOnFat32, TwoProcessesGrowingRecordsKeepWhatTheyWereToldWentIn) {
  tqatest::ScratchMount mount(tqatest::MountKind::Fat32);
  TQA_SKIP_UNLESS_MOUNTED(mount);
  const std::string path = mount.file("r.qms");
  const std::vector<std::string> written = {std::string(100, 'a'), std::string(100, 'b')};
  constexpr int kChanges = 4;
  auto grown = [](int p, int k) { return std::string(300 + 900 * size_t(k) + 50 * size_t(p), static_cast<char>('A' + 8 * p + k)); };
  const Bytes start = Recording(written);
  const SContent before = ContentOf(start);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Made anew: fusefat does not keep an existing file emptied and written again.
    std::remove(path.c_str());
    tqatest::WriteFile(path, start);
    ASSERT_TRUE(tqatest::ReadFile(path) == start);
    int ready[2], go[2], told[2][2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    for (auto& t : told) ASSERT_EQ(::pipe(t), 0);
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
      children[p] = ::fork();
      ASSERT_GE(children[p], 0);
      if (children[p] == 0) {
        char c = 1;
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
        for (int k = 0; k < kChanges; ++k) {
          CQMSImagerFile qms;
          c = qms.Open(tqa::fileSystem(), tqa::towide(path), 0) &&
              qms.UpdateReduceObject(Workspace(grown(p, k), p == 0 ? -1 : 1));
          if (::write(told[p][1], &c, 1) != 1) ::_exit(2);
        }
        ::_exit(0);
      }
    }
    char c = 0;
    for (int p = 0; p < 2; ++p) ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    std::map<int, std::string> expected = {{-1, written[0]}, {1, written[1]}};
    int made = 0;
    for (int p = 0; p < 2; ++p) {
      for (int k = 0; k < kChanges; ++k) {
        ASSERT_EQ(::read(told[p][0], &c, 1), 1);
        if (c != 0) expected[p == 0 ? -1 : 1] = grown(p, k), ++made;
      }
      int status = 0;
      ASSERT_EQ(::waitpid(children[p], &status, 0), children[p]);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (int* fds : {ready, go, told[0], told[1]}) {
      ::close(fds[0]);
      ::close(fds[1]);
    }
    EXPECT_GT(made, 0);
    const Bytes now = tqatest::ReadFile(path);
    const SContent held = ContentOf(now);
    ASSERT_TRUE(held.opens);
    EXPECT_EQ(held.frames, before.frames);
    EXPECT_TRUE(held.texts == expected) << "the file holds other records than its changes said";
    EXPECT_EQ(tqatest::FolderNames(mount.path()), std::set<std::string>{"r.qms"});
    ASSERT_TRUE(mount.Remount()) << mount.reason();
    EXPECT_TRUE(tqatest::ReadFile(path) == now) << "the card holds other bytes after a remount";
  }
}

// A change killed after it wrote the file and before it removed its undo journal leaves
// the journal: the next open keeps the change where the file holds all of it (as after a
// crash that brought back a journal removed), and puts the former bytes back where the
// file holds only part of it. The same journal damaged or forged is never applied: one
// with a damaged header, or that is a link, is refused by the open with one log line and
// left as it is with the file, and no update goes through while it is there; one whose
// header names the file but that is not whole (a damaged piece, a piece outside the file)
// is removed with one line, the file holding the change as it was; another file's is set
// aside with one line. The device and inode a journal names do not decide: one beside a
// file that holds the same bytes (a copy taken with it) fits it and is resolved as its
// own, with one line that says so; beside a file its pieces do not fit it is another's.
TEST_F(QMSUpdateFaults, AJournalThatIsDamagedOrForgedIsRefusedAndLeftAsItIs) {
  const SUpdate& u = Updates()[0];
  const Bytes changed = Changed(u);
  Reset();
  const uint64_t calls = tqatest::CountIoCalls(dir.path(), [&] { return Run(u); });
  Reset();
  tqatest::KillAt(dir.path(), calls, [&] { return Run(u); });  // before the file's sync, its last call
  const std::string journal = dir.file(".r.qms.tqa-undo");
  ASSERT_TRUE(tqatest::Exists(journal));
  ASSERT_EQ(tqatest::ReadFile(path), changed);
  const Bytes left = tqatest::ReadFile(journal);
  constexpr size_t kHeader = 64, kLead = 16;
  ASSERT_GT(left.size(), kHeader + kLead + 4u);
  // The first piece's offset follows the 64-byte header.
  auto with = [&](const std::function<void(Bytes&)>& edit) {
    Bytes b = left;
    edit(b);
    return b;
  };
  const std::string elsewhere = dir.file("elsewhere");
  enum class EFate { Left, Removed, SetAside };
  struct SForgery {
    const char* what;
    std::string file;     // the recording opened
    std::string journal;  // where the journal lies
    Bytes bytes;
    EFate fate;
    bool link = false;    // the journal is a link to these bytes elsewhere
    bool other = false;   // the file opened differs from the changed one in the journal's first piece
  };
  const SForgery forgeries[] = {
      {"a damaged header", path, journal, with([](Bytes& b) { b[9] ^= 1; }), EFate::Left},
      {"a damaged piece", path, journal, with([&](Bytes& b) { b[kHeader + kLead] ^= 1; }), EFate::Removed},
      {"a range beyond the file", path, journal,
       with([&](Bytes& b) {
         const int64_t beyond = static_cast<int64_t>(old.size());
         std::memcpy(b.data() + kHeader, &beyond, 8);
       }),
       EFate::Removed},
      {"the journal of a copy, beside it", dir.file("s.qms"), dir.file(".s.qms.tqa-undo"), left, EFate::Removed},
      {"the journal of another file", dir.file("s.qms"), dir.file(".s.qms.tqa-undo"), left, EFate::SetAside, false,
       true},
      {"a link to a journal elsewhere", path, journal, left, EFate::Left, true},
  };
  int64_t firstPiece = 0;
  std::memcpy(&firstPiece, left.data() + kHeader, 8);
  ASSERT_LT(firstPiece, static_cast<int64_t>(changed.size()));
  for (const SForgery& f : forgeries) {
    SCOPED_TRACE(f.what);
    Bytes opened = changed;
    if (f.other) opened[static_cast<size_t>(firstPiece)] ^= 0x5A;
    tqatest::WriteFile(f.file, opened);
    if (f.link) {
      std::remove(f.journal.c_str());
      tqatest::WriteFile(elsewhere, f.bytes);
      ASSERT_EQ(::symlink(elsewhere.c_str(), f.journal.c_str()), 0);
    } else {
      tqatest::WriteFile(f.journal, f.bytes);
    }
    {
      tqatest::LogCapture log;
      CQMSImagerFile qms;
      // Whether it opens depends on the journal's fate; what the open did is checked below.
      (void)qms.Open(tqa::fileSystem(), tqa::towide(f.file), 0);
      const std::string lines = log.Take();
      EXPECT_EQ(ErrorLines(lines), 1) << lines;
      EXPECT_NE(lines.find("undo journal"), std::string::npos) << lines;
      EXPECT_EQ(tqatest::ReadFile(f.file), opened);
      EXPECT_EQ(qms.UpdateReduceObject(Workspace("refused")), f.fate != EFate::Left);
    }
    if (f.fate == EFate::Left) {
      EXPECT_EQ(tqatest::ReadFile(f.file), changed);
      EXPECT_EQ(tqatest::ReadFile(f.link ? elsewhere : f.journal), f.bytes);
    } else {
      EXPECT_FALSE(tqatest::Exists(f.journal));
    }
    for (const std::string& name : tqatest::FolderNames(dir.path()))
      if (name.find(".of-inode-") != std::string::npos) {
        EXPECT_EQ(f.fate, EFate::SetAside) << name;
        EXPECT_EQ(tqatest::ReadFile(dir.file(name)), f.bytes);
        std::remove(dir.file(name).c_str());
      }
    std::remove(f.journal.c_str());
    std::remove(elsewhere.c_str());
    if (f.file != path) std::remove(f.file.c_str());
  }
  // The journal as the kill left it, beside the file holding the whole change or a part of
  // it (the last changed byte still the former one, as a write stopped short leaves it):
  // the change stays silently, or the former bytes go back with one line. A piece whose
  // first changed byte alone is the former one is no state the change passes through (a
  // write stopped short leaves the change's bytes up to a point, the former ones after
  // it): another change's, so the journal is set aside with one line and the file stays.
  size_t first = 0, last = changed.size();
  while (first < changed.size() && changed[first] == old[first]) ++first;
  while (last > first && changed[last - 1] == old[last - 1]) --last;
  ASSERT_LT(first, last);
  Bytes headOld = changed, tailOld = changed;
  headOld[first] = old[first];
  tailOld[last - 1] = old[last - 1];
  const struct {
    const char* what;
    Bytes file;
    Bytes expected;
  } states[] = {
      {"the whole change", changed, changed},
      {"the change without its first byte", headOld, headOld},
      {"the change without its last byte", tailOld, old},
      {"the former file", old, old},
  };
  for (const auto& st : states) {
    SCOPED_TRACE(st.what);
    tqatest::WriteFile(path, st.file);
    tqatest::WriteFile(journal, left);
    tqatest::LogCapture log;
    EXPECT_EQ(Reopened(), st.expected);
    const bool applied = st.file != st.expected, aside = st.file == headOld;
    EXPECT_EQ(ErrorLines(log.Take()), applied || aside ? 1 : 0);
    int setAside = 0;
    for (const std::string& name : tqatest::FolderNames(dir.path()))
      if (name.find(".of-inode-") != std::string::npos) {
        EXPECT_EQ(tqatest::ReadFile(dir.file(name)), left);
        std::remove(dir.file(name).c_str());
        ++setAside;
      }
    EXPECT_EQ(setAside, aside ? 1 : 0);
    EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"r.qms"});
  }
  // An open killed while it puts the former bytes back leaves the journal, and the next
  // open finishes the work.
  const auto leftByKill = [&] {
    tqatest::WriteFile(path, tailOld);
    tqatest::WriteFile(journal, left);
  };
  const uint64_t recovery = tqatest::SweepKills(
      dir.path(), leftByKill,
      [&] {
        CQMSImagerFile qms;
        return qms.Open(tqa::fileSystem(), tqa::towide(path), 0);
      },
      [&](uint64_t call) {
        SCOPED_TRACE("open killed before call " + std::to_string(call));
        const bool putBack = tqatest::ReadFile(path) != old;
        tqatest::LogCapture log;
        EXPECT_EQ(Reopened(), old);
        EXPECT_EQ(ErrorLines(log.Take()), putBack ? 1 : 0);
        EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"r.qms"});
      });
  EXPECT_GE(recovery, 3u);  // the kept bytes written, the file synced, the folder synced
}

// A process whose open file another process replaced since (a copy renamed over it) does
// not write its change into the new file.
TEST_F(QMSUpdateFaults, AnUpdateOfAFileReplacedSinceItsOpenIsRefused) {
  Reset();
  CQMSImagerFile qms;
  ASSERT_TRUE(qms.Open(tqa::fileSystem(), tqa::towide(path), 0));
  const Bytes other = Recording({"other"});
  tqatest::WriteFile(dir.file("new.qms"), other);
  ASSERT_EQ(std::rename(dir.file("new.qms").c_str(), path.c_str()), 0);
  tqatest::LogCapture log;
  EXPECT_FALSE(qms.UpdateReduceObject(Workspace("late")));
  EXPECT_NE(log.Take().find("another process has replaced the open file"), std::string::npos);
  EXPECT_EQ(tqatest::ReadFile(path), other);
}

// Damaged recordings found by fuzzing, changed by path and over a caller's stream: a
// change whose file would not open again with the frames it gave is refused, with one
// line and the bytes as they were (and no working file left); one that keeps the
// recording opening lands.
TEST(QMSDamagedUpdates, AChangeIsRefusedUnlessTheChangedFileOpensWithItsFrames) {
  struct SCase {
    const char* file;
    bool lands;
  };
  const SCase cases[] = {
      // A record block at the end claims more than the file holds: closing it at the end
      // of the file, for the record appended behind it, loses the stream's description.
      {"qms-record-block-past-end-update-unopenable-4035b.qms", false},
      // A "Pixels" block claims 16 MB more than the file holds: the stream has no frame,
      // and a record appended behind the block is kept.
      {"qms-pixels-claim-16MB-0-frames-copy-unopenable-3140b.qms", true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + c.file));
    ASSERT_FALSE(bytes.empty());
    for (const bool byPath : {true, false}) {
      SCOPED_TRACE(byPath ? "by path" : "a caller's stream");
      tqatest::TempDir dir;
      const std::string path = dir.file("rec.qms");
      tqatest::WriteFile(path, bytes);
      CQMSImagerFile qms;
      if (byPath) {
        ASSERT_TRUE(qms.Open(tqa::fileSystem(), tqa::towide(path), 0));
      } else {
        auto memory = std::make_unique<tqa::CMemFile>();
        tqatest::Fill(*memory, bytes);
        std::unique_ptr<tqa::IFile> file = std::move(memory);
        ASSERT_TRUE(qms.Open(std::move(file), 0));
      }
      const uint32_t frames = qms.stream(0)->numFrames();
      const auto held = [&] {
        if (byPath) return tqatest::ReadFile(path);
        const auto* f = static_cast<const tqa::CMemFile*>(qms.file());
        return Bytes(f->data(), f->data() + f->size());
      };
      tqatest::LogCapture log;
      const bool updated = qms.UpdateReduceObject(Workspace("a workspace of the damaged recording"));
      const std::string lines = log.Take();
      EXPECT_EQ(updated, c.lands) << lines;
      if (byPath) {
        EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"rec.qms"});
      }
      const Bytes after = held();
      if (!updated) {
        EXPECT_EQ(ErrorLines(lines), 1) << lines;
        EXPECT_NE(lines.find("CQMSImagerFile::UpdateReduceObject: Error: the change would leave a recording that "
                             "does not open; nothing is changed in"),
                  std::string::npos)
            << lines;
        EXPECT_EQ(after, bytes);
        continue;
      }
      CQMSImagerFile again;
      auto memory = std::make_unique<tqa::CMemFile>();
      tqatest::Fill(*memory, after);
      std::unique_ptr<tqa::IFile> file = std::move(memory);
      ASSERT_TRUE(again.Open(std::move(file), 0));
      EXPECT_EQ(again.stream(0)->numFrames(), frames);
      CReduceObjectArray records;
      ASSERT_TRUE(again.GetReduceObjects(records));
      const auto ws = records.GetObjectOfType<CWorkspaceReduceObject>(0, false);
      ASSERT_NE(ws, nullptr);
      EXPECT_EQ(ws->workspaceText, "a workspace of the damaged recording");
    }
  }
}

// ---------------------------------------------------------------------------------------
// The writer: a new recording by path, frames alternately into its streams, finished by
// ReleaseFile, whose empty result reports a recording that could not be finished.

struct SLayout {
  const char* what;
  int streams;
  bool images;
};

const SLayout kLayouts[] = {
    {"fixed", 1, false},
    {"variable, two streams", 2, false},
    {"user headers, fixed", 1, true},
    {"user headers, variable, two streams", 2, true},
};
constexpr int kWrittenFrames = 4;

class QMSWriterFaults : public ::testing::Test {
 protected:
  void SetUp() override { path = dir.file("w.qms"); }
  void Reset() const { std::remove(path.c_str()); }
  // Writes the recording; taken[s] are the frames of stream s that PutFrame took.
  bool Run(const SLayout& l) {
    taken.assign(static_cast<size_t>(l.streams), {});
    refusedLater = false;
    CReduceObjectArray records;
    Describe(records, l.streams, l.images);
    CQMSImagerFile qms;
    if (!qms.Create(tqa::fileSystem(), tqa::towide(dir.file("w")), records, l.images ? 0x80 : 0)) return false;
    bool all = true;
    for (int k = 0; k < kWrittenFrames; ++k) {
      const auto s = static_cast<uint16_t>(k % l.streams);
      const bool ok = l.images ? PutImage(qms, s, k) : PutBytes(qms, s, k);
      if (ok && !all) refusedLater = true;  // a frame taken after one failed
      if (ok) taken[s].push_back(Pixels(s, k));
      all = all && ok;
    }
    return qms.ReleaseFile() != nullptr && all;
  }
  // What every outcome must leave: the recording opens with exactly the frames taken,
  // its counts claim no frame more, and nothing else is in the folder.
  void ExpectTakenFramesOnly(const SLayout& l) {
    EXPECT_FALSE(refusedLater);
    if (!tqatest::Exists(path)) {
      EXPECT_TRUE(tqatest::FolderNames(dir.path()).empty());
      for (const auto& frames : taken) EXPECT_TRUE(frames.empty());
      return;
    }
    EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"w.qms"});
    const Bytes bytes = tqatest::ReadFile(path);
    CQMSImagerFile qms;
    auto memory = std::make_unique<tqa::CMemFile>();
    tqatest::Fill(*memory, bytes);
    std::unique_ptr<tqa::IFile> file = std::move(memory);
    // A fixed user-header recording has its pixel block from its first frame on: without
    // one it is no recording that opens.
    if (!qms.Open(std::move(file), 0)) {
      EXPECT_TRUE(l.images && l.streams == 1 && taken[0].empty());
      return;
    }
    const SContent content = ContentOf(qms);
    for (int s = 0; s < l.streams; ++s) {
      const std::vector<Bytes> none;
      EXPECT_EQ(s < static_cast<int>(content.frames.size()) ? content.frames[s] : none, taken[s]) << "stream " << s;
      const auto info = qms.reduceObjects().GetSourceInfoForStream(static_cast<uint16_t>(s), false);
      ASSERT_TRUE(info) << s;
      uint64_t counted = 0;
      for (const auto& preset : info->presets) counted += preset.numFrames;
      EXPECT_LE(counted, taken[s].size()) << "stream " << s;
    }
  }

  tqatest::TempDir dir;
  std::string path;
  std::vector<std::vector<Bytes>> taken;
  bool refusedLater = false;
};

TEST_F(QMSWriterFaults, AFailedCallStopsTheFramesAndIsReportedTheFileKeepingWhatWasWritten) {
  for (const SLayout& l : kLayouts) {
    Reset();
    ASSERT_TRUE(Run(l)) << l.what;
    const auto size = static_cast<int64_t>(tqatest::ReadFile(path).size());
    // A full disk fails the frame and then the finishing.
    SweepFailures(dir.path(), l.what, "w.qms", 2, [&] { Reset(); }, [&] { return Run(l); },
                  [&] { ExpectTakenFramesOnly(l); });
    tqatest::SweepCapacities(
        dir.path(), {0, 100, 1000, size / 2, size - 1, 4 * size}, [&] { Reset(); }, [&] { return Run(l); },
        [&](int64_t capacity, bool result, bool struck) {
          SCOPED_TRACE(std::string(l.what) + ", room for " + std::to_string(capacity));
          EXPECT_EQ(result, !struck);
          EXPECT_EQ(struck, capacity < size || capacity != 4 * size);
          ExpectTakenFramesOnly(l);
        });
  }
}

// ---------------------------------------------------------------------------------------
// Extraction into a new file at a path, and into a caller's stream on the disk.

struct SExtraction {
  const char* what;
  int streams;
  bool toStream;
};

const SExtraction kExtractions[] = {
    {"fixed, to a path", 1, false},
    {"variable, two streams, to a path", 2, false},
    {"fixed, to a caller's stream", 1, true},
};
constexpr int kSourceFrames = 20;

class QMSExtractFaults : public ::testing::Test {
 protected:
  void SetUp() override { path = dir.file("x.qms"); }
  void Reset() const { std::remove(path.c_str()); }
  bool Run(const SExtraction& e, const Bytes& source, bool keep = false) {
    CQMSImagerFile qms;
    auto memory = std::make_unique<tqa::CMemFile>();
    tqatest::Fill(*memory, source);
    std::unique_ptr<tqa::IFile> file = std::move(memory);
    if (!qms.Open(std::move(file), 0)) return false;
    tqa::file::IImagerFile::SExtractOptions options;
    options.keepPartial = keep;
    if (!e.toStream) return qms.Extract(tqa::fileSystem(), tqa::towide(dir.file("x")), options);
    auto target = tqa::CFile::Create(tqa::towide(path), tqa::CreateAlways | tqa::Read | tqa::Write);
    return target != nullptr && qms.Extract(target.get(), options);
  }

  tqatest::TempDir dir;
  std::string path;
};

TEST_F(QMSExtractFaults, ACopyIsCompleteOrGoneAtEveryFailedCall) {
  for (const SExtraction& e : kExtractions) {
    const Bytes source = Recording({kText}, e.streams, kSourceFrames);
    const SContent whole = ContentOf(source);
    ASSERT_EQ(whole.frames.size(), static_cast<size_t>(e.streams));
    Reset();
    ASSERT_TRUE(Run(e, source)) << e.what;
    EXPECT_EQ(ContentOf(tqatest::ReadFile(path)), whole) << e.what;
    const auto size = static_cast<int64_t>(tqatest::ReadFile(path).size());
    // What a failed copy leaves: nothing at a path, an empty caller's stream.
    auto expectGone = [&] {
      if (e.toStream) {
        EXPECT_TRUE(tqatest::ReadFile(path).empty());
      } else {
        EXPECT_TRUE(tqatest::FolderNames(dir.path()).empty());
      }
    };
    const uint64_t calls = SweepFailures(dir.path(), e.what, e.toStream ? "" : "x.qms", 1, [&] { Reset(); },
                                         [&] { return Run(e, source); }, expectGone);
    EXPECT_GT(calls, static_cast<uint64_t>(kSourceFrames * e.streams)) << e.what;
    tqatest::SweepCapacities(
        dir.path(), {0, 1000, size / 2, size - 1, 2 * size}, [&] { Reset(); }, [&] { return Run(e, source); },
        [&](int64_t capacity, bool result, bool struck) {
          SCOPED_TRACE(std::string(e.what) + ", room for " + std::to_string(capacity));
          EXPECT_EQ(result, !struck);
          EXPECT_EQ(struck, capacity != 2 * size);
          if (result) {
            EXPECT_EQ(ContentOf(tqatest::ReadFile(path)), whole);
          } else {
            expectGone();
          }
        });
  }
}

TEST_F(QMSExtractFaults, APartialCopyStaysWhenTheCallerKeepsIt) {
  const SExtraction e = kExtractions[0];
  const Bytes source = Recording({kText}, 1, kSourceFrames);
  Reset();
  ASSERT_TRUE(Run(e, source));
  const auto size = static_cast<int64_t>(tqatest::ReadFile(path).size());
  Reset();
  tqa::SIoFaultPlan plan;
  plan.folder = dir.path();
  // Room for the records and some of the frames, not for the index behind them.
  plan.capacity = size - 600;
  tqa::SetIoFaultPlan(plan);
  const bool ok = Run(e, source, true);
  tqa::ClearIoFaultPlan();
  EXPECT_FALSE(ok);
  // Half a copy: its records and the frames that reached it, the pixel block still open.
  const SContent partial = ContentOf(tqatest::ReadFile(path));
  ASSERT_TRUE(partial.opens);
  ASSERT_EQ(partial.frames.size(), 1u);
  EXPECT_GT(partial.frames[0].size(), 0u);
  EXPECT_LT(partial.frames[0].size(), static_cast<size_t>(kSourceFrames));
  for (size_t k = 0; k < partial.frames[0].size(); ++k) EXPECT_EQ(partial.frames[0][k], Pixels(0, static_cast<int>(k)));
}

}  // namespace
