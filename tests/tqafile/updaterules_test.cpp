// The rules every update of an existing file keeps, whichever format or file of the kit:
// - a second process's change that said true is never lost: an object that read the file
//   before another process changed it is refused and the change made again after a
//   reopen, taken in strict turns so that both processes change the file within moments
//   of each other, well inside one tick of the kernel's file clock;
// - a read-only file is refused with one log line naming it, also for root;
// - a file of several names (hard links) is changed in place, all its names with it, or
//   refused with one log line where the change would go through a new file renamed into
//   place (which would take one name only).

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <map>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "groupfolder.h"
#include "logcapture.h"
#include "powercut.h"
#include "scratchmount.h"
#include "refusal_checks.h"
#include "support.h"
#include "twopresets.h"
#include "tqa/cdfilesystem.h"
#include "tqa/persistedarray.h"
#include "tqa/saffile.h"
#include "tqa/xmlfile.h"
#include "tqa/iofaults.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqa/typeddata.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfileobject.h"
#include "tqafile/folderfile.h"
#include "tqafile/kvmovfile.h"
#include "tqafile/qmsfile.h"
#include "tqafile/seqospfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/zrkfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tiberneframeinfo.h"
#include "tqareduce/workspace.h"

namespace reduce = tqa::reduce;
using reduce::CReduceObjectArray;

namespace {

constexpr uint16_t kW = 4;
constexpr uint16_t kH = 3;
constexpr int kFrames = 3;
constexpr double kFirstFov = 100.0;
constexpr float kFirstGain = 100.0f;

std::shared_ptr<reduce::CWorkspaceReduceObject> Workspace(const std::string& text) {
  auto w = std::make_shared<reduce::CWorkspaceReduceObject>();
  w->workspaceText = text;
  w->valid = true;
  return w;
}

std::shared_ptr<reduce::CFOVReduceObject> FieldOfView(double horizontal) {
  auto f = std::make_shared<reduce::CFOVReduceObject>();
  f->valid = true;
  f->iHFov = horizontal;
  f->iVFov = 18.0;
  return f;
}

std::shared_ptr<reduce::CCorrectionReduceObject> Gains(float gain) {
  auto c = std::make_shared<reduce::CCorrectionReduceObject>();
  c->Create(kW, kH, 0, reduce::CCorrectionReduceObject::kGains);
  for (uint32_t i = 0; i < uint32_t{kW} * kH; ++i) c->gains[i] = gain;
  return c;
}

std::vector<uint16_t> Pixels(int n) { return std::vector<uint16_t>(size_t{kW} * kH, static_cast<uint16_t>(1000 + n)); }

// withRecords: with a workspace and a field of view (without: a recording that holds neither).
bool MakeQmsWith(const std::string& path, bool withRecords) {
  CReduceObjectArray records;
  auto info = records.GetSourceInfoForStream(0, true);
  info->imageWidth = info->frameWidth = info->packetWidth = kW;
  info->imageHeight = info->frameHeight = info->packetHeight = kH;
  info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  info->dataType = tqa::EDataType::UInt16;
  if (withRecords) {
    records.push_back(Workspace("<w/>"));
    records.push_back(FieldOfView(kFirstFov));
  }
  tqa::file::CQMSImagerFile qms;
  if (!qms.Create(tqa::fileSystem(), tqa::towide(path), records, 0)) return false;
  for (int n = 0; n < kFrames; ++n) {
    std::vector<uint16_t> px = Pixels(n);
    if (!qms.stream(0)->PutFrame(tqa::Span<const uint8_t>(reinterpret_cast<const uint8_t*>(px.data()), px.size() * 2), 0,
                                 tqa::CDateTime::Now()))
      return false;
  }
  return qms.Finish();
}

bool MakeQms(const std::string& path) { return MakeQmsWith(path, true); }

bool MakeSeqQrxWith(const std::string& path, bool withRecords) {
  CReduceObjectArray records;
  auto source = records.GetSourceInfo(true);
  source->dataType = tqa::EDataType::UInt16;
  source->imageWidth = kW;
  source->imageHeight = kH;
  records.GetObjectOfType<reduce::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  records.GetObjectOfType<reduce::CBrevixCameraInfoReduceObject>(-1, true);
  records.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::Now();
  if (withRecords) {
    records.push_back(Workspace("<w/>"));
    records.push_back(FieldOfView(kFirstFov));
  }
  tqa::file::CSEQQRXImagerFile seq;
  bool ok = seq.Create(tqa::fileSystem(), tqa::towide(path), records, 0);
  for (int n = 0; ok && n < kFrames; ++n) {
    std::vector<uint16_t> px = Pixels(n);
    ok = seq.PutFrame(tqa::TypedImageView(px.data(), tqa::EDataType::UInt16, kW, kH), 0, records);
  }
  return ok && seq.Finish();
}

bool MakeSeqQrx(const std::string& path) { return MakeSeqQrxWith(path, true); }

bool MakeSeqOsp(const std::string& path) {
  CReduceObjectArray records;
  auto s = records.GetObjectOfTypeForStream<reduce::CSourceInfoReduceObject>(0, -1, true);
  s->valid = true;
  s->imageWidth = kW;
  s->imageHeight = kH;
  s->dataType = tqa::EDataType::UInt16;
  s->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  s->baseUnit = tqa::EUnit::Counts;
  s->presetSequencing = false;
  for (auto& preset : s->presets) preset.available = false;
  s->presets[0].available = true;
  s->presets[0].frameRate = 30.0f;
  records.GetObjectOfTypeForStream<reduce::COsprenFactoryCalReduceObject>(0, 0, true)->valid = true;
  records.GetObjectOfTypeForStream<reduce::CFrameInfoReduceObject>(0, 0, true)->frameTime = tqa::CDateTime::Now();
  records.GetObjectOfTypeForStream<reduce::CTiberneFrameInfoReduceObject>(0, 0, true)->headerWords = 96;
  auto fov = records.GetFOVForStream(0, true);
  fov->valid = true;
  fov->iHFov = kFirstFov;
  fov->iVFov = 18.0;
  auto gains = records.GetObjectOfTypeForStream<reduce::CCorrectionReduceObject>(0, 0, true);
  gains->Create(kW, kH, 0, reduce::CCorrectionReduceObject::kGains);
  for (uint32_t i = 0; i < uint32_t{kW} * kH; ++i) gains->gains[i] = kFirstGain;
  tqa::file::CSEQImagerFile seq;
  bool ok = seq.Create(tqa::fileSystem(), tqa::towide(path), records, 0);
  for (int n = 0; ok && n < kFrames; ++n) {
    std::vector<uint16_t> px = Pixels(n);
    ok = seq.PutFrame(tqa::TypedImageView(px.data(), tqa::EDataType::UInt16, kW, kH), 0, records);
  }
  return ok && seq.Finish();
}

// A record that grows with each change: a text that takes a mark, or a number that takes
// a bit. Each change is made from the record as the process read it, so a change made
// over a file another process has changed since would drop the other's mark.
struct SRecord {
  const char* name;
  // The record as the opened recording holds it, as text.
  std::function<std::string(tqa::file::IImagerFile&)> read;
  // The change that adds mark (0 to 31) to what was read.
  std::function<bool(tqa::file::IImagerFile&, const std::string& was, int mark)> grow;
  // Whether the record read holds mark.
  std::function<bool(const std::string& now, int mark)> holds;
};

std::string WorkspaceText(tqa::file::IImagerFile& f) {
  CReduceObjectArray records;
  if (!f.GetReduceObjects(records)) return "(no records)";
  const auto w = records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false);
  return w != nullptr ? w->workspaceText : std::string("(none)");
}

const SRecord kWorkspace{
    "workspace", WorkspaceText,
    [](tqa::file::IImagerFile& f, const std::string& was, int mark) {
      return f.UpdateReduceObject(Workspace(was + "<m" + std::to_string(mark) + "/>"));
    },
    [](const std::string& now, int mark) { return now.find("<m" + std::to_string(mark) + "/>") != std::string::npos; }};

// Numbers added to by powers of two: the sum says which marks went in.
bool HasBit(const std::string& now, double first, int mark) {
  const double value = std::strtod(now.c_str(), nullptr) - first;
  return value >= 0 && ((static_cast<uint64_t>(std::llround(value)) >> mark) & 1) != 0;
}

const SRecord kFieldOfView{
    "field of view",
    [](tqa::file::IImagerFile& f) {
      CReduceObjectArray records;
      if (!f.GetReduceObjects(records)) return std::string("(no records)");
      const auto fov = records.GetFOV(false);
      return fov != nullptr && fov->valid ? std::to_string(fov->iHFov) : std::string("(none)");
    },
    [](tqa::file::IImagerFile& f, const std::string& was, int mark) {
      return f.UpdateReduceObject(FieldOfView(std::strtod(was.c_str(), nullptr) + double(1u << mark)));
    },
    [](const std::string& now, int mark) { return HasBit(now, kFirstFov, mark); }};

const SRecord kGains{
    "gains",
    [](tqa::file::IImagerFile& f) {
      CReduceObjectArray records;
      if (!f.GetReduceObjects(records)) return std::string("(no records)");
      const auto c = records.GetObjectOfType<reduce::CCorrectionReduceObject>(0, false);
      return c != nullptr && c->gains != nullptr ? std::to_string(c->gains[0]) : std::string("(none)");
    },
    [](tqa::file::IImagerFile& f, const std::string& was, int mark) {
      return f.UpdateReduceObject(Gains(static_cast<float>(std::strtod(was.c_str(), nullptr) + double(1u << mark))));
    },
    [](const std::string& now, int mark) { return HasBit(now, kFirstGain, mark); }};

struct SFormat {
  const char* name;
  const char* file;
  std::function<bool(const std::string&)> make;
  std::function<std::unique_ptr<tqa::file::IImagerFile>()> make_object;
  const SRecord* one;    // the record both processes grow
  const SRecord* other;  // a second record, for the case of one each
};

const SFormat kFormats[] = {
    {"QMS", "r.qms", MakeQms, [] { return std::make_unique<tqa::file::CQMSImagerFile>(); }, &kWorkspace, &kFieldOfView},
    {"SEQ-QRX", "r.seq", MakeSeqQrx, [] { return std::make_unique<tqa::file::CSEQQRXImagerFile>(); }, &kWorkspace,
     &kFieldOfView},
    {"SEQ-OSP", "r.seq", MakeSeqOsp, [] { return std::make_unique<tqa::file::CSEQImagerFile>(); }, &kFieldOfView,
     &kGains},
};

constexpr int kChanges = 4;   // each process's changes that are to go in
constexpr int kMaxSteps = 64; // a process that cannot get them in within this many steps gives up

// One process's part: it opens the recording and reads the record, then (at its next
// turn) grows it; a refused change is made again after a reopen. The marks that went in,
// one bit each; first is the process's first mark.
class CGrower {
 public:
  CGrower(const SFormat& format, const SRecord& record, const std::string& path, int first)
      : format_(format), record_(record), path_(path), first_(first) {}

  // One step; true once the process has nothing more to do.
  bool Step() {
    if (++steps_ > kMaxSteps) return true;
    if (file_ == nullptr) {
      file_ = format_.make_object();
      if (!file_->Open(tqa::fileSystem(), tqa::towide(path_), 0)) {
        file_.reset();
        return false;
      }
      was_ = record_.read(*file_);
      return false;
    }
    const int mark = first_ + done_;
    if (record_.grow(*file_, was_, mark)) {
      reported_ |= 1u << mark;
      ++done_;
    }
    file_.reset();
    return done_ == kChanges;
  }

  uint32_t reported() const { return reported_; }

 private:
  const SFormat& format_;
  const SRecord& record_;
  std::string path_;
  int first_;
  int done_ = 0;
  int steps_ = 0;
  uint32_t reported_ = 0;
  std::string was_;
  std::unique_ptr<tqa::file::IImagerFile> file_;
};

// Takes steps by turns with the other process: a byte through the socket hands the turn
// over ('g'), or says the sender is done ('d'), after which the other goes on alone. An
// other process that has gone ends the turns (and sends to it raise no SIGPIPE).
void ByTurns(int socket, bool first, const std::function<bool()>& step) {
  bool otherDone = false;
  bool turn = first;
  for (;;) {
    if (!turn && !otherDone) {
      char c = 0;
      if (::read(socket, &c, 1) != 1) return;
      otherDone = c == 'd';
    }
    const bool done = step();
    if (!otherDone) {
      const char c = done ? 'd' : 'g';
      if (::send(socket, &c, 1, MSG_NOSIGNAL) != 1) return;
    }
    if (done) return;
    turn = otherDone;
  }
}

// Two processes grow records of one recording by turns: mine here (marks 0 to 3), theirs
// in a child (marks 8 to 11); with members, both are forked as the lab group's two
// members. What each reported, as marks. Each process holds only its own end of the
// socket, so that one that ends early ends the other's wait too.
std::pair<uint32_t, uint32_t> GrowByTurns(const SFormat& format, const SRecord& mine, const SRecord& theirs,
                                          const std::string& path, bool members = false) {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    if (members && !tqatest::GroupFolder::BecomeMember(tqatest::GroupFolder::kMembers[1])) ::_exit(0);
    CGrower grower(format, theirs, path, 8);
    ByTurns(ends[1], false, [&] { return grower.Step(); });
    ::_exit(static_cast<int>(grower.reported() >> 8));
  }
  ::close(ends[1]);
  const auto wait = [](pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    return static_cast<uint32_t>(WEXITSTATUS(status));
  };
  uint32_t reported = 0;
  if (!members) {
    CGrower grower(format, mine, path, 0);
    ByTurns(ends[0], true, [&] { return grower.Step(); });
    reported = grower.reported();
    ::close(ends[0]);
  } else if (const pid_t me = ::fork(); me == 0) {
    if (!tqatest::GroupFolder::BecomeMember(tqatest::GroupFolder::kMembers[0])) ::_exit(0);
    CGrower grower(format, mine, path, 0);
    ByTurns(ends[0], true, [&] { return grower.Step(); });
    ::_exit(static_cast<int>(grower.reported()));
  } else {
    ::close(ends[0]);
    reported = wait(me);
  }
  const uint32_t theirsReported = wait(child) << 8;
  return {reported, theirsReported};
}

// Each process opens the recording, then the other does, then each changes it: the
// second change comes from an object that read the file before the first went in. It is
// refused and made again after a reopen, so at the end the recording holds every change
// that said true, whether both processes grow one record or each its own; and each gets
// all its changes in.
TEST(UpdateRules, TwoProcessesChangingARecordingByTurnsLoseNoReportedChange) {
  for (const SFormat& format : kFormats) {
    tqatest::TempDir dir;
    const std::string path = dir.file(format.file);
    const struct {
      const char* what;
      const SRecord* mine;
      const SRecord* theirs;
    } cases[] = {{"one record", format.one, format.one}, {"a record each", format.one, format.other}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(format.name) + ", " + c.what + ": " + c.mine->name + ", " + c.theirs->name);
      std::remove(path.c_str());
      {
        tqatest::LogCapture log;
        ASSERT_TRUE(format.make(path)) << log.Take();
      }
      const auto [mine, theirs] = GrowByTurns(format, *c.mine, *c.theirs, path);
      EXPECT_EQ(mine, 0xFu);
      EXPECT_EQ(theirs, 0xF00u);
      auto file = format.make_object();
      ASSERT_TRUE(file->Open(tqa::fileSystem(), tqa::towide(path), 0));
      EXPECT_EQ(file->stream(0)->numFrames(), static_cast<uint32_t>(kFrames));
      const std::string myRecord = c.mine->read(*file), theirRecord = c.theirs->read(*file);
      for (int mark = 0; mark < 12; ++mark) {
        const uint32_t bit = 1u << mark;
        if ((mine & bit) != 0) {
          EXPECT_TRUE(c.mine->holds(myRecord, mark)) << "mark " << mark << ": " << myRecord;
        }
        if ((theirs & bit) != 0) {
          EXPECT_TRUE(c.theirs->holds(theirRecord, mark)) << "mark " << mark << ": " << theirRecord;
        }
      }
      file.reset();
      EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{format.file});
    }
  }
}

// The same in a lab's shared folder on a disk that keeps whole seconds: the recording is
// one user's (mode 0664) and both processes are members of its group, who may set only
// the present as its time, changing one record by turns within moments, well inside one
// tick of the disk's clock. Then one member's object makes three changes in a row, each
// over what it holds. Every change that said true is there, every frame too, and the
// recording keeps its owner, group and mode, whichever way each change went in.
class UpdateRulesLab : public tqatest::GroupFolder {};

TEST_F(UpdateRulesLab, GroupMembersOnAWholeSecondDiskLoseNoReportedChange) {
  for (const SFormat& format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::string path = lab + "/" + format.file;
    std::remove(path.c_str());
    {
      tqatest::LogCapture log;
      ASSERT_TRUE(format.make(path)) << log.Take();
    }
    ASSERT_NO_FATAL_FAILURE(Give(path));
    const auto [mine, theirs] = GrowByTurns(format, *format.one, *format.one, path, true);
    EXPECT_EQ(mine, 0xFu);
    EXPECT_EQ(theirs, 0xF00u);
    // One object, three changes in a row (marks 16 to 18), each over the record as the
    // file then holds it.
    const pid_t child = ::fork();
    if (child == 0) {
      if (!BecomeMember(kMembers[0])) ::_exit(0);
      auto file = format.make_object();
      uint32_t went = 0;
      const auto now = [&] {
        auto reader = format.make_object();
        return reader->Open(tqa::fileSystem(), tqa::towide(path), 0) ? format.one->read(*reader) : std::string();
      };
      if (file->Open(tqa::fileSystem(), tqa::towide(path), 0))
        for (int mark = 16; mark < 19; ++mark)
          if (format.one->grow(*file, now(), mark)) went |= 1u << (mark - 16);
      ::_exit(static_cast<int>(went));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "one object's changes that went: " << status;
    auto file = format.make_object();
    ASSERT_TRUE(file->Open(tqa::fileSystem(), tqa::towide(path), 0));
    EXPECT_EQ(file->stream(0)->numFrames(), static_cast<uint32_t>(kFrames));
    const std::string record = format.one->read(*file);
    for (const int mark : {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18})
      EXPECT_TRUE(format.one->holds(record, mark)) << mark << ": " << record;
    file.reset();
    EXPECT_TRUE(Kept(path));
    EXPECT_EQ(tqatest::FolderNames(lab), std::set<std::string>{format.file});
    std::remove(path.c_str());
  }
}

// The two-preset recordings of KVMOV (a set of data files and side files) and ZRK (a
// file and its side files), each with a workspace and a field of view (withRecords; without
// them: neither).
bool MakeKvmovWith(const std::string& folder, bool withRecords) {
  CReduceObjectArray records;
  tqatest::TwoPresetRecording(records, kW, kH);
  if (withRecords) {
    records.push_back(Workspace("<w/>"));
    records.push_back(FieldOfView(kFirstFov));
  }
  tqa::file::CKVMOVImagerFile kvmov;
  bool ok = kvmov.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.kvmov"), records, 0);
  for (int n = 0; ok && n < kFrames; ++n) {
    std::vector<uint16_t> px = Pixels(n);
    ok = kvmov.PutFrame(tqa::TypedImageView(px.data(), tqa::EDataType::UInt16, kW, kH), static_cast<uint8_t>(n % 2),
                        records);
  }
  return ok && kvmov.Finish();
}

bool MakeKvmov(const std::string& folder) { return MakeKvmovWith(folder, true); }

bool MakeZrkWith(const std::string& folder, bool withRecords) {
  CReduceObjectArray records;
  tqatest::TwoPresetRecording(records, kW, kH);
  if (withRecords) records.push_back(FieldOfView(kFirstFov));
  tqa::file::CZRKImagerFile zrk;
  bool ok = zrk.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.zrk"), records, 0) &&
            (!withRecords || zrk.UpdateReduceObject(Workspace("<w/>")));
  for (int n = 0; ok && n < kFrames; ++n) {
    std::vector<uint16_t> px = Pixels(n);
    ok = zrk.PutFrame(tqa::TypedImageView(px.data(), tqa::EDataType::UInt16, kW, kH), static_cast<uint8_t>(n % 2),
                      records);
  }
  return ok && zrk.Finish();
}

bool MakeZrk(const std::string& folder) { return MakeZrkWith(folder, true); }

template <class Format>
bool Change(const std::string& path, uint32_t flags, const std::shared_ptr<reduce::IReduceObject>& record) {
  Format file;
  return file.Open(tqa::fileSystem(), tqa::towide(path), flags) && file.UpdateReduceObject(record);
}

// An updater of the kit: what it starts from in a folder, and its change. inPlace: the
// change is written into the files themselves (a working copy or a new file renamed into
// place otherwise).
struct SUpdater {
  const char* name;
  std::function<bool(const std::string& folder)> make;
  std::function<bool(const std::string& folder)> change;
  bool inPlace;
};

const std::vector<SUpdater>& Updaters() {
  static const std::vector<SUpdater> updaters = {
      {"QMS workspace", [](const std::string& d) { return MakeQms(d + "/r.qms"); },
       [](const std::string& d) { return Change<tqa::file::CQMSImagerFile>(d + "/r.qms", 0, Workspace("<new/>")); },
       true},
      {"SEQ-QRX workspace", [](const std::string& d) { return MakeSeqQrx(d + "/r.seq"); },
       [](const std::string& d) { return Change<tqa::file::CSEQQRXImagerFile>(d + "/r.seq", 0, Workspace("<new/>")); },
       true},
      // Tables added to the first container move the frames: a working copy.
      {"SEQ-QRX gains", [](const std::string& d) { return MakeSeqQrx(d + "/r.seq"); },
       [](const std::string& d) { return Change<tqa::file::CSEQQRXImagerFile>(d + "/r.seq", 0, Gains(2.0f)); }, false},
      {"SEQ-OSP field of view", [](const std::string& d) { return MakeSeqOsp(d + "/r.seq"); },
       [](const std::string& d) { return Change<tqa::file::CSEQImagerFile>(d + "/r.seq", 0, FieldOfView(7.0)); }, true},
      {"KVMOV workspace", MakeKvmov,
       [](const std::string& d) {
         return Change<tqa::file::CKVMOVImagerFile>(d + "/rec-PS0.kvmov", tqa::file::kFlagWholeFileSet,
                                                    Workspace("<new/>"));
       },
       false},
      {"ZRK field of view", MakeZrk,
       [](const std::string& d) { return Change<tqa::file::CZRKImagerFile>(d + "/rec.zrk", 0, FieldOfView(7.0)); },
       false},
      {"CDFS container",
       [](const std::string& d) {
         tqa::CCDFileSystem cdfs;
         if (!cdfs.Create(tqa::towide(d + "/c.cdfs"), false)) return false;
         auto f = cdfs.OpenFile(L"/a.txt", tqa::EOpenMode::CreateAlways | tqa::EOpenMode::Write);
         const bool ok = f != nullptr && f->Write("old", 3) == 3;
         f.reset();
         return cdfs.Close() && ok;
       },
       [](const std::string& d) {
         tqa::CCDFileSystem cdfs;
         if (!cdfs.Open(tqa::towide(d + "/c.cdfs"), false)) return false;
         auto f = cdfs.OpenFile(L"/a.txt", tqa::EOpenMode::CreateAlways | tqa::EOpenMode::Write);
         const bool ok = f != nullptr && f->Write("new!", 4) == 4;
         f.reset();
         return cdfs.Close() && ok;
       },
       true},
      {"persisted array",
       [](const std::string& d) {
         tqa::TPersistedArray<uint32_t> a;
         if (!a.Open(tqa::fileSystem(), tqa::towide(d + "/a.map"))) return false;
         for (uint32_t i = 0; i < 8; ++i) a[i] = i;
         return a.Flush();
       },
       [](const std::string& d) {
         tqa::TPersistedArray<uint32_t> a;
         if (!a.Open(tqa::fileSystem(), tqa::towide(d + "/a.map"))) return false;
         a[3] = 33;
         return a.Flush();
       },
       false},
      {"SAF header",
       [](const std::string& d) {
         tqa::CSAFFile saf;
         saf.New(false);
         return saf.AddTag("Name", "old") && saf.Save(tqa::fileSystem(), tqa::towide(d + "/h.saf"), true);
       },
       [](const std::string& d) {
         tqa::CSAFFile saf;
         return saf.Load(tqa::fileSystem(), tqa::towide(d + "/h.saf")) && saf.SetTagValue("Name", "new") && saf.Save();
       },
       false},
  };
  return updaters;
}

std::map<std::string, std::string> FolderBytes(const std::string& folder) {
  std::map<std::string, std::string> bytes;
  for (const std::string& name : tqatest::FolderNames(folder))
    if (std::filesystem::is_regular_file(folder + "/" + name)) bytes[name] = tqatest::ReadText(folder + "/" + name);
  return bytes;
}

// Every file of the updater's folder made read-only (mode 444): the change is refused,
// also for root (whom the bits do not stop), with one log line that names a file of the
// folder, and every file keeps its bytes and its mode.
void CheckReadOnly(const SUpdater& u) {
  {
    tqatest::TempDir dir;
    ASSERT_TRUE(u.make(dir.path()));
    const auto before = FolderBytes(dir.path());
    for (const auto& [name, bytes] : before) ASSERT_EQ(::chmod(dir.file(name).c_str(), 0444), 0);
    tqatest::LogCapture log;
    EXPECT_FALSE(u.change(dir.path()));
    const std::vector<std::string> lines = refusalcheck::LoggedLines(log.Take());
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find(dir.path()), std::string::npos) << lines[0];
    EXPECT_EQ(FolderBytes(dir.path()), before);
    for (const auto& [name, bytes] : before) {
      struct stat st {};
      ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0444u) << name;
      ::chmod(dir.file(name).c_str(), 0644);
    }
  }
}

TEST(UpdateRules, AReadOnlyFileIsRefusedWithOneLineNamingIt) {
  for (const SUpdater& u : Updaters()) {
    SCOPED_TRACE(u.name);
    CheckReadOnly(u);
  }
}

// Every file of the updater's folder given a second name in another folder: a change made
// in place goes to both names (one file still); one that would go through a new file
// renamed into place is refused with one log line, and both names keep the old bytes.
void CheckSeveralNames(const SUpdater& u) {
  {
    tqatest::TempDir dir, links;
    ASSERT_TRUE(u.make(dir.path()));
    const auto before = FolderBytes(dir.path());
    for (const auto& [name, bytes] : before) ASSERT_EQ(::link(dir.file(name).c_str(), links.file(name).c_str()), 0);
    tqatest::LogCapture log;
    const bool changed = u.change(dir.path());
    const std::vector<std::string> lines = refusalcheck::LoggedLines(log.Take());
    const auto after = FolderBytes(dir.path());
    if (u.inPlace) {
      EXPECT_TRUE(changed);
      EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
      EXPECT_NE(after, before);
    } else {
      EXPECT_FALSE(changed);
      // A line that names the file (the refusal's own, or the format's where it logs for
      // its side files itself); the format may add what it gave up.
      EXPECT_GE(lines.size(), 1u);
      EXPECT_LE(lines.size(), 2u) << ::testing::PrintToString(lines);
      const size_t naming = std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) { return line.find(dir.path()) != std::string::npos; });
      EXPECT_GE(naming, 1u) << ::testing::PrintToString(lines);
      EXPECT_EQ(after, before);
    }
    for (const auto& [name, bytes] : before) {
      struct stat a {}, b {};
      ASSERT_EQ(::stat(dir.file(name).c_str(), &a), 0);
      ASSERT_EQ(::stat(links.file(name).c_str(), &b), 0);
      EXPECT_EQ(a.st_ino, b.st_ino) << name << " is no longer one file of two names";
      EXPECT_EQ(tqatest::ReadText(links.file(name)), tqatest::ReadText(dir.file(name))) << name;
    }
  }
}

// A recording cut short (at each sixteenth of its main file, and by the last bytes of its
// last frame), as a kill while writing or a copy cut off leaves it: a change lands, the
// recording then opening with the frames it gave, or is refused with a line and every
// file of its folder byte for byte as it was.
struct SCutChange {
  const char* name;
  const char* file;  // the recording's main file, the one cut
  std::function<bool(const std::string& folder)> make;
  std::function<std::unique_ptr<tqa::file::IImagerFile>()> object;
  uint32_t flags;
  std::function<std::shared_ptr<reduce::IReduceObject>()> record;
};

uint64_t FramesOf(tqa::file::IImagerFile& f) {
  uint64_t n = 0;
  for (uint16_t s = 0; s < f.numStreams(); ++s) n += f.stream(s) != nullptr ? f.stream(s)->numFrames() : 0;
  return n;
}

TEST(UpdateRules, AChangeOfARecordingCutShortKeepsItsFramesOrLeavesItByteForByte) {
  const auto qms = [] { return std::make_unique<tqa::file::CQMSImagerFile>(); };
  const auto seqqrx = [] { return std::make_unique<tqa::file::CSEQQRXImagerFile>(); };
  const auto seqosp = [] { return std::make_unique<tqa::file::CSEQImagerFile>(); };
  const auto in = [](bool (*make)(const std::string&), const char* name) {
    return [=](const std::string& d) { return make(d + "/" + name); };
  };
  const auto workspace = [] { return Workspace("<a workspace of a recording cut short/>"); };
  const auto fov = [] { return FieldOfView(7.0); };
  const auto gains = [] { return Gains(2.0f); };
  const SCutChange changes[] = {
      {"QMS workspace", "r.qms", in(MakeQms, "r.qms"), qms, 0, workspace},
      {"QMS field of view", "r.qms", in(MakeQms, "r.qms"), qms, 0, fov},
      {"SEQ-QRX workspace", "r.seq", in(MakeSeqQrx, "r.seq"), seqqrx, 0, workspace},
      {"SEQ-QRX gains", "r.seq", in(MakeSeqQrx, "r.seq"), seqqrx, 0, gains},
      {"SEQ-OSP field of view", "r.seq", in(MakeSeqOsp, "r.seq"), seqosp, 0, fov},
      {"SEQ-OSP gains", "r.seq", in(MakeSeqOsp, "r.seq"), seqosp, 0, gains},
      {"KVMOV workspace", "rec-PS0.kvmov", MakeKvmov, [] { return std::make_unique<tqa::file::CKVMOVImagerFile>(); },
       tqa::file::kFlagWholeFileSet, workspace},
      {"ZRK field of view", "rec.zrk", MakeZrk, [] { return std::make_unique<tqa::file::CZRKImagerFile>(); }, 0, fov},
  };
  for (const SCutChange& c : changes) {
    SCOPED_TRACE(c.name);
    tqatest::TempDir whole;
    ASSERT_TRUE(c.make(whole.path()));
    const auto files = FolderBytes(whole.path());
    ASSERT_EQ(files.count(c.file), 1u);
    const size_t size = files.at(c.file).size();
    std::set<size_t> cuts = {size - 8, size - 1};
    for (size_t k = 1; k < 16; ++k) cuts.insert(size * k / 16);
    for (const size_t cut : cuts) {
      SCOPED_TRACE(cut);
      tqatest::TempDir dir;
      for (const auto& [name, bytes] : files)
        tqatest::WriteFile(dir.file(name), name == c.file ? bytes.substr(0, cut) : bytes);
      const std::wstring path = tqa::towide(dir.file(c.file));
      tqatest::LogCapture log;
      uint64_t frames = 0;
      bool updated = false;
      {
        auto f = c.object();
        if (!f->Open(tqa::fileSystem(), path, c.flags)) continue;  // refused at its open: nothing to change
        frames = FramesOf(*f);
        const auto before = FolderBytes(dir.path());
        updated = f->UpdateReduceObject(c.record());
        if (!updated) {
          EXPECT_EQ(FolderBytes(dir.path()), before);
          EXPECT_FALSE(refusalcheck::LoggedLines(log.Take()).empty());  // a refusal says why
          continue;
        }
      }
      auto again = c.object();
      ASSERT_TRUE(again->Open(tqa::fileSystem(), path, c.flags)) << log.Take();
      EXPECT_EQ(FramesOf(*again), frames);
    }
  }
}

TEST(UpdateRules, AFileOfSeveralNamesIsChangedInPlaceOrRefused) {
  for (const SUpdater& u : Updaters()) {
    SCOPED_TRACE(u.name);
    CheckSeveralNames(u);
  }
}

// One object changes a record, reads it back and changes it again over what it read, as a
// host does that saves a region, then draws a second one into the workspace it reads and
// saves again: the object's records follow each change that said true and stay at the
// last one when a change is refused, so the second change keeps the first, in every
// format and every record it updates. Shown as text, "a" for the first change and "b"
// for the second.
struct SRecordKind {
  const char* name;
  tqa::SGuid type;
  int preset;  // the preset the record is looked up by
  std::function<std::shared_ptr<reduce::IReduceObject>()> first;
  std::function<void(reduce::IReduceObject&)> second;  // b added to a copy of what was read
  std::function<std::string(const reduce::IReduceObject&)> show;
};

std::shared_ptr<reduce::CRCalReduceObject> Calibration(double c0) {
  auto r = std::make_shared<reduce::CRCalReduceObject>();
  r->valid = true;
  r->calFile.SetSpectralResponseTophat(8, 14, 0.05);
  r->calFile.SetOverrideBandpass(8, 14, true);
  r->calFile.AddPage();
  const double c[] = {c0, 6.25e-7};
  r->calFile.SetOverrideCoefficients(0, 1, c, true);
  return r;
}

const SRecordKind kRecordKinds[] = {
    {"workspace", reduce::CWorkspaceReduceObject::typeID, -1, [] { return Workspace("<w><a/></w>"); },
     [](reduce::IReduceObject& r) {
       std::string& text = dynamic_cast<reduce::CWorkspaceReduceObject&>(r).workspaceText;
       const size_t end = text.rfind("</w>");
       text.insert(end == std::string::npos ? text.size() : end, "<b/>");
     },
     [](const reduce::IReduceObject& r) {
       const std::string& text = dynamic_cast<const reduce::CWorkspaceReduceObject&>(r).workspaceText;
       return std::string(text.find("<a/>") != std::string::npos ? "a" : "") +
              (text.find("<b/>") != std::string::npos ? "b" : "");
     }},
    {"field of view", reduce::CFOVReduceObject::typeID, -1, [] { return FieldOfView(7.0); },
     [](reduce::IReduceObject& r) { dynamic_cast<reduce::CFOVReduceObject&>(r).iVFov = 9.0; },
     [](const reduce::IReduceObject& r) {
       const auto& f = dynamic_cast<const reduce::CFOVReduceObject&>(r);
       return std::string(f.valid && f.iHFov == 7.0 ? "a" : "") + (f.valid && f.iVFov == 9.0 ? "b" : "");
     }},
    // The second change rewrites the gains table the first made and adds offsets: a set
    // whose gains are new and offsets missing (or the other way) is neither change.
    {"correction", reduce::CCorrectionReduceObject::typeID, 0, [] { return Gains(2.0f); },
     [](reduce::IReduceObject& r) {
       auto& c = dynamic_cast<reduce::CCorrectionReduceObject&>(r);
       c.Create(kW, kH, 0, reduce::CCorrectionReduceObject::kOffsets);
       for (uint32_t i = 0; c.gains != nullptr && i < uint32_t{kW} * kH; ++i) c.gains[i] = 3.0f;
       for (uint32_t i = 0; c.offsets != nullptr && i < uint32_t{kW} * kH; ++i) c.offsets[i] = 5;
     },
     [](const reduce::IReduceObject& r) {
       const auto& c = dynamic_cast<const reduce::CCorrectionReduceObject&>(r);
       const float gain = c.gains != nullptr ? c.gains[0] : 0.0f;
       const bool offsets = c.offsets != nullptr && c.offsets[0] == 5;
       if (gain == 2.0f && !offsets) return std::string("a");
       if (gain == 3.0f && offsets) return std::string("ab");
       return c.gains == nullptr && !offsets ? std::string() : fmt::format("(torn: gains {}, offsets {})", gain, offsets);
     }},
    {"calibration", reduce::CRCalReduceObject::typeID, -1, [] { return Calibration(-7.5e-4); },
     [](reduce::IReduceObject& r) {
       auto& doc = dynamic_cast<reduce::CRCalReduceObject&>(r).calFile;
       while (doc.pageCount() < 2) doc.AddPage();
       const double c[] = {1.5e-3, 2.5e-6};
       doc.SetOverrideCoefficients(1, 1, c, true);
     },
     [](const reduce::IReduceObject& r) {
       const auto& doc = dynamic_cast<const reduce::CRCalReduceObject&>(r).calFile;
       std::vector<double> page0, page1;
       const bool a = doc.GetOverrideCoefficients(0, page0) && !page0.empty() && page0[0] == -7.5e-4;
       const bool b = doc.GetOverrideCoefficients(1, page1) && !page1.empty() && page1[0] == 1.5e-3;
       return std::string(a ? "a" : "") + (b ? "b" : "");
     }},
};

struct SUpdatedFormat {
  const char* name;
  const char* opened;  // the file of the folder that is opened
  std::function<bool(const std::string& folder)> make;
  std::function<std::unique_ptr<tqa::file::IImagerFile>()> object;
  uint32_t flags;
  std::set<std::string> kinds;  // the record kinds it updates
  // The same recording without those records, where the format keeps them apart from the
  // rest (a first change of each then adds it: an entry, a side file).
  std::function<bool(const std::string& folder)> bare;
};

// The record of kind k as the object hands it out, shown; "(none)" when it has none.
std::string Shown(tqa::file::IImagerFile& f, const SRecordKind& k, std::shared_ptr<reduce::IReduceObject>* copy = nullptr) {
  CReduceObjectArray records;
  if (!f.GetReduceObjects(records)) return "(no records)";
  const auto r = records.GetObjectOfTypeForStream(k.type, f.streamOffset(), static_cast<int8_t>(k.preset), false);
  if (r == nullptr) return "(none)";
  if (copy != nullptr) *copy = r->Duplicate();
  return k.show(*r);
}

const std::vector<SUpdatedFormat>& UpdatedFormats() {
  const auto in = [](bool (*make)(const std::string&), const char* name) {
    return [=](const std::string& d) { return make(d + "/" + name); };
  };
  const auto bare = [](bool (*make)(const std::string&, bool), const char* name) {
    return [=](const std::string& d) { return make(d + (name != nullptr ? std::string("/") + name : ""), false); };
  };
  static const std::vector<SUpdatedFormat> formats = {
      {"QMS", "r.qms", in(MakeQms, "r.qms"), [] { return std::make_unique<tqa::file::CQMSImagerFile>(); }, 0,
       {"workspace", "field of view", "correction", "calibration"}, bare(MakeQmsWith, "r.qms")},
      {"SEQ-QRX", "r.seq", in(MakeSeqQrx, "r.seq"), [] { return std::make_unique<tqa::file::CSEQQRXImagerFile>(); }, 0,
       {"workspace", "field of view", "correction"}, bare(MakeSeqQrxWith, "r.seq")},
      // Every record in its place in every frame's header: none to leave out.
      {"SEQ-OSP", "r.seq", in(MakeSeqOsp, "r.seq"), [] { return std::make_unique<tqa::file::CSEQImagerFile>(); }, 0,
       {"field of view", "correction"}, in(MakeSeqOsp, "r.seq")},
      {"KVMOV", "rec-PS0.kvmov", MakeKvmov, [] { return std::make_unique<tqa::file::CKVMOVImagerFile>(); },
       tqa::file::kFlagWholeFileSet, {"workspace", "field of view", "correction", "calibration"},
       bare(MakeKvmovWith, nullptr)},
      {"ZRK", "rec.zrk", MakeZrk, [] { return std::make_unique<tqa::file::CZRKImagerFile>(); }, 0,
       {"workspace", "field of view"}, bare(MakeZrkWith, nullptr)},
  };
  return formats;
}

TEST(UpdateRules, AnObjectReadsBackItsOwnChangesAndBuildsOnThem) {
  // One case; a fatal failure ends that case only.
  const auto check = [](const SUpdatedFormat& format, const SRecordKind& kind) {
      tqatest::TempDir dir;
      {
        tqatest::LogCapture log;
        ASSERT_TRUE(format.make(dir.path()));
      }
      const std::wstring path = tqa::towide(dir.file(format.opened));
      auto file = format.object();
      ASSERT_TRUE(file->Open(tqa::fileSystem(), path, format.flags));
      const uint64_t frames = FramesOf(*file);
      EXPECT_EQ(file->CanUpdateReduceObject(kind.type), format.kinds.count(kind.name) == 1);
      if (format.kinds.count(kind.name) == 0) return;
      ASSERT_TRUE(file->UpdateReduceObject(kind.first()));
      std::shared_ptr<reduce::IReduceObject> read;
      ASSERT_EQ(Shown(*file, kind, &read), "a");

      // Refused (every file of the folder read-only): the object keeps the first change.
      const auto before = FolderBytes(dir.path());
      for (const auto& [name, bytes] : before) ASSERT_EQ(::chmod(dir.file(name).c_str(), 0444), 0);
      {
        auto refused = read->Duplicate();
        kind.second(*refused);
        EXPECT_FALSE(file->UpdateReduceObject(refused));
      }
      for (const auto& [name, bytes] : before) ::chmod(dir.file(name).c_str(), 0644);
      EXPECT_EQ(FolderBytes(dir.path()), before);
      read.reset();
      ASSERT_EQ(Shown(*file, kind, &read), "a");

      kind.second(*read);
      ASSERT_TRUE(file->UpdateReduceObject(read));
      EXPECT_EQ(Shown(*file, kind), "ab");
      {
        auto again = format.object();
        ASSERT_TRUE(again->Open(tqa::fileSystem(), path, format.flags));
        EXPECT_EQ(Shown(*again, kind), "ab");
        EXPECT_EQ(FramesOf(*again), frames);
      }
      // A removal, made or refused as the format has it: the object then shows what a
      // fresh open of the file shows.
      file->RemoveReduceObject(file->streamOffset(), kind.type, -1);
      auto again = format.object();
      ASSERT_TRUE(again->Open(tqa::fileSystem(), path, format.flags));
      EXPECT_EQ(Shown(*file, kind), Shown(*again, kind));
  };
  for (const SUpdatedFormat& format : UpdatedFormats()) {
    for (const SRecordKind& kind : kRecordKinds) {
      SCOPED_TRACE(std::string(format.name) + ", " + kind.name);
      check(format, kind);
    }
  }
}

// A host's workspace saves through the imager file (its regions and its object-parameter
// override): a second save keeps what the first put in, and one refused (every file of
// the folder read-only) leaves the records, the imager file's and the format's, as the
// file holds them.
TEST(UpdateRules, AHostsWorkspaceSavesBuildOnEachOtherAndARefusedOneChangesNoRecord) {
  const auto in = [](bool (*make)(const std::string&), const char* name) {
    return [=](const std::string& d) { return make(d + "/" + name); };
  };
  const struct {
    const char* name;
    const char* opened;
    std::function<bool(const std::string& folder)> make;
    std::function<std::unique_ptr<tqa::file::IImagerFile>()> object;
    uint32_t flags;
  } formats[] = {
      {"QMS", "r.qms", in(MakeQms, "r.qms"), [] { return std::make_unique<tqa::file::CQMSImagerFile>(); }, 0},
      {"SEQ-QRX", "r.seq", in(MakeSeqQrx, "r.seq"), [] { return std::make_unique<tqa::file::CSEQQRXImagerFile>(); },
       0},
      {"KVMOV", "rec-PS0.kvmov", MakeKvmov, [] { return std::make_unique<tqa::file::CKVMOVImagerFile>(); },
       tqa::file::kFlagWholeFileSet},
      {"ZRK", "rec.zrk", MakeZrk, [] { return std::make_unique<tqa::file::CZRKImagerFile>(); }, 0},
  };
  const auto held = [](CReduceObjectArray& records) {
    const auto w = records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false);
    return w != nullptr ? w->workspaceText : std::string("(none)");
  };
  const auto regions = [](tqa::file::CImagerFile& f) {
    std::set<std::string> names;
    for (const auto& roi : f.rois()) names.insert(roi->name);
    return names;
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    tqatest::TempDir dir;
    ASSERT_TRUE(format.make(dir.path()));
    const std::wstring path = tqa::towide(dir.file(format.opened));
    {
      // A workspace as a viewer saves it, which the host's saves then build on.
      auto f = format.object();
      ASSERT_TRUE(f->Open(tqa::fileSystem(), path, format.flags) &&
                  f->UpdateReduceObject(Workspace("<workspaceFileSettings/>")));
    }
    {
      tqa::file::CImagerFile file;
      ASSERT_TRUE(file.Open(tqa::fileSystem(), path, format.flags));
      auto parameters = std::make_shared<reduce::CObjectParametersReduceObject>();
      parameters->emissivity = 0.5f;
      file.setObjectParameters(parameters);
      file.rois().add(reduce::CreateRectRoi("A", reduce::SRectF{0, 0, 2, 2}));
      ASSERT_TRUE(file.SaveWorkspace());
      const std::string saved = held(file.reduceObjects());
      EXPECT_TRUE(WorkspaceText(*file.file()) == saved) << "the format holds another workspace than it saved";

      const auto before = FolderBytes(dir.path());
      for (const auto& [name, bytes] : before) ASSERT_EQ(::chmod(dir.file(name).c_str(), 0444), 0);
      file.rois().add(reduce::CreateRectRoi("B", reduce::SRectF{1, 1, 3, 2}));
      EXPECT_FALSE(file.SaveWorkspace());
      for (const auto& [name, bytes] : before) ::chmod(dir.file(name).c_str(), 0644);
      EXPECT_EQ(FolderBytes(dir.path()), before);
      EXPECT_EQ(held(file.reduceObjects()), saved);
      EXPECT_TRUE(WorkspaceText(*file.file()) == saved) << "the format holds another workspace than it saved";

      ASSERT_TRUE(file.SaveWorkspace());
      EXPECT_TRUE(WorkspaceText(*file.file()) == held(file.reduceObjects())) << "the format holds another workspace";
    }
    tqa::file::CImagerFile again;
    ASSERT_TRUE(again.Open(tqa::fileSystem(), path, format.flags));
    EXPECT_TRUE(regions(again).count("A") == 1 && regions(again).count("B") == 1)
        << ::testing::PrintToString(regions(again));
    EXPECT_TRUE(again.objectParametersOverridden());
    const auto parameters = again.objectParameters(false);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->emissivity, 0.5f);
  }
}

// The second change failing at each write, sync, size change and rename it makes in turn
// (the first went in): the object hands out what a fresh open of the recording finds, the
// second change with the first when it said true and the first alone when it said false.
// Only the last call, the folder's sync after the change went in, may leave the change
// standing though it said false.
TEST(UpdateRules, AnObjectsRecordsAfterAFailedChangeAreWhatTheFileHolds) {
  for (const SUpdatedFormat& format : UpdatedFormats()) {
    for (const SRecordKind& kind : kRecordKinds) {
      if (format.kinds.count(kind.name) == 0) continue;
      SCOPED_TRACE(std::string(format.name) + ", " + kind.name);
      tqatest::TempDir made, dir;
      ASSERT_TRUE(format.make(made.path()));
      {
        auto file = format.object();
        ASSERT_TRUE(file->Open(tqa::fileSystem(), tqa::towide(made.file(format.opened)), format.flags) &&
                    file->UpdateReduceObject(kind.first()));
      }
      const auto first = FolderBytes(made.path());
      const std::wstring path = tqa::towide(dir.file(format.opened));
      std::unique_ptr<tqa::file::IImagerFile> file;
      bool reached = false;  // the object read the first change back and made the second
      std::string lines;     // what the second change logged
      const auto reset = [&] {
        file.reset();
        for (const std::string& name : tqatest::FolderNames(dir.path())) std::filesystem::remove_all(dir.file(name));
        for (const auto& [name, bytes] : first) tqatest::WriteFile(dir.file(name), bytes);
      };
      const auto run = [&] {
        reached = false;
        file = format.object();
        std::shared_ptr<reduce::IReduceObject> read;
        if (!file->Open(tqa::fileSystem(), path, format.flags) || Shown(*file, kind, &read) != "a") return false;
        kind.second(*read);
        reached = true;
        tqatest::LogCapture log;
        const bool said = file->UpdateReduceObject(read);
        lines = log.Take();
        return said;
      };
      const uint64_t calls = tqatest::CountIoCalls(dir.path(), [&] { return reset(), run(); });
      ASSERT_TRUE(reached) << "the object does not hand out its own first change";
      const auto check = [&](const tqatest::SFaultCase& c) {
        if (!reached) return;
        SCOPED_TRACE(::testing::Message() << "call " << c.call << (c.result ? ", said true" : ", said false"));
        auto again = format.object();
        ASSERT_TRUE(again->Open(tqa::fileSystem(), path, format.flags));
        const std::string mine = Shown(*file, kind), theirs = Shown(*again, kind);
        if (c.result || c.call < calls) {
          const std::string expected = c.result ? "ab" : "a";
          EXPECT_EQ(mine, expected);
          EXPECT_EQ(theirs, expected);
        } else {
          EXPECT_TRUE(theirs == "a" || theirs == "ab") << theirs;
          EXPECT_TRUE(mine == "a" || mine == "ab") << mine;
          // A change that stands though it said false says so, and names no write that did not fail.
          if (theirs == "ab") {
            EXPECT_NE(lines.find("the change is made, but"), std::string::npos) << lines;
          }
        }
      };
      EXPECT_EQ(tqatest::SweepIoFaults(dir.path(), tqa::EIoFault::Error, reset, run, check), calls);
      EXPECT_GT(calls, 0u);
      file.reset();
    }
  }
}

// A group member's changes of every record of every format in a lab's shared folder: the
// recording is the owner's, mode 0664 and the lab's group, and holds none of the records
// it keeps apart, so that a member's first change of each adds it (an entry that moves the
// frames, a side file) and the same object's next one rewrites it. Each change says what
// the file then holds: true, with a fresh open showing it. Every file of the recording
// then has the recording's group and mode (a side file the member made is the member's:
// only the superuser gives another owner, and gives the recording's), nothing is left
// beside them, and the owner and another member change the same record, side files and
// all; a member's removal of it answers as the superuser's does. Where the group may only
// read the recording's files (mode 0644) the first change goes in all the same when it
// makes only new side files (as the same change did at 0664), and is otherwise refused
// with a line, every file as it was, its owner and mode too. The cases run side by side,
// each in folders of its own: a member's change waits for the disk's clock to leave the
// second of the one before.

// Everything from fd until its end.
std::string ReadAll(int fd) {
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return all;
}

// What step answers in a process of the user's (forked), or why there is no answer; its
// scratch files (and the log's capture) go to scratch, a folder every user may write.
std::string AsUser(uid_t user, const std::string& scratch, const std::function<std::string()>& step) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "(no pipe)";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    ::setenv("TMPDIR", scratch.c_str(), 1);
    const std::string answer = tqatest::GroupFolder::BecomeMember(user) ? step() : std::string("(cannot become the user)");
    ::_exit(::write(pipe[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  ::close(pipe[1]);
  std::string answer = ReadAll(pipe[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    answer += " (the user's process failed)";
  return answer;
}

// Each file of folder: its owner, group, mode and bytes.
std::map<std::string, std::string> FolderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  for (const auto& [name, bytes] : FolderBytes(folder)) {
    struct stat st {};
    ::lstat((folder + "/" + name).c_str(), &st);
    state[name] = fmt::format("{}:{} {:o} ", st.st_uid, st.st_gid, st.st_mode & 07777) + bytes;
  }
  return state;
}

// How the files of folder break the lab's rules, empty when none does: each a regular
// file of the recording's group and mode, the owner's (those of names) or the maker's
// (one it made), and no hidden name (a working copy or a journal left).
std::string OutOfRule(const std::string& folder, const std::set<std::string>& names, uid_t maker) {
  std::string out;
  for (const std::string& name : tqatest::FolderNames(folder)) {
    struct stat st {};
    const bool stated = ::lstat((folder + "/" + name).c_str(), &st) == 0;
    const bool owner = st.st_uid == tqatest::GroupFolder::kOwner || (names.count(name) == 0 && st.st_uid == maker);
    if (name[0] == '.' || !stated || !S_ISREG(st.st_mode) || !owner || st.st_gid != tqatest::GroupFolder::kGroup ||
        (st.st_mode & 07777) != 0664)
      out += fmt::format(" {} {}:{} {:o};", name, st.st_uid, st.st_gid, st.st_mode & 07777);
  }
  return out;
}

// The Folder format's settings, a side file of a folder of pictures.
const SUpdatedFormat& FolderFormat() {
  static const SUpdatedFormat format = {
      "Folder", "", nullptr, [] { return std::make_unique<tqa::file::CFolderImagerFile>(); }, 0, {"workspace"},
      [](const std::string& d) {
        std::vector<uint16_t> samples = Pixels(0);
        return tqa::SaveTIFFRaw(tqa::towide(d + "/f1.tif"), samples.data(), kW, kH, tqa::EDataType::UInt16);
      }};
  return format;
}

// The side files that a header or an include file in folder names and that are not there,
// as " (names missing: ...)": a set whose header names a table it lacks reads, with a
// line, as the tables it has, yet that is neither the set before a change nor the one
// after it (a change puts every file in place before the header that names it).
std::string NamedButMissing(const std::string& folder) {
  std::string missing;
  for (const std::string& name : tqatest::FolderNames(folder)) {
    const std::string_view n(name);
    if (n[0] == '.' || !(n.ends_with(".kvmov") || n.ends_with(".inc"))) continue;
    tqa::CSAFFile header;
    if (!header.Load(tqa::fileSystem(), tqa::towide(folder + "/" + name))) continue;
    for (const char* key : {"Include", "BPFile", "CGFile", "COFile", "REFile", "CAFile", "MSKFile"}) {
      const std::string named = header.GetTagValue(key).value_or("");
      if (named.empty() || named == tqa::file::kvmov::kNoFile) continue;
      if (!tqa::fileSystem()->FileExists(tqa::towide(folder + "/" + named)))
        missing += " " + name + ":" + key + "=" + named;
    }
  }
  return missing.empty() ? missing : " (names missing:" + missing + ")";
}

// A power cut at any point of a change of every record of every format, and of its
// removal: the change's calls recorded, every state the cut could leave (each file's
// bytes as at its last sync, the names as at the folder's last sync) opened. Each reads as
// before or as after, every frame there, and a change that said true is never undone.
// The changes go every way the formats write them: in place under an undo journal, by a
// working copy renamed over the file, by side files replaced or removed, several files
// under the set's journal.
TEST(UpdateRules, APowerCutAtAnyPointOfAChangeLeavesItAsItWasOrAsMade) {
  std::vector<SUpdatedFormat> formats = UpdatedFormats();
  formats.push_back(FolderFormat());
  // The scratch folder's file system (ext4), and exFAT, which has no nameless files: each
  // change's files are made under hidden names there.
  tqatest::TempDir scratch;
  std::vector<std::pair<std::string, std::string>> places = {{"the scratch folder", scratch.path()}};
  tqatest::ScratchMount exfat(tqatest::MountKind::Exfat);
  if (exfat.mounted())
    places.emplace_back("exFAT", exfat.path());
  else
    std::cout << "no power cuts on exFAT: " << exfat.reason() << "\n";
  int cases = 0;
  for (const auto& place : places) {
    for (const SUpdatedFormat& format : formats) {
      for (const SRecordKind& kind : kRecordKinds) {
        if (format.kinds.count(kind.name) == 0) continue;
        SCOPED_TRACE(place.first + ", " + format.name + ", " + kind.name);
        const std::string folder = place.second + "/case" + std::to_string(++cases);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(format.make != nullptr ? format.make(folder) : format.bare(folder));
        const std::wstring path = tqa::towide(*format.opened != '\0' ? folder + "/" + format.opened : folder);
        {
          auto f = format.object();
          ASSERT_TRUE(f->Open(tqa::fileSystem(), path, format.flags) && f->UpdateReduceObject(kind.first()));
        }
        uint64_t frames = 0;
        const auto read = [&] {
          tqatest::LogCapture quiet;
          auto f = format.object();
          if (!f->Open(tqa::fileSystem(), path, format.flags)) return std::string("(no open)");
          if (frames == 0) frames = FramesOf(*f);
          return (FramesOf(*f) == frames ? Shown(*f, kind) : fmt::format("({} frames)", FramesOf(*f))) +
                 NamedButMissing(folder);
        };
        ASSERT_EQ(read(), "a");
        // Each state of a change, from the folder as it was (shown as before) to what the
        // change left (after, where it said true).
        std::string after;
        const auto check = [&](const char* what, const std::function<bool()>& change, const std::string& before) {
          SCOPED_TRACE(what);
          tqatest::CPowerCut cut;
          bool said = false;
          {
            tqatest::LogCapture quiet;
            said = cut.Record(folder, change);
          }
          const auto made = FolderBytes(folder);
          after = read();
          // A removal the format does not take is refused, changing nothing.
          if (!said) {
            EXPECT_EQ(after, before);
          }
          const std::vector<tqatest::CPowerCut::State> states = cut.States();
          if (said) {
            EXPECT_GE(states.size(), 2u) << "a change whose states are not told apart";
          }
          for (size_t k = 0; k < states.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "state " << k + 1 << " of " << states.size());
            ASSERT_TRUE(tqatest::CPowerCut::Lay(folder, states[k]));
            const std::string now = read();
            if (k + 1 == states.size() && said)
              EXPECT_EQ(now, after) << "a change that said true is undone";
            else
              EXPECT_TRUE(now == before || now == after) << now << " (before: " << before << ", after: " << after << ")";
          }
          ASSERT_TRUE(tqatest::CPowerCut::Lay(folder, made));
        };
        ASSERT_NO_FATAL_FAILURE(check("the second change", [&] {
          auto f = format.object();
          std::shared_ptr<reduce::IReduceObject> record;
          if (!f->Open(tqa::fileSystem(), path, format.flags) || (Shown(*f, kind, &record), record == nullptr)) return false;
          kind.second(*record);
          return f->UpdateReduceObject(record);
        }, "a"));
        ASSERT_EQ(after, "ab");
        // A removal, where the format takes one.
        check("the removal", [&] {
          auto f = format.object();
          return f->Open(tqa::fileSystem(), path, format.flags) && f->RemoveReduceObject(f->streamOffset(), kind.type, -1);
        }, "ab");
      }
    }
  }
}

TEST_F(UpdateRulesLab, AMembersChangesOfEveryRecordSayWhatTheFileHoldsAndTheFilesTheyMakeServeTheGroup) {
  std::vector<SUpdatedFormat> formats = UpdatedFormats();
  formats.push_back(FolderFormat());
  struct SCase {
    const SUpdatedFormat* format;
    const SRecordKind* kind;
    // The recording the group may change, one it may only read, and one the superuser changes.
    std::string folder, readable, superuser;
    std::set<std::string> names;   // the recording's files, the owner's
  };
  // Like /tmp: every user's, each file its maker's.
  const std::string scratch = mount_->file("scratch");
  ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(scratch.c_str(), 01777), 0);
  std::vector<SCase> cases;
  for (const SUpdatedFormat& format : formats) {
    for (const SRecordKind& kind : kRecordKinds) {
      if (format.kinds.count(kind.name) == 0) continue;
      SCOPED_TRACE(std::string(format.name) + ", " + kind.name);
      const std::string base = lab + "/" + std::to_string(cases.size());
      SCase c{&format, &kind, base, base + "r", base + "s", {}};
      for (const std::string& folder : {c.folder, c.readable, c.superuser}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), kOwner, kGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
        tqatest::LogCapture log;
        ASSERT_TRUE(format.bare(folder)) << log.Take();
        c.names = tqatest::FolderNames(folder);
        for (const std::string& name : c.names) {
          ASSERT_NO_FATAL_FAILURE(Give(folder + "/" + name));
          if (folder == c.readable) {
            ASSERT_EQ(::chmod((folder + "/" + name).c_str(), 0644), 0);
          }
        }
      }
      cases.push_back(std::move(c));
    }
  }
  // Each case's steps, in a process of its own; its report comes through a pipe.
  std::vector<std::pair<pid_t, int>> drivers;
  for (const SCase& c : cases) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
      ADD_FAILURE() << "no pipe";
      break;
    }
    const pid_t driver = ::fork();
    if (driver == 0) {
      ::close(pipe[0]);
      const SUpdatedFormat& format = *c.format;
      const SRecordKind& kind = *c.kind;
      const auto pathIn = [&](const std::string& folder) {
        return tqa::towide(*format.opened != '\0' ? folder + "/" + format.opened : folder);
      };
      using Change = std::function<bool(tqa::file::IImagerFile&)>;
      const Change first = [&](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(kind.first()); };
      const Change second = [&](tqa::file::IImagerFile& f) {
        std::shared_ptr<reduce::IReduceObject> read;
        Shown(f, kind, &read);
        if (read == nullptr) return false;
        kind.second(*read);
        return f.UpdateReduceObject(read);
      };
      // One object's changes in turn: for each, its answer and the record as a fresh open
      // then shows it ("1ab"), or with values false where that is what the object shows
      // ("1", a change that may show no more than that it went in); what was logged, as
      // "[...]" (or "[said why]" with quiet false: a line or more was expected).
      const auto changes = [&](const std::string& folder, const std::vector<Change>& steps, bool values, bool quiet) {
        tqatest::LogCapture log;
        const std::wstring path = pathIn(folder);
        auto file = format.object();
        if (!file->Open(tqa::fileSystem(), path, format.flags)) return std::string(" (no open)");
        std::string out;
        for (const Change& change : steps) {
          const bool changed = change(*file);
          auto again = format.object();
          const std::string fresh =
              again->Open(tqa::fileSystem(), path, format.flags) ? Shown(*again, kind) : "(no open)";
          const std::string own = Shown(*file, kind);
          out += std::string(" ") + (changed ? "1" : "0") +
                 (values ? fresh : fresh == own ? "" : " (the file shows " + fresh + ", the object " + own + ")");
        }
        const std::string lines = log.Take();
        if (!quiet) return out + (lines.empty() ? " [said nothing]" : " [said why]");
        return lines.empty() ? out : out + " [" + lines + "]";
      };
      const auto before = FolderBytes(c.folder);
      // The superuser's side files are the owner's.
      std::string report = "superuser:" + changes(c.superuser, {first}, true, true);
      report += "; files:" + OutOfRule(c.superuser, c.names, kOwner);
      report += "; member:" + AsUser(kMembers[0], scratch, [&] { return changes(c.folder, {first, second}, true, true); });
      const auto after = FolderBytes(c.folder);
      report += "; files:" + OutOfRule(c.folder, c.names, kMembers[0]);
      // The first record again: a correction of its gains alone keeps the offsets in some
      // formats, and drops them in others.
      report += "; owner:" + AsUser(kOwner, scratch, [&] { return changes(c.folder, {first}, false, true); });
      report += "; another:" + AsUser(kMembers[1], scratch, [&] { return changes(c.folder, {second}, true, true); });
      report += "; files:" + OutOfRule(c.folder, c.names, kMembers[0]);

      // A removal of the record (made or refused as the format has it): the member's
      // answer is the superuser's in a copy of the folder, and a fresh open shows what
      // the object then holds.
      const auto removal = [&](const std::string& folder) {
        auto file = format.object();
        if (!file->Open(tqa::fileSystem(), pathIn(folder), format.flags)) return std::string("(no open)");
        const bool removed = file->RemoveReduceObject(file->streamOffset(), kind.type, -1);
        auto again = format.object();
        const std::string fresh = again->Open(tqa::fileSystem(), pathIn(folder), format.flags) ? Shown(*again, kind) : "(no open)";
        const std::string own = Shown(*file, kind);
        return std::string(removed ? "1" : "0") + (fresh == own ? "" : " (the file shows " + fresh + ", the object " + own + ")");
      };
      const std::string copy = c.folder + "c";
      std::filesystem::copy(c.folder, copy);
      std::string superuser;
      {
        tqatest::LogCapture quiet;
        superuser = removal(copy);
      }
      report += "; removal:" + AsUser(kMembers[1], scratch, [&] {
                  tqatest::LogCapture quiet;
                  const std::string answer = removal(c.folder);
                  return answer == superuser ? std::string(" as the superuser's") : " " + answer + " (the superuser's " + superuser + ")";
                });
      report += "; files:" + OutOfRule(c.folder, c.names, kMembers[0]);

      // What the group may only read: refused where the member's change above wrote a file
      // that was there (which the member may now not write), made where it made new ones only.
      const bool existing = std::any_of(c.names.begin(), c.names.end(), [&](const std::string& name) {
        return before.count(name) == 0 || after.count(name) == 0 || before.at(name) != after.at(name);
      });
      std::string shown = "(no open)";
      if (auto f = format.object(); f->Open(tqa::fileSystem(), pathIn(c.readable), format.flags)) shown = Shown(*f, kind);
      const auto kept = FolderState(c.readable);
      const std::string answer = AsUser(kMembers[0], scratch, [&] { return changes(c.readable, {first}, true, !existing); });
      const bool asItWas = FolderState(c.readable) == kept;
      const std::string expected = existing ? " 0" + shown + " [said why]" : " 1a";
      std::string verdict = answer == expected ? "" : answer + " (expected" + expected + ")";
      if (existing && !asItWas) verdict += " (the files changed)";
      report += "; read only:" + (verdict.empty() ? std::string(" as it should") : verdict);
      ::_exit(::write(pipe[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(pipe[1]);
    drivers.emplace_back(driver, pipe[0]);
  }
  for (size_t k = 0; k < drivers.size(); ++k) {
    SCOPED_TRACE(std::string(cases[k].format->name) + ", " + cases[k].kind->name);
    const std::string report = ReadAll(drivers[k].second);
    int status = 0;
    EXPECT_EQ(::waitpid(drivers[k].first, &status, 0), drivers[k].first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "superuser: 1a; files:; member: 1a 1ab; files:; owner: 1; another: 1ab; files:; removal: as the superuser's; files:; read only: "
                      "as it should");
  }
}

// A member's change killed at each of its calls, and the owner's, the recording then
// opened by another member: every format and record kind reads as it was or as the
// change made it, every frame there, and that open leaves beside the files neither a
// journal nor a working copy. The change is the second of a record (over what the
// owner's first put in), which a member's process, unable to give a working copy the
// owner, writes over the files in place under their journals; the same for the data
// files a member saves.

// Each file of folder, its owner, group and mode with its bytes, to be put back.
struct SKept {
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::string bytes;
};

std::map<std::string, SKept> Keep(const std::string& folder) {
  std::map<std::string, SKept> kept;
  for (const std::string& name : tqatest::FolderNames(folder)) {
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    kept[name] = {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777), tqatest::ReadText(folder + "/" + name)};
  }
  return kept;
}

void PutBack(const std::string& folder, const std::map<std::string, SKept>& kept) {
  for (const std::string& name : tqatest::FolderNames(folder)) std::filesystem::remove_all(folder + "/" + name);
  for (const auto& [name, k] : kept) {
    const std::string file = folder + "/" + name;
    tqatest::WriteFile(file, k.bytes);
    ASSERT_EQ(::chown(file.c_str(), k.owner, k.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), k.mode), 0);
  }
}

// The hidden names beside the files: a journal, a kept content, a working copy.
std::string HiddenNames(const std::string& folder) {
  std::string names;
  for (const std::string& name : tqatest::FolderNames(folder))
    if (name[0] == '.') names += " " + name;
  return names;
}

// The user's process killed before its kth call on the files under folder (0: only
// counted); the calls it made, where it was not killed.
uint64_t KilledAsUser(uid_t user, const std::string& scratch, const std::string& folder, uint64_t k,
                      const std::function<void()>& step) {
  const std::string answer = AsUser(user, scratch, [&] {
    tqa::SIoFaultPlan plan;
    plan.folder = folder;
    plan.nth = k;
    plan.fault = tqa::EIoFault::Kill;
    tqa::SetIoFaultPlan(plan);
    {
      tqatest::LogCapture quiet;
      step();
    }
    const uint64_t calls = tqa::IoFaultCalls();
    tqa::ClearIoFaultPlan();
    return std::to_string(calls);
  });
  return k == 0 ? std::strtoull(answer.c_str(), nullptr, 10) : 0;
}

// The user's step with its kth call on the files under folder failing (an error, or the
// disk full from it on): what the step said, "1" or "0".
std::string FailedAsUser(uid_t user, const std::string& scratch, const std::string& folder, uint64_t k,
                         tqa::EIoFault fault, const std::function<bool()>& step) {
  return AsUser(user, scratch, [&] {
    tqa::SIoFaultPlan plan;
    plan.folder = folder;
    plan.nth = k;
    plan.fault = fault;
    tqa::SetIoFaultPlan(plan);
    bool said = false;
    {
      tqatest::LogCapture quiet;
      said = step();
    }
    tqa::ClearIoFaultPlan();
    return std::string(said ? "1" : "0");
  });
}

struct SMemberCase {
  const SUpdatedFormat* format;
  const SRecordKind* kind;
};

const std::vector<SMemberCase>& MemberCases() {
  static const std::vector<SMemberCase> cases = [] {
    std::vector<SMemberCase> all;
    std::vector<const SUpdatedFormat*> formats;
    for (const SUpdatedFormat& format : UpdatedFormats()) formats.push_back(&format);
    formats.push_back(&FolderFormat());
    for (const SUpdatedFormat* f : formats)
      for (const SRecordKind& kind : kRecordKinds)
        if (f->kinds.count(kind.name) != 0) all.push_back({f, &kind});
    return all;
  }();
  return cases;
}

class MemberKills : public tqatest::GroupFolder, public testing::WithParamInterface<size_t> {
 protected:
  // A folder of the lab's for the case, and one every user may write for scratch files.
  void Folders() {
    folder = lab + "/rec";
    scratch = mount_->file("scratch");
    ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(scratch.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  }

  // Each kill of step's process (as the user, the first member unless told) at every
  // call: then what read gives in the second member's process is before or after, and
  // nothing hidden is left.
  void SweepKills(const std::function<void()>& step, const std::function<std::string()>& read,
                  const std::map<std::string, SKept>& start, const std::string& before, const std::string& after,
                  uid_t user = kMembers[0]) {
    PutBack(folder, start);
    const uint64_t calls = KilledAsUser(user, scratch, folder, 0, step);
    EXPECT_GE(calls, 3u);
    for (uint64_t k = 1; k <= calls; ++k) {
      SCOPED_TRACE(testing::Message() << "killed before call " << k << " of " << calls);
      ASSERT_NO_FATAL_FAILURE(PutBack(folder, start));
      KilledAsUser(user, scratch, folder, k, step);
      const std::string now = AsUser(kMembers[1], scratch, read);
      EXPECT_TRUE(now == before || now == after) << now << " (before: " << before << "; after: " << after << ")";
      EXPECT_EQ(HiddenNames(folder), "") << "left after the next open";
    }
  }

  // Each call of step's process (as the user) failing in turn, with an error and with the
  // disk full: a true reads as made, a false as it was (or, where the last call, the
  // folder's sync, failed, as made), never torn, at the second member's open.
  void SweepFailures(const std::function<bool()>& step, const std::function<std::string()>& read,
                     const std::map<std::string, SKept>& start, const std::string& before, const std::string& after,
                     uid_t user) {
    PutBack(folder, start);
    const uint64_t calls = KilledAsUser(user, scratch, folder, 0, [&] { (void)step(); });
    for (const tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      for (uint64_t k = 1; k <= calls; ++k) {
        SCOPED_TRACE(testing::Message() << (fault == tqa::EIoFault::Error ? "an error" : "the disk full") << " at call "
                                        << k << " of " << calls);
        ASSERT_NO_FATAL_FAILURE(PutBack(folder, start));
        const std::string said = FailedAsUser(user, scratch, folder, k, fault, step);
        const std::string now = AsUser(kMembers[1], scratch, read);
        if (said == "1" || k == calls)
          EXPECT_TRUE(now == after || (said == "0" && now == before)) << now << " (said " << said << ")";
        else
          EXPECT_EQ(now, before) << "said false";
      }
    }
  }

  std::string folder, scratch;
};

std::string MemberCaseName(const testing::TestParamInfo<size_t>& info) {
  std::string name = std::string(MemberCases()[info.param].format->name) + "_" + MemberCases()[info.param].kind->name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Formats, MemberKills, testing::Range<size_t>(0, MemberCases().size()), MemberCaseName);

TEST_P(MemberKills, AMembersChangeKilledAtAnyCallReadsAsItWasOrAsMadeAtAnotherMembersOpen) {
  const SUpdatedFormat& format = *MemberCases()[GetParam()].format;
  const SRecordKind& kind = *MemberCases()[GetParam()].kind;
  ASSERT_NO_FATAL_FAILURE(Folders());
  {
    tqatest::LogCapture log;
    ASSERT_TRUE(format.make != nullptr ? format.make(folder) : format.bare(folder)) << log.Take();
  }
  for (const std::string& name : tqatest::FolderNames(folder)) ASSERT_NO_FATAL_FAILURE(Give(folder + "/" + name));
  const std::wstring path = tqa::towide(*format.opened != '\0' ? folder + "/" + format.opened : folder);
  const auto read = [&] {
    tqatest::LogCapture quiet;
    auto f = format.object();
    if (!f->Open(tqa::fileSystem(), path, format.flags)) return std::string("(no open)");
    return std::to_string(FramesOf(*f)) + " frames, " + Shown(*f, kind) + NamedButMissing(folder);
  };
  const auto second = [&] {
    auto f = format.object();
    std::shared_ptr<reduce::IReduceObject> record;
    if (!f->Open(tqa::fileSystem(), path, format.flags) || (Shown(*f, kind, &record), record == nullptr)) return false;
    kind.second(*record);
    return f->UpdateReduceObject(record);
  };
  ASSERT_EQ(AsUser(kOwner, scratch, [&] {
              auto f = format.object();
              return std::string(f->Open(tqa::fileSystem(), path, format.flags) && f->UpdateReduceObject(kind.first()) ? "1"
                                                                                                                  : "0");
            }),
            "1");
  const std::map<std::string, SKept> start = Keep(folder);
  const std::string before = AsUser(kMembers[1], scratch, read);
  // The member's change, and the owner's (through working copies where the format takes them).
  for (const uid_t user : {kMembers[0], kOwner}) {
    SCOPED_TRACE(user == kOwner ? "the owner's change" : "a member's change");
    ASSERT_NO_FATAL_FAILURE(PutBack(folder, start));
    ASSERT_EQ(AsUser(user, scratch, [&] { return std::string(second() ? "1" : "0"); }), "1");
    const std::string after = AsUser(kMembers[1], scratch, read);
    ASSERT_NE(before, after);
    const bool setCorrection = std::string_view(format.name) == "KVMOV" && std::string_view(kind.name) == "correction";
    if (setCorrection) {
      // The new header over the old tables, the offsets it names not made: what the open
      // tolerates, with a line, reads as the old gains alone, yet the sweep tells it apart.
      const SKept header = Keep(folder).at("rec-PS0.kvmov");
      ASSERT_NO_FATAL_FAILURE(PutBack(folder, start));
      tqatest::WriteFile(folder + "/rec-PS0.kvmov", header.bytes);
      const std::string torn = AsUser(kMembers[1], scratch, read);
      EXPECT_TRUE(torn != before && torn != after) << torn;
    }
    SweepKills([&] { (void)second(); }, read, start, before, after, user);
    // A set's change of several files under its journal (gains rewritten, offsets made),
    // failed at any call: the member's, which writes the owner's files over in place.
    if (setCorrection && user != kOwner)
      SweepFailures(second, read, start, before, after, user);
  }
}

// The data files a member saves over the owner's: a header of tags and an XML document,
// each grown, killed at every call, loaded by another member.
class MemberDataKills : public MemberKills {};

TEST_F(MemberDataKills, AMembersSaveOfADataFileKilledAtAnyCallLoadsAsItWasOrAsSaved) {
  ASSERT_NO_FATAL_FAILURE(Folders());
  const std::wstring saf = tqa::towide(folder + "/header.saf"), xml = tqa::towide(folder + "/doc.xml");
  {
    std::string text = "HdSize auto\r\n";
    for (int k = 0; k < 12; ++k) text += "First" + std::to_string(k) + " " + std::string(60, 'a') + "\r\n";
    tqatest::WriteFile(folder + "/header.saf", text + "DATA\r\n");
    tqa::CXMLFile doc;
    ASSERT_TRUE(doc.LoadFromString("<doc><item>" + std::string(700, 'a') + "</item></doc>"));
    ASSERT_TRUE(doc.Save(tqa::fileSystem(), xml));
  }
  for (const std::string& name : tqatest::FolderNames(folder)) ASSERT_NO_FATAL_FAILURE(Give(folder + "/" + name));
  const std::map<std::string, SKept> start = Keep(folder);
  const auto read = [&] {
    tqatest::LogCapture quiet;
    tqa::CSAFFile header;
    tqa::CXMLFile doc;
    if (!header.Load(tqa::fileSystem(), saf) || !doc.Load(tqa::fileSystem(), xml)) return std::string("(no load)");
    const std::string text = doc.SaveToString();
    return std::to_string(header.nTags()) + " tags, " + header.GetTagValue("Second39").value_or("-").substr(0, 3) +
           ", " + std::to_string(text.size()) + " bytes of XML";
  };
  // The header grows by a tag, the document by an item, in one step each.
  const std::vector<std::pair<const char*, std::function<bool()>>> saves = {
      {"header", [&] {
         tqa::CSAFFile header;
         bool set = header.Load(tqa::fileSystem(), saf);
         for (int k = 0; set && k < 40; ++k) set = header.AddTag("Second" + std::to_string(k), std::string(60, 'b'));
         return set && header.Save(tqa::fileSystem(), saf, false);
       }},
      {"document", [&] {
         tqa::CXMLFile doc;
         return doc.LoadFromString("<doc><item>" + std::string(700, 'a') + "</item><item>" + std::string(3000, 'b') +
                                   "</item></doc>") &&
                doc.Save(tqa::fileSystem(), xml);
       }},
  };
  // A plain reference rather than a structured binding: clang 14 lets no lambda capture a binding.
  for (const auto& step : saves) {
    const std::function<bool()>& save = step.second;
    SCOPED_TRACE(step.first);
    ASSERT_NO_FATAL_FAILURE(PutBack(folder, start));
    const std::string before = AsUser(kMembers[1], scratch, read);
    ASSERT_EQ(AsUser(kMembers[0], scratch, [&] { return std::string(save() ? "1" : "0"); }), "1");
    const std::string after = AsUser(kMembers[1], scratch, read);
    ASSERT_NE(before, after);
    SweepKills([&] { (void)save(); }, read, start, before, after);
  }
}

}  // namespace
