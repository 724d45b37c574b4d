// A recording that is being written is changed by no one but its writer: while a writer
// (another process, or another object of this one) is between its creation and its
// finish, every update of every writable format is refused with one line saying the
// recording is being written, and no byte of its files changes; the finished recording
// holds every frame exactly, and the same updates then go in. A writer killed part-way
// holds nothing up: the next update goes in and the recording keeps every whole frame.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logcapture.h"
#include "scratchmount.h"
#include "smallframes.h"
#include "support.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/iofaults.h"
#include "tqa/strings.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfileobject.h"
#include "tqafile/kvmovfile.h"
#include "tqafile/qmsfile.h"
#include "tqafile/seqospfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/zrkfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"
#include "tqareduce/workspace.h"

namespace reduce = tqa::reduce;
using reduce::CReduceObjectArray;
using tqa::file::IImagerFile;
using namespace tqatest::small;

namespace {

constexpr uint32_t kFrames = 40;
constexpr uint32_t kNewFrames = 5;  // a new recording written over one of kFrames
constexpr double kWrittenFov = 24.5;

// Called before frame n is put (n from 0) and with kFrames before the finish.
using Pause = std::function<void(uint32_t n)>;

void WithFov(CReduceObjectArray& records) {
  auto fov = records.GetFOV(true);
  fov->valid = true;
  fov->iHFov = kWrittenFov;
  fov->iVFov = 18.0;
}

// Frame n's pixels: counts small enough for every format (ZRK keeps 14 bits), no two
// frames alike.
Frame Numbered(uint32_t n) {
  Frame v(kW * kH);
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(n * kW * kH + i + 1);
  return v;
}

// Puts count numbered frames through put, pausing before each and with kFrames before
// the finish; whether every frame and the finish went in.
bool PutFrames(const std::function<bool(uint32_t n, Frame& pixels)>& put, const Pause& pause,
               const std::function<bool()>& finish, uint32_t count) {
  bool ok = true;
  for (uint32_t n = 0; n < count; ++n) {
    pause(n);
    Frame pixels = Numbered(n);
    ok = put(n, pixels) && ok;
  }
  pause(kFrames);
  return finish() && ok;
}

struct SUpdate {
  const char* name;
  std::function<bool(IImagerFile&)> apply;
  // Whether the records of the recording opened again show the change.
  std::function<bool(CReduceObjectArray&)> holds;
};

const SUpdate kFov{"field of view",
                   [](IImagerFile& f) {
                     auto fov = std::make_shared<reduce::CFOVReduceObject>();
                     fov->valid = true;
                     fov->iHFov = 1234.0;
                     fov->iVFov = 18.0;
                     return f.UpdateReduceObject(fov);
                   },
                   [](CReduceObjectArray& r) {
                     const auto fov = r.GetFOV(false);
                     return fov != nullptr && fov->valid && fov->iHFov == 1234.0;
                   }};

const SUpdate kWorkspace{"workspace",
                         [](IImagerFile& f) {
                           auto w = std::make_shared<reduce::CWorkspaceReduceObject>();
                           w->valid = true;
                           w->workspaceText = "<workspace><roi name=\"Bearing\"/></workspace>";
                           return f.UpdateReduceObject(w);
                         },
                         [](CReduceObjectArray& r) {
                           const auto w = r.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false);
                           return w != nullptr && w->workspaceText.find("Bearing") != std::string::npos;
                         }};

const SUpdate kGains{"correction",
                     [](IImagerFile& f) {
                       auto c = std::make_shared<reduce::CCorrectionReduceObject>();
                       c->Create(kW, kH, 0, reduce::CCorrectionReduceObject::kGains);
                       for (uint32_t i = 0; i < kW * kH; ++i) c->gains[i] = 7.5f;
                       return f.UpdateReduceObject(c);
                     },
                     [](CReduceObjectArray& r) {
                       const auto c = r.GetObjectOfType<reduce::CCorrectionReduceObject>(0, false);
                       return c != nullptr && c->gains != nullptr && c->gains[0] == 7.5f;
                     }};

// A user's calibration document of one page, where the written recording has none.
const SUpdate kCalibration{"calibration",
                           [](IImagerFile& f) {
                             auto r = std::make_shared<reduce::CRCalReduceObject>();
                             r->valid = true;
                             r->calFile.SetSpectralResponseTophat(8, 14, 0.05);
                             r->calFile.SetOverrideBandpass(8, 14, true);
                             r->calFile.AddPage();
                             const double coefficients[] = {-7.2e-4, 6.44e-7};
                             r->calFile.SetOverrideCoefficients(0, 1, coefficients, true);
                             return f.UpdateReduceObject(r);
                           },
                           [](CReduceObjectArray& r) {
                             const auto c = r.GetObjectOfType<reduce::CRCalReduceObject>(-1, false);
                             return c != nullptr && c->calFile.pageCount() > 0;
                           }};

const SUpdate kRemoveFov{"field of view removed",
                         [](IImagerFile& f) { return f.RemoveReduceObject(0, reduce::CFOVReduceObject::typeID, -1); },
                         [](CReduceObjectArray& r) {
                           const auto fov = r.GetFOV(false);
                           return fov == nullptr || !fov->valid;
                         }};

const SUpdate kRemoveWorkspace{
    "workspace removed",
    [](IImagerFile& f) { return f.RemoveReduceObject(0, reduce::CWorkspaceReduceObject::typeID, -1); },
    [](CReduceObjectArray& r) { return r.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false) == nullptr; }};

struct SFormat {
  const char* name;
  const char* file;  // what a host opens
  uint32_t openFlags;
  std::function<std::unique_ptr<IImagerFile>()> make;
  // Writes a recording of count frames (kFrames where not said) into folder.
  std::function<bool(const std::string& folder, const Pause& pause, uint32_t count)> write;
  std::vector<const SUpdate*> updates;
};

const SFormat kFormats[] = {
    {"QMS", "rec.qms", 0, [] { return std::make_unique<tqa::file::CQMSImagerFile>(); },
     [](const std::string& folder, const Pause& pause, uint32_t count) {
       CReduceObjectArray records;
       PlainCounts(records);
       WithFov(records);
       tqa::file::CQMSImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.qms"), records, 0)) return false;
       return PutFrames(
           [&](uint32_t n, Frame& v) {
             return file.stream(0)->PutFrame(
                 tqa::Span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size() * 2), 0,
                 tqa::CDateTime::FromTimestampFiletime(130000000000000000 + int64_t{n} * 100000, tqa::CDateTime::Utc,
                                                       std::nullopt));
           },
           pause, [&] { return file.Finish(); }, count);
     },
     {&kFov, &kWorkspace, &kGains, &kCalibration, &kRemoveFov}},
    {"SEQ-QRX", "rec.seq", 0, [] { return std::make_unique<tqa::file::CSEQQRXImagerFile>(); },
     [](const std::string& folder, const Pause& pause, uint32_t count) {
       CReduceObjectArray records;
       BrevixCounts(records);
       WithFov(records);
       tqa::file::CSEQQRXImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), records, 0)) return false;
       return PutFrames([&](uint32_t, Frame& v) { return file.PutFrame(View(v), 0, records); }, pause,
                        [&] { return file.Finish(); }, count);
     },
     {&kFov, &kWorkspace, &kGains, &kRemoveFov}},
    {"SEQ-OSP", "rec.seq", 0, [] { return std::make_unique<tqa::file::CSEQImagerFile>(); },
     [](const std::string& folder, const Pause& pause, uint32_t count) {
       CReduceObjectArray records;
       OsprenRecording(records);
       WithFov(records);
       tqa::file::CSEQImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), records, 0)) return false;
       return PutFrames([&](uint32_t, Frame& v) { return file.PutFrame(View(v), 0, records); }, pause,
                        [&] { return file.Finish(); }, count);
     },
     {&kFov, &kGains}},
    {"ZRK", "rec.zrk", 0, [] { return std::make_unique<tqa::file::CZRKImagerFile>(); },
     [](const std::string& folder, const Pause& pause, uint32_t count) {
       CReduceObjectArray records;
       TwoPresetCounts(records);
       tqa::file::CZRKImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.zrk"), records, 0)) return false;
       return PutFrames(
           [&](uint32_t n, Frame& v) { return file.PutFrame(View(v), static_cast<uint8_t>(n % 2), records); }, pause,
           [&] { return file.Finish(); }, count);
     },
     {&kFov, &kWorkspace, &kRemoveFov}},
    {"KVMOV", "rec-PS0.kvmov", tqa::file::kFlagWholeFileSet,
     [] { return std::make_unique<tqa::file::CKVMOVImagerFile>(); },
     [](const std::string& folder, const Pause& pause, uint32_t count) {
       CReduceObjectArray records;
       TwoPresetCounts(records);
       tqa::file::CKVMOVImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.kvmov"), records, 0)) return false;
       return PutFrames(
           [&](uint32_t n, Frame& v) { return file.PutFrame(View(v), static_cast<uint8_t>(n % 2), records); }, pause,
           [&] { return file.Finish(); }, count);
     },
     {&kFov, &kWorkspace, &kGains, &kCalibration, &kRemoveWorkspace}},
};

std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = tqatest::ReadFile(entry.path().string());
  return files;
}

// The names of the files in folder and their lengths.
std::map<std::string, size_t> Lengths(const std::string& folder) {
  std::map<std::string, size_t> lengths;
  for (const auto& [name, bytes] : Snapshot(folder)) lengths[name] = bytes.size();
  return lengths;
}

std::unique_ptr<IImagerFile> OpenRecording(const SFormat& format, const std::string& folder) {
  auto file = format.make();
  if (!file->Open(tqa::fileSystem(), tqa::towide(folder + "/" + format.file), format.openFlags)) return nullptr;
  return file;
}

// Every update of the format while the writer stands still: none offered, each refused
// with its one line, and not a byte of the recording's files changed.
void ExpectEveryUpdateRefused(const SFormat& format, const std::string& folder) {
  const auto before = Snapshot(folder);
  for (const SUpdate* update : format.updates) {
    SCOPED_TRACE(update->name);
    auto file = OpenRecording(format, folder);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->CanUpdateReduceObject(reduce::CFOVReduceObject::typeID));
    tqatest::LogCapture log;
    EXPECT_FALSE(update->apply(*file));
    const std::string lines = log.Take();
    EXPECT_NE(lines.find("is being written"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  }
  EXPECT_TRUE(Snapshot(folder) == before) << "a refused update changed the files";
}

// A second writer of the same recording is refused before it writes anything: the
// first one's files keep every byte.
void ExpectSecondWriterRefused(const SFormat& format, const std::string& folder) {
  const auto before = Snapshot(folder);
  tqatest::LogCapture log;
  EXPECT_FALSE(format.write(folder, [](uint32_t) {}, kFrames));
  const std::string lines = log.Take();
  EXPECT_NE(lines.find("is being written"), std::string::npos) << lines;
  EXPECT_TRUE(Snapshot(folder) == before) << "a second writer changed the files";
}

// The recording opens with exactly frames 0 to count - 1.
void ExpectFrames(const SFormat& format, const std::string& folder, uint32_t count) {
  auto file = OpenRecording(format, folder);
  ASSERT_NE(file, nullptr);
  const std::optional<Frames> frames = ReadStream(*file->stream(0));
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), count);
  for (uint32_t n = 0; n < count; ++n) EXPECT_EQ((*frames)[n], Numbered(n)) << "frame " << n;
}

// Every update of the format goes in, each seen when the recording is opened again, and
// the frames stay as they were.
void ExpectEveryUpdateTaken(const SFormat& format, const std::string& folder, uint32_t count) {
  for (const SUpdate* update : format.updates) {
    SCOPED_TRACE(update->name);
    {
      auto file = OpenRecording(format, folder);
      ASSERT_NE(file, nullptr);
      EXPECT_TRUE(file->CanUpdateReduceObject(reduce::CFOVReduceObject::typeID));
      tqatest::LogCapture log;
      const bool taken = update->apply(*file);
      const std::string lines = log.Take();
      EXPECT_TRUE(taken) << lines;
    }
    auto file = OpenRecording(format, folder);
    ASSERT_NE(file, nullptr);
    CReduceObjectArray records;
    ASSERT_TRUE(file->GetReduceObjects(records));
    EXPECT_TRUE(update->holds(records));
  }
  ExpectFrames(format, folder, count);
}

// Where the writer process stands when the updates come.
enum class EMoment { AfterFirstFrame, Middle, BeforeFinish, WithinAFrame };

struct SMoment {
  const char* name;
  EMoment moment;
};

const SMoment kMoments[] = {{"after the first frame", EMoment::AfterFirstFrame},
                            {"in the middle", EMoment::Middle},
                            {"just before the finish", EMoment::BeforeFinish},
                            {"between the writes of a frame", EMoment::WithinAFrame}};

uint32_t PauseAt(EMoment moment) {
  return moment == EMoment::AfterFirstFrame ? 1 : moment == EMoment::BeforeFinish ? kFrames : kFrames / 2;
}

// A writer in a child process that stops at the moment: at a pause it says so through
// a pipe and waits for the word to go on; within a frame it stops itself (SIGSTOP)
// before the frame's second write. Its exit status says whether the writer reported
// every frame and the finish.
class CWriterProcess {
 public:
  CWriterProcess(const SFormat& format, const std::string& folder, EMoment moment) : moment_(moment) {
    if (::pipe(up_) != 0 || ::pipe(down_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) Run(format, folder);
    // Only the child writes up and reads down: a writer that ends before its moment is
    // then an end of file here, not a wait for ever.
    ::close(up_[1]);
    ::close(down_[0]);
    up_[1] = down_[0] = -1;
  }
  // A writer a failed check left standing (stopped, or waiting for its word) is not left
  // behind holding the test's output.
  ~CWriterProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {up_[0], up_[1], down_[0], down_[1]})
      if (fd >= 0) ::close(fd);
  }
  CWriterProcess(const CWriterProcess&) = delete;
  CWriterProcess& operator=(const CWriterProcess&) = delete;

  // Waits until the writer stands at its moment.
  bool Reached() {
    if (pid_ <= 0) return false;
    if (moment_ == EMoment::WithinAFrame) {
      int status = 0;
      return ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    char c = 0;
    return ::read(up_[0], &c, 1) == 1;
  }
  void GoOn() {
    char c = 'g';
    if (moment_ == EMoment::WithinAFrame)
      ::kill(pid_, SIGCONT);
    else
      EXPECT_EQ(::write(down_[1], &c, 1), 1);
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The writer's wait status.
  int End() {
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    ended_ = true;
    return status;
  }

 private:
  [[noreturn]] void Run(const SFormat& format, const std::string& folder) {
    const uint32_t at = PauseAt(moment_);
    const bool ok = format.write(folder, [&](uint32_t n) {
      if (n != at) return;
      if (moment_ == EMoment::WithinAFrame) {
        // The plan strikes once; a format that writes a frame in one place stops before
        // the next frame's write instead.
        tqa::SIoFaultPlan plan;
        plan.calls = tqa::kIoWrite;
        plan.nth = 2;
        plan.fault = tqa::EIoFault::Stop;
        plan.folder = folder;
        tqa::SetIoFaultPlan(plan);
        return;
      }
      char c = 'p';
      if (::write(up_[1], &c, 1) != 1 || ::read(down_[0], &c, 1) != 1) ::_exit(3);
    }, kFrames);
    ::_exit(ok ? 0 : 1);
  }

  EMoment moment_;
  int up_[2] = {-1, -1};
  int down_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ended_ = false;
};

TEST(WriterLock, UpdatesFromAnotherProcessAreRefusedWhileTheRecordingIsWritten) {
  for (const SFormat& format : kFormats) {
    for (const SMoment& moment : kMoments) {
      SCOPED_TRACE(std::string(format.name) + ", " + moment.name);
      tqatest::TempDir dir;
      CWriterProcess writer(format, dir.path(), moment.moment);
      ASSERT_TRUE(writer.Reached());
      ExpectEveryUpdateRefused(format, dir.path());
      ExpectSecondWriterRefused(format, dir.path());
      writer.GoOn();
      const int status = writer.End();
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      ExpectFrames(format, dir.path(), kFrames);
      ExpectEveryUpdateTaken(format, dir.path(), kFrames);
    }
  }
}

// The same on the file systems recordings are written to besides the machine's own:
// camera cards and USB disks (exFAT, FAT32 through FUSE) and an ext4 of whole seconds,
// with the writers that make their recordings there as yet (through fusefat the SEQ
// writers' frames do not go in, and ZRK's do not read back).
TEST(WriterLock, UpdatesAreRefusedWhileWrittenOnCardsAndDisks) {
  const struct {
    tqatest::MountKind kind;
    std::vector<std::string> formats;
  } mounts[] = {{tqatest::MountKind::Ext4WholeSeconds, {"QMS", "SEQ-QRX", "SEQ-OSP", "ZRK", "KVMOV"}},
                {tqatest::MountKind::Exfat, {"QMS", "SEQ-QRX", "SEQ-OSP", "ZRK", "KVMOV"}},
                {tqatest::MountKind::Fat32, {"QMS", "KVMOV"}}};
  for (const auto& m : mounts) {
    tqatest::ScratchMount mount(m.kind);
    TQA_SKIP_UNLESS_MOUNTED(mount);
    const std::string folder = mount.file("rec");
    for (const SFormat& format : kFormats) {
      if (std::find(m.formats.begin(), m.formats.end(), format.name) == m.formats.end()) continue;
      SCOPED_TRACE(std::string(tqatest::ScratchMount::Name(m.kind)) + ", " + format.name);
      std::filesystem::remove_all(folder);
      ASSERT_TRUE(std::filesystem::create_directory(folder));
      CWriterProcess writer(format, folder, EMoment::Middle);
      ASSERT_TRUE(writer.Reached());
      ExpectEveryUpdateRefused(format, folder);
      writer.GoOn();
      const int status = writer.End();
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      ExpectEveryUpdateTaken(format, folder, kFrames);
    }
  }
}

// A second object of the writer's own process is refused as another process is: the
// mark belongs to the writer's open file, not to its process.
TEST(WriterLock, UpdatesFromAnotherObjectOfTheWritersProcessAreRefused) {
  for (const SFormat& format : kFormats) {
    SCOPED_TRACE(format.name);
    tqatest::TempDir dir;
    const bool written = format.write(dir.path(), [&](uint32_t n) {
      if (n == kFrames / 2 || n == kFrames) ExpectEveryUpdateRefused(format, dir.path());
    }, kFrames);
    ASSERT_TRUE(written);
    ExpectFrames(format, dir.path(), kFrames);
    ExpectEveryUpdateTaken(format, dir.path(), kFrames);
  }
}

// What a viewer does where the user draws a region: the imager-file object saves its
// workspace. Refused while the recording is written, as every update is; saved after.
TEST(WriterLock, AViewersRegionIsSavedOnlyOnceTheRecordingIsFinished) {
  for (const SFormat& format : kFormats) {
    if (std::find(format.updates.begin(), format.updates.end(), &kWorkspace) == format.updates.end()) continue;
    SCOPED_TRACE(format.name);
    tqatest::TempDir dir;
    const std::string path = dir.file(format.file);
    const auto save = [&] {
      tqa::file::CImagerFile viewer;
      if (!viewer.Open(tqa::fileSystem(), tqa::towide(path), format.openFlags)) return false;
      viewer.rois().add(reduce::CreateRectRoi("Bearing", reduce::SRectF{0, 0, 2, 2}));
      return viewer.SaveWorkspace();
    };
    const bool written = format.write(dir.path(), [&](uint32_t n) {
      if (n != kFrames / 2) return;
      const auto before = Snapshot(dir.path());
      tqatest::LogCapture log;
      EXPECT_FALSE(save());
      const std::string lines = log.Take();
      EXPECT_NE(lines.find("is being written"), std::string::npos) << lines;
      EXPECT_TRUE(Snapshot(dir.path()) == before);
    }, kFrames);
    ASSERT_TRUE(written);
    EXPECT_TRUE(save());
    tqa::file::CImagerFile reopened;
    ASSERT_TRUE(reopened.Open(tqa::fileSystem(), tqa::towide(path), format.openFlags));
    EXPECT_TRUE(std::any_of(reopened.rois().begin(), reopened.rois().end(),
                            [](const auto& roi) { return roi->name == "Bearing"; }));
    ExpectFrames(format, dir.path(), kFrames);
  }
}

// Formats whose updates write into the recording's own file, in place where they can.
bool ChangedInPlace(const SFormat& format) {
  const std::string name = format.name;
  return name == "QMS" || name == "SEQ-QRX" || name == "SEQ-OSP";
}

// The recording's horizontal field of view as it opens; -1 without one.
double FovOf(const SFormat& format, const std::string& folder) {
  auto file = OpenRecording(format, folder);
  CReduceObjectArray records;
  if (file == nullptr || !file->GetReduceObjects(records)) return -1;
  const auto fov = records.GetFOV(false);
  return fov != nullptr && fov->valid ? fov->iHFov : -1;
}

// What the kit leaves beside a recording while a change or a writer is under way.
size_t Leftovers(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : Snapshot(folder)) n += entry.first.find(".tqa-") != std::string::npos;
  return n;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The recording in folder is the one count frames and the field of view fov make, whole:
// frame for frame, and with the files, of the lengths, that such a recording written
// afresh has, no file of another left among them.
void ExpectWhole(const SFormat& format, const std::string& folder, uint32_t count, double fov) {
  ExpectFrames(format, folder, count);
  EXPECT_EQ(FovOf(format, folder), fov);
  tqatest::TempDir fresh;
  ASSERT_TRUE(format.write(fresh.path(), [](uint32_t) {}, count));
  if (fov != kWrittenFov) {
    auto file = OpenRecording(format, fresh.path());
    ASSERT_TRUE(file != nullptr && kFov.apply(*file));
  }
  EXPECT_EQ(Lengths(folder), Lengths(fresh.path()));
}

class CLockTimeout {
 public:
  explicit CLockTimeout(int ms) : was_(tqa::CFileUpdate::GetLockTimeout()) { tqa::CFileUpdate::SetLockTimeout(ms); }
  ~CLockTimeout() { tqa::CFileUpdate::SetLockTimeout(was_); }
  CLockTimeout(const CLockTimeout&) = delete;
  CLockTimeout& operator=(const CLockTimeout&) = delete;

 private:
  int was_;
};

// A child process that runs body under a fault plan that stops it (SIGSTOP) before the
// nth call of the kinds given on files in folder, there to be looked at; it exits 0
// where body said true.
class CStoppedChild {
 public:
  CStoppedChild(const std::string& folder, uint32_t calls, uint64_t nth, const std::function<bool()>& body) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    tqa::SIoFaultPlan plan;
    plan.calls = calls;
    plan.nth = nth;
    plan.fault = tqa::EIoFault::Stop;
    plan.folder = folder;
    tqa::SetIoFaultPlan(plan);
    ::_exit(body() ? 0 : 1);
  }
  ~CStoppedChild() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CStoppedChild(const CStoppedChild&) = delete;
  CStoppedChild& operator=(const CStoppedChild&) = delete;

  bool Stopped() {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  void GoOn() { ::kill(pid_, SIGCONT); }
  bool EndedTrue() {
    int status = 0;
    ended_ = ::waitpid(pid_, &status, 0) == pid_;
    return ended_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// A new recording written over one whose update stands still part-way (a change in
// place with its journal whole and the file about to be written; a change of side files
// under their folder's lock, its new side file about to be written): the writer waits for
// the update (saying so, where it had to, in one line) and then has the recording; where
// the update holds it past the lock timeout, the writer is refused in one line and changes
// nothing, and the update goes in. Either way the recording is the one that said true
// last, whole, frame for frame, its side files its own. (An update that reads the file
// again once its lock is let go may find the new recording there and say so: it is not
// asked what it answers.)
TEST(WriterLock, AWritersCreateWaitsForOrRefusesAnUpdateStoppedPartWay) {
  for (const SFormat& format : kFormats) {
    for (const bool waits : {true, false}) {
      SCOPED_TRACE(std::string(format.name) + (waits ? ", the writer waits" : ", the writer's wait runs out"));
      tqatest::TempDir dir;
      ASSERT_TRUE(format.write(dir.path(), [](uint32_t) {}, kFrames));
      CStoppedChild update(dir.path(), tqa::kIoWrite, ChangedInPlace(format) ? 2 : 1, [&] {
        auto file = OpenRecording(format, dir.path());
        return file != nullptr && kFov.apply(*file);
      });
      ASSERT_TRUE(update.Stopped());
      if (ChangedInPlace(format)) {
        ASSERT_EQ(Leftovers(dir.path()), 1u) << "the update's journal";
      }
      if (waits) {
        update.GoOn();
        std::string lines;
        {
          tqatest::LogCapture log;
          const bool written = format.write(dir.path(), [](uint32_t) {}, kNewFrames);
          lines = log.Take();
          EXPECT_TRUE(written) << lines;
          EXPECT_LE(Lines(lines), 1u) << lines;
          if (!lines.empty()) {
            EXPECT_NE(lines.find("waited"), std::string::npos) << lines;
          }
        }
        static_cast<void>(update.EndedTrue());  // either answer; the recording is the writer's
        ExpectWhole(format, dir.path(), kNewFrames, kWrittenFov);
      } else {
        const auto before = Snapshot(dir.path());
        {
          CLockTimeout shortWait(100);
          tqatest::LogCapture log;
          const bool written = format.write(dir.path(), [](uint32_t) {}, kNewFrames);
          const std::string lines = log.Take();
          EXPECT_FALSE(written);
          EXPECT_NE(lines.find("another process is changing"), std::string::npos) << lines;
          EXPECT_EQ(Lines(lines), 1u) << lines;
        }
        EXPECT_TRUE(Snapshot(dir.path()) == before) << "a refused writer changed the files";
        update.GoOn();
        EXPECT_TRUE(update.EndedTrue());
        ExpectWhole(format, dir.path(), kFrames, 1234.0);
      }
      EXPECT_EQ(Leftovers(dir.path()), 0u);
    }
  }
}

// The reverse: a writer standing still in its Create just before it empties the former
// recording (the update locks of the file and of its side files' folder held, its mark
// made; a KVMOV set's new side files in place already) holds up every update, refused in
// one line, nothing changed; once the writer is done, an object that read the former
// recording is refused as stale, side files and all, and the recording is the writer's,
// whole, frame for frame, taking the updates of objects that read it.
TEST(WriterLock, AnUpdateWaitsForAWritersCreateAndThenFindsTheFormerRecordingGone) {
  for (const SFormat& format : kFormats) {
    SCOPED_TRACE(format.name);
    tqatest::TempDir dir;
    ASSERT_TRUE(format.write(dir.path(), [](uint32_t) {}, kFrames));
    auto stale = OpenRecording(format, dir.path());
    ASSERT_NE(stale, nullptr);
    CStoppedChild writer(dir.path(), tqa::kIoTruncate, 1,
                         [&] { return format.write(dir.path(), [](uint32_t) {}, kNewFrames); });
    ASSERT_TRUE(writer.Stopped());
    {
      const auto before = Snapshot(dir.path());
      CLockTimeout shortWait(100);
      auto file = OpenRecording(format, dir.path());
      ASSERT_NE(file, nullptr);
      tqatest::LogCapture log;
      const bool taken = kFov.apply(*file);
      const std::string lines = log.Take();
      EXPECT_FALSE(taken);
      EXPECT_NE(lines.find("is being written"), std::string::npos) << lines;
      EXPECT_EQ(Lines(lines), 1u) << lines;
      EXPECT_TRUE(Snapshot(dir.path()) == before) << "a refused update changed the files";
    }
    writer.GoOn();
    EXPECT_TRUE(writer.EndedTrue());
    {
      tqatest::LogCapture log;
      const bool taken = kFov.apply(*stale);
      const std::string lines = log.Take();
      EXPECT_FALSE(taken);
      EXPECT_NE(lines.find("since it was read"), std::string::npos) << lines;
      if (!ChangedInPlace(format)) {
        EXPECT_EQ(Lines(lines), 1u) << lines;
      }
    }
    stale.reset();
    ExpectWhole(format, dir.path(), kNewFrames, kWrittenFov);
    ExpectEveryUpdateTaken(format, dir.path(), kNewFrames);
  }
}

// A recording written anew within the same second as the one it replaces, and to the same
// length (an ext4 of whole seconds keeps no finer time): the object that read the former
// one is refused all the same.
TEST(WriterLock, AnObjectThatReadTheFormerRecordingIsRefusedWhereTheNewOneHasItsLengthAndSecond) {
  tqatest::ScratchMount mount(tqatest::MountKind::Ext4WholeSeconds);
  TQA_SKIP_UNLESS_MOUNTED(mount);
  const std::string folder = mount.file("rec");
  for (const SFormat& format : kFormats) {
    SCOPED_TRACE(format.name);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_TRUE(format.write(folder, [](uint32_t) {}, kFrames));
    const auto former = Snapshot(folder);
    auto stale = OpenRecording(format, folder);
    ASSERT_NE(stale, nullptr);
    ASSERT_TRUE(format.write(folder, [](uint32_t) {}, kFrames));
    const auto written = Snapshot(folder);
    ASSERT_EQ(written.size(), former.size());
    for (const auto& [name, bytes] : former) EXPECT_EQ(written.at(name).size(), bytes.size()) << name;
    tqatest::LogCapture log;
    const bool taken = kFov.apply(*stale);
    const std::string lines = log.Take();
    EXPECT_FALSE(taken) << lines;
    EXPECT_TRUE(Snapshot(folder) == written);
  }
}

// A KVMOV set written over one of more presets, or of the other naming (a file per preset
// or one file), shares its side files: none of the former's data files stays to be read
// with them. The path holds the new set alone, as one written afresh, frame for frame.
TEST(WriterLock, ANewSetLeavesNoneOfTheDataFilesOfTheSetItReplaces) {
  struct SSet {
    void (*records)(CReduceObjectArray&);
    uint8_t presets;
    const char* opened;
    uint32_t openFlags;
  };
  const SSet perPreset{TwoPresetCounts, 2, "rec-PS0.kvmov", tqa::file::kFlagWholeFileSet};
  const SSet single{PlainCounts, 1, "rec.kvmov", 0};
  const auto write = [](const std::string& folder, const SSet& set, uint32_t count) {
    CReduceObjectArray records;
    set.records(records);
    tqa::file::CKVMOVImagerFile file;
    if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.kvmov"), records, 0)) return false;
    bool ok = true;
    for (uint32_t n = 0; n < count; ++n) {
      Frame pixels = Numbered(n);
      ok = file.PutFrame(View(pixels), static_cast<uint8_t>(n % set.presets), records) && ok;
    }
    return file.Finish() && ok;
  };
  const struct {
    const char* name;
    const SSet& former;
    const SSet& made;
  } cases[] = {{"a set of one file over one of a file per preset", perPreset, single},
               {"a set of a file per preset over one of one file", single, perPreset}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tqatest::TempDir dir, fresh;
    ASSERT_TRUE(write(dir.path(), c.former, kFrames));
    ASSERT_TRUE(write(dir.path(), c.made, kNewFrames));
    ASSERT_TRUE(write(fresh.path(), c.made, kNewFrames));
    EXPECT_EQ(Lengths(dir.path()), Lengths(fresh.path()));
    tqa::file::CKVMOVImagerFile file;
    ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file(c.made.opened)), c.made.openFlags));
    const std::optional<Frames> frames = ReadStream(file);
    ASSERT_TRUE(frames.has_value());
    ASSERT_EQ(frames->size(), kNewFrames);
    for (uint32_t n = 0; n < kNewFrames; ++n) EXPECT_EQ((*frames)[n], Numbered(n)) << "frame " << n;
  }
}

// A Create with the records of another camera family is refused in one line before
// anything is written: a recording already at the path keeps every byte.
TEST(WriterLock, ACreateOfAnotherFamilysRecordsLeavesTheRecordingAtThePath) {
  const struct {
    const char* format;
    void (*foreign)(CReduceObjectArray&);
  } cases[] = {{"SEQ-QRX", TwoPresetCounts}, {"ZRK", BrevixCounts}};
  for (const auto& c : cases) {
    const SFormat& format = *std::find_if(std::begin(kFormats), std::end(kFormats),
                                          [&](const SFormat& f) { return std::string(f.name) == c.format; });
    SCOPED_TRACE(format.name);
    tqatest::TempDir dir;
    ASSERT_TRUE(format.write(dir.path(), [](uint32_t) {}, kFrames));
    const auto before = Snapshot(dir.path());
    CReduceObjectArray records;
    c.foreign(records);
    auto file = format.make();
    tqatest::LogCapture log;
    const bool created = file->Create(tqa::fileSystem(), tqa::towide(dir.file(format.file)), records, 0);
    const std::string lines = log.Take();
    EXPECT_FALSE(created);
    EXPECT_EQ(Lines(lines), 1u) << lines;
    EXPECT_NE(lines.find("not of a camera whose recordings"), std::string::npos) << lines;
    file.reset();
    EXPECT_TRUE(Snapshot(dir.path()) == before);
  }
}

// A writer killed part-way leaves no mark: the next update goes in, and the recording
// keeps every frame the writer had put.
TEST(WriterLock, AKilledWritersRecordingTakesTheNextUpdateAndKeepsItsFrames) {
  for (const SFormat& format : kFormats) {
    SCOPED_TRACE(format.name);
    tqatest::TempDir dir;
    CWriterProcess writer(format, dir.path(), EMoment::Middle);
    ASSERT_TRUE(writer.Reached());
    writer.Kill();
    ASSERT_TRUE(WIFSIGNALED(writer.End()));
    {
      auto file = OpenRecording(format, dir.path());
      ASSERT_NE(file, nullptr);
      EXPECT_TRUE(kFov.apply(*file));
    }
    auto file = OpenRecording(format, dir.path());
    ASSERT_NE(file, nullptr);
    CReduceObjectArray records;
    ASSERT_TRUE(file->GetReduceObjects(records));
    EXPECT_TRUE(kFov.holds(records));
    ExpectFrames(format, dir.path(), kFrames / 2);
  }
}

}  // namespace
