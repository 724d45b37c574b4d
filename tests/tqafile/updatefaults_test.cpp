// Record updates of existing recordings on a failing disk, under kills and against a
// second process: each write, flush, truncate and rename an update makes failing in turn
// (an error that changes nothing, or a short write after which the disk is full), a disk
// that holds only a little more, and the process killed before each of those calls. An
// update that met a failure says so; whatever happened, the recording opens with all its
// frames, the record reads as it was or as the update made it (also when several files
// change and the kill comes between two of them), each file holds its old bytes or its
// new ones, and neither a working copy nor a journal stays beside them. A journal that
// is damaged or leads outside the recording's folder is refused and left as it is.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "faultsweep.h"
#include "logcapture.h"
#include "scratchmount.h"
#include "support.h"
#include "twopresets.h"
#include "tqa/crc.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/iofaults.h"
#include "tqa/rcalfile.h"
#include "tqa/strings.h"
#include "tqa/typedbuffer.h"
#include "tqafile/kvmovfile.h"
#include "tqafile/zrkfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::reduce::CReduceObjectArray;
namespace reduce = tqa::reduce;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kW = 4;
constexpr uint32_t kH = 3;
constexpr uint32_t kFrames = 4;
using Frame = std::vector<uint16_t>;

Frame Pixels(uint32_t n) {
  Frame v(kW * kH);
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(100 * (n + 1) + i);
  return v;
}

TypedImageView View(Frame& v) { return TypedImageView(v.data(), EDataType::UInt16, kW, kH); }

std::shared_ptr<reduce::CCorrectionReduceObject> Correction(int preset, uint8_t tables, float gain) {
  auto c = std::make_shared<reduce::CCorrectionReduceObject>();
  c->Create(kW, kH, preset, tables);
  c->valid = true;
  for (uint32_t i = 0; c->gains != nullptr && i < kW * kH; ++i) c->gains[i] = gain;
  for (uint32_t i = 0; c->offsets != nullptr && i < kW * kH; ++i) c->offsets[i] = static_cast<short>(i);
  return c;
}

// The first point's temperature also gives the background, which the include file names
// beside the document: a value, or an image of that value in a file of its own.
std::shared_ptr<reduce::CRCalReduceObject> Calibration(double first, bool image = false) {
  auto r = std::make_shared<reduce::CRCalReduceObject>();
  r->valid = true;
  auto page = r->calFile.AddPage();
  page->AddPoint(first, 0.98, 900, true);
  page->AddPoint(60, 0.98, 3000, true);
  if (image) {
    auto pixels = tqa::AllocTypedBuffer(EDataType::UInt16, kW * kH);
    for (uint32_t i = 0; i < kW * kH; ++i) pixels->uint16()[i] = static_cast<uint16_t>(first);
    r->calFile.SetBackgroundType(0, tqa::CRCalFile::EBackgroundType::file);
    r->calFile.AddBackgroundFile(0, kW, kH, pixels);
  } else {
    r->calFile.SetBackgroundType(0, tqa::CRCalFile::EBackgroundType::value);
    r->calFile.SetBackgroundValue(0, first);
  }
  return r;
}

std::shared_ptr<reduce::CFOVReduceObject> FieldOfView(bool valid, double horizontal) {
  auto f = std::make_shared<reduce::CFOVReduceObject>();
  f->valid = valid;
  f->iHFov = horizontal;
  f->iVFov = 18.25;
  return f;
}

std::shared_ptr<reduce::CWorkspaceReduceObject> Workspace(const std::string& text) {
  auto w = std::make_shared<reduce::CWorkspaceReduceObject>();
  w->workspaceText = text;
  return w;
}

// The recordings the updates start from, made once: a KVMOV set of two presets with a
// gain table for preset 0, a calibration document and workspace settings; a ZRK file of
// two pages with its field of view and workspace settings.
// The folder goes when GoogleTest tears its environments down, before the scratch folder
// is checked.
struct SRemove : testing::Environment {
  explicit SRemove(tqatest::TempDir* dir) : dir_(dir) {}
  void TearDown() override { delete dir_; }
  tqatest::TempDir* dir_;
};

const std::string& Templates() {
  static const tqatest::TempDir* dir = [] {
    auto* d = new tqatest::TempDir;
    testing::AddGlobalTestEnvironment(new SRemove(d));
    fs::create_directory(d->file("kvmov"));
    fs::create_directory(d->file("zrk"));
    CReduceObjectArray records;
    tqatest::TwoPresetRecording(records, kW, kH);
    records.push_back(Correction(0, reduce::CCorrectionReduceObject::kGains, 2.0f));
    records.push_back(Calibration(5.0));
    records.push_back(Workspace("<old/>"));
    tqa::file::CKVMOVImagerFile kvmov;
    EXPECT_TRUE(kvmov.Create(tqa::fileSystem(), tqa::towide(d->file("kvmov/rec.kvmov")), records, 0));
    tqa::file::CZRKImagerFile zrk;
    records.push_back(FieldOfView(true, 12.0));
    EXPECT_TRUE(zrk.Create(tqa::fileSystem(), tqa::towide(d->file("zrk/rec.zrk")), records, 0));
    EXPECT_TRUE(zrk.UpdateReduceObject(Workspace("<old/>")));
    for (uint32_t n = 0; n < kFrames; ++n) {
      Frame v = Pixels(n);
      EXPECT_TRUE(kvmov.PutFrame(View(v), static_cast<uint8_t>(n % 2), records));
      EXPECT_TRUE(zrk.PutFrame(View(v), static_cast<uint8_t>(n % 2), records));
    }
    EXPECT_TRUE(kvmov.Finish());
    EXPECT_TRUE(zrk.Finish());
    return d;
  }();
  return dir->path();
}

// Every file's bytes; a correction table's time of writing (bytes 8 to 25 of its header)
// left out, since two writes of one table differ there.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : tqatest::FolderNames(folder)) {
    std::string bytes = tqatest::ReadText(folder + "/" + name);
    const std::string extension = fs::path(name).extension().string();
    if ((extension == ".kqg" || extension == ".kqo" || extension == ".kbp") && bytes.size() > 26)
      bytes.replace(8, 18, 18, '-');
    files[name] = bytes;
  }
  return files;
}

void Reset(const std::string& folder, const std::string& from) {
  for (const std::string& name : tqatest::FolderNames(folder)) fs::remove_all(folder + "/" + name);
  for (const auto& entry : fs::directory_iterator(from)) fs::copy(entry.path(), folder + "/" + entry.path().filename().string());
}

// The same with the bytes alone, for a file system that keeps no modes to copy (FAT
// refuses fchmod, which a copy with its permissions calls).
void ResetBytes(const std::string& folder, const std::string& from) {
  for (const std::string& name : tqatest::FolderNames(folder)) fs::remove_all(folder + "/" + name);
  for (const auto& entry : fs::directory_iterator(from))
    tqatest::WriteFile(folder + "/" + entry.path().filename().string(), tqatest::ReadFile(entry.path().string()));
}

// The frames and the records of a recording as its reader gives them; empty when it does
// not open or a frame is not the one written.
using Describe = std::function<std::string(tqa::file::IImagerFile&)>;

std::string Read(tqa::file::IImagerFile& file, bool opened, const Describe& describe) {
  if (!opened) return {};
  tqa::file::IImagerFileStream& s = *file.stream(0);
  if (s.numFrames() != kFrames) return {};
  CReduceObjectArray records;
  for (uint32_t n = 0; n < kFrames; ++n) {
    Frame v(kW * kH);
    uint8_t preset = 0;
    if (!s.GetFrame(View(v), n, preset, records) || v != Pixels(n)) return {};
  }
  return "frames ok; " + describe(file);
}

std::string KvmovRecords(tqa::file::IImagerFile& file) {
  CReduceObjectArray records;
  file.GetReduceObjects(records);
  std::string text;
  const auto fov = records.GetFOV(false);
  text += fov != nullptr && fov->valid ? "fov " + std::to_string(fov->iHFov) : "no fov";
  for (int p : {0, 1}) {
    const auto c = records.GetObjectOfType<reduce::CCorrectionReduceObject>(p, false);
    text += "; correction " + std::to_string(p) + ": ";
    if (c == nullptr || c->preset != static_cast<uint32_t>(p)) {
      text += "none";
    } else {
      text += std::to_string(c->tableFlags) + (c->gains != nullptr ? " gain " + std::to_string(c->gains[0]) : "");
    }
  }
  const auto cal = records.GetObjectOfType<reduce::CRCalReduceObject>(-1, false);
  text += "; calibration ";
  if (cal == nullptr || cal->calFile.pageCount() == 0 || cal->calFile.page(0)->pointCount() == 0) {
    text += "none";
  } else {
    const auto& points = cal->calFile.page(0)->points;
    for (const auto& point : points) text += std::to_string(point->temperature) + " ";
    std::vector<double> coefficients;
    cal->calFile.GetCoefficients(0, coefficients);
    for (double k : coefficients) text += std::to_string(k) + " ";
    tqa::CRCalFile::EBackgroundType type = tqa::CRCalFile::EBackgroundType::notSet;
    double value = 0;
    std::vector<double> image;
    cal->calFile.GetBackgroundType(0, type);
    cal->calFile.GetBackgroundValue(0, value);
    text += "background " + std::to_string(static_cast<int>(type)) + " " + std::to_string(value);
    if (cal->calFile.GetBackgroundFile(0, kW, kH, image) && !image.empty()) text += " image " + std::to_string(image[0]);
  }
  const auto workspace = records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false);
  text += "; workspace " + (workspace != nullptr ? workspace->workspaceText : std::string("none"));
  return text;
}

std::string ZrkRecords(tqa::file::IImagerFile& file) {
  CReduceObjectArray records;
  file.GetReduceObjects(records);
  const auto fov = records.GetFOV(false);
  const auto workspace = records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false);
  return (fov != nullptr && fov->valid ? "fov " + std::to_string(fov->iHFov) : std::string("no fov")) +
         "; workspace " + (workspace != nullptr ? workspace->workspaceText : std::string("none"));
}

std::string ReadKvmov(const std::string& folder) {
  tqa::file::CKVMOVImagerFile file;
  const bool opened =
      file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec-PS0.kvmov"), tqa::file::kFlagWholeFileSet);
  return Read(file, opened, KvmovRecords);
}

std::string ReadZrk(const std::string& folder) {
  tqa::file::CZRKImagerFile file;
  const bool opened = file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.zrk"), 0);
  return Read(file, opened, ZrkRecords);
}

struct SUpdate {
  const char* name;
  const char* format;
  std::function<bool(tqa::file::IImagerFile&)> change;
  // Several side files change together, under the recording's journal (see below).
  bool severalFiles = false;
};

const SUpdate kUpdates[] = {
    {"correction of preset 1", "kvmov",
     [](tqa::file::IImagerFile& f) {
       return f.UpdateReduceObject(Correction(1, reduce::CCorrectionReduceObject::kGains |
                                                     reduce::CCorrectionReduceObject::kOffsets, 1.5f));
     },
     true},
    {"field of view", "kvmov", [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(FieldOfView(true, 24.5)); }},
    {"calibration", "kvmov", [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(Calibration(20.0)); }, true},
    {"calibration with its background image", "kvmov",
     [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(Calibration(20.0, true)); }, true},
    {"workspace", "kvmov", [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(Workspace("<new/>")); }},
    {"no correction of preset 0", "kvmov",
     [](tqa::file::IImagerFile& f) { return f.RemoveReduceObject(0, reduce::CCorrectionReduceObject::typeID, 0); }},
    {"no calibration", "kvmov",
     [](tqa::file::IImagerFile& f) { return f.RemoveReduceObject(0, reduce::CRCalReduceObject::typeID, -1); }},
    {"ZRK field of view", "zrk", [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(FieldOfView(true, 30.0)); }},
    {"ZRK no field of view", "zrk", [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(FieldOfView(false, 0)); }},
    {"ZRK workspace", "zrk", [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(Workspace("<new/>")); }},
};

bool IsKvmov(const SUpdate& u) { return std::string(u.format) == "kvmov"; }

// Opens the recording in folder, makes the change, closes it: the change's result.
bool Apply(const SUpdate& u, const std::string& folder) {
  if (IsKvmov(u)) {
    tqa::file::CKVMOVImagerFile file;
    if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec-PS0.kvmov"), tqa::file::kFlagWholeFileSet))
      return false;
    return u.change(file);
  }
  tqa::file::CZRKImagerFile file;
  if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.zrk"), 0)) return false;
  return u.change(file);
}

std::string ReadBack(const SUpdate& u, const std::string& folder) {
  return IsKvmov(u) ? ReadKvmov(folder) : ReadZrk(folder);
}

// The states an update may leave: the recording and each file as before or as after.
struct SStates {
  std::string before, after;
  std::map<std::string, std::string> filesBefore, filesAfter;
};

SStates States(const SUpdate& u, const std::string& folder, const std::string& from) {
  SStates s;
  Reset(folder, from);
  s.before = ReadBack(u, folder);
  s.filesBefore = Files(folder);
  EXPECT_TRUE(Apply(u, folder));
  s.after = ReadBack(u, folder);
  s.filesAfter = Files(folder);
  EXPECT_FALSE(s.before.empty());
  EXPECT_NE(s.before, s.after);
  // The table says which updates change several files: those are journalled.
  size_t changed = 0;
  for (const auto& [name, bytes] : s.filesAfter) {
    const auto old = s.filesBefore.find(name);
    changed += old == s.filesBefore.end() || old->second != bytes ? 1 : 0;
  }
  EXPECT_EQ(changed > 1, u.severalFiles) << changed << " files change";
  return s;
}

// A working copy a killed updater linked under its hidden name, which the next open or
// update of that file removes (tqa/fileupdate.h).
bool IsStaleCopy(const std::string& name) {
  return !name.empty() && name[0] == '.' && name.find(".tqa-") != std::string::npos;
}

// The journal of a change of several files, or a former content it keeps: there only
// while the change runs; the next open puts the files back or removes them.
bool IsJournal(const std::string& name) {
  return !name.empty() && name[0] == '.' && name.find(".tqa-journal") != std::string::npos;
}

// A journal or a former content it keeps (any: true), or the journal itself, which
// stands for a change not gone in.
bool HasJournal(const std::string& folder, bool any = true) {
  constexpr std::string_view kEnd = ".tqa-journal";
  for (const std::string& name : tqatest::FolderNames(folder))
    if (IsJournal(name) && (any || std::string_view(name).substr(name.size() - kEnd.size()) == kEnd)) return true;
  return false;
}

// The names whose bytes differ between two sets of files, for a failed check's message.
std::string Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [name, bytes] : a)
    if (const auto other = b.find(name); other == b.end() || other->second != bytes) names += " " + name;
  for (const auto& [name, bytes] : b)
    if (a.count(name) == 0) names += " " + name + " (gone)";
  return names;
}

// What a check may find once the recording is opened again: the set as it was, as the
// update made it, or either.
enum class EExpect { Old, New, OldOrNew };

void CheckLeft(const SUpdate& u, const SStates& s, const std::string& folder, EExpect expect) {
  const std::string now = ReadBack(u, folder);
  EXPECT_FALSE(now.empty()) << "the recording does not open with its frames";
  EXPECT_TRUE((expect != EExpect::New && now == s.before) || (expect != EExpect::Old && now == s.after)) << now;
  // Every file, byte for byte, as before or as after, all of them together: a change of
  // several files also after a kill between two of them. A working copy a kill left under
  // a hidden name (between its link and its rename) goes at that open too, as do the
  // journals.
  std::map<std::string, std::string> files;
  for (auto& [name, bytes] : Files(folder)) {
    EXPECT_FALSE(IsJournal(name) || IsStaleCopy(name)) << name << " is left once the recording was opened again";
    files[name] = std::move(bytes);
  }
  const bool old = files == s.filesBefore, made = files == s.filesAfter;
  EXPECT_TRUE((expect != EExpect::New && old) || (expect != EExpect::Old && made))
      << "changed from before:" << Differences(files, s.filesBefore)
      << "; from after:" << Differences(files, s.filesAfter);
}

std::string From(const SUpdate& u) { return Templates() + "/" + u.format; }

// Each update of the table is a case of its own: the sweeps are the program's longest
// work, and a sharded run spreads them over its shards.
class UpdateFaultsOf : public testing::TestWithParam<size_t> {};

std::string UpdateCaseName(const testing::TestParamInfo<size_t>& info) {
  std::string name = kUpdates[info.param].name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateFaultsOf, testing::Range<size_t>(0, std::size(kUpdates)), UpdateCaseName);

TEST_P(UpdateFaultsOf, EveryFailedCallLeavesTheOldRecordingOrTheNewOne) {
  tqatest::TempDir dir;
  const SUpdate& u = kUpdates[GetParam()];
  const SStates s = States(u, dir.path(), From(u));
  Reset(dir.path(), From(u));
  const uint64_t calls = tqatest::CountIoCalls(dir.path(), [&] { return Apply(u, dir.path()); });
  EXPECT_GE(calls, 3u);
  for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(
        dir.path(), fault, [&] { Reset(dir.path(), From(u)); }, [&] { return Apply(u, dir.path()); },
        [&](const tqatest::SFaultCase& c) {
          SCOPED_TRACE(testing::Message() << (fault == tqa::EIoFault::Error ? "error" : "disk full") << " at call "
                                          << c.call);
          ASSERT_TRUE(c.struck);
          EXPECT_FALSE(c.result);
          // A failed change took its journal away, having put every file back.
          EXPECT_FALSE(HasJournal(dir.path()));
          // Only the last call, the folder's sync after the change went in, comes
          // after the point of no return.
          CheckLeft(u, s, dir.path(), c.call < calls ? EExpect::Old : EExpect::OldOrNew);
        });
  }
  tqatest::SweepCapacities(
      dir.path(), {0, 40, 2500}, [&] { Reset(dir.path(), From(u)); }, [&] { return Apply(u, dir.path()); },
      [&](int64_t capacity, bool result, bool struck) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        EXPECT_EQ(result, !struck);
        CheckLeft(u, s, dir.path(), result ? EExpect::New : EExpect::Old);
      });
}

// A killed process leaves the temporary files of its readers' frame maps and point
// tables: they go to a folder of their own while this lives, emptied after each kill.
class CKillScratch {
 public:
  CKillScratch() : saved_(::getenv("TMPDIR") != nullptr ? ::getenv("TMPDIR") : "") {
    Templates();  // made in the scratch folder, not in the one emptied after each kill
    ::setenv("TMPDIR", temporary_.path().c_str(), 1);
  }
  ~CKillScratch() { ::setenv("TMPDIR", saved_.c_str(), 1); }
  void Empty() {
    for (const std::string& name : tqatest::FolderNames(temporary_.path())) fs::remove(temporary_.file(name));
  }

 private:
  tqatest::TempDir temporary_;
  std::string saved_;
};

TEST_P(UpdateFaultsOf, AKillAtAnyCallLeavesTheOldRecordingOrTheNewOne) {
  tqatest::TempDir dir;
  CKillScratch temporary;
  const SUpdate& u = kUpdates[GetParam()];
  const SStates s = States(u, dir.path(), From(u));
  uint64_t journalsLeft = 0;
  tqatest::SweepKills(
      dir.path(), [&] { Reset(dir.path(), From(u)); }, [&] { return Apply(u, dir.path()); },
      [&](uint64_t call) {
        SCOPED_TRACE(testing::Message() << "killed before call " << call);
        // A journal left means the change had not gone in: the next open puts every
        // file back. A change of one file never writes one.
        EXPECT_TRUE(u.severalFiles || !HasJournal(dir.path())) << "a change of one file left a journal";
        const bool journalLeft = HasJournal(dir.path(), false);
        journalsLeft += journalLeft ? 1 : 0;
        CheckLeft(u, s, dir.path(), journalLeft ? EExpect::Old : EExpect::OldOrNew);
        temporary.Empty();
      });
  EXPECT_EQ(journalsLeft > 0, u.severalFiles) << journalsLeft << " kills left a journal";
}

// The same update on the file systems of cards and USB disks (exFAT, FAT32: no hard links,
// no nameless files, FAT without modes) and on ext4 keeping whole seconds: it goes through,
// every file as the same update leaves it on the scratch disk, and nothing stays beside
// them; a kill before any call leaves the old set or the new, after the next open (on the
// cards) and the next update nothing of the killed one.
TEST_P(UpdateFaultsOf, OnCardFileSystemsTheUpdateGoesThrough) {
  tqatest::TempDir dir;
  const SUpdate& u = kUpdates[GetParam()];
  const SStates s = States(u, dir.path(), From(u));
  for (const tqatest::MountKind kind : tqatest::ScratchMount::All()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) continue;  // it has said why on the output
    CKillScratch temporary;  // after the mount, whose folder it would empty
    const std::string folder = mount.path();
    ResetBytes(folder, From(u));
    {
      tqatest::LogCapture log;
      EXPECT_TRUE(Apply(u, folder));
      EXPECT_EQ(log.Take(), "");
    }
    EXPECT_EQ(ReadBack(u, folder), s.after);
    CheckLeft(u, s, folder, EExpect::New);
    EXPECT_EQ(Files(folder).size(), tqatest::FolderNames(folder).size()) << "a name beside the files";
    tqatest::SweepKills(
        folder, [&] { ResetBytes(folder, From(u)); }, [&] { return Apply(u, folder); },
        [&](uint64_t call) {
          SCOPED_TRACE(testing::Message() << "killed before call " << call);
          CheckLeft(u, s, folder, HasJournal(folder, false) ? EExpect::Old : EExpect::OldOrNew);
          std::string now;
          {
            // The open puts back what the killed change left and, where a file being saved
            // has a hidden name from the start (no nameless files), removes what its saves
            // left, each with a line.
            tqatest::LogCapture log;
            now = ReadBack(u, folder);
          }
          for (const std::string& name : tqatest::FolderNames(folder))
            EXPECT_FALSE(IsStaleCopy(name) || IsJournal(name)) << name << " stays after the next open";
          {
            tqatest::LogCapture quiet;
            EXPECT_TRUE(Apply(u, folder));
          }
          EXPECT_EQ(ReadBack(u, folder), s.after) << "was " << now;
          for (const std::string& name : tqatest::FolderNames(folder))
            EXPECT_FALSE(IsStaleCopy(name) || IsJournal(name)) << name << " stays after the next update";
          temporary.Empty();
        });
  }
}

const SUpdate& Named(const std::string& name) {
  for (const SUpdate& u : kUpdates)
    if (name == u.name) return u;
  ADD_FAILURE() << "no update " << name;
  return kUpdates[0];
}

// The journal of the KVMOV set's changes of several files, beside its first data file.
constexpr char kJournal[] = ".rec-PS0.kvmov.tqa-journal";

// The open that puts back what a change of several files left when it was killed may be
// killed itself, at any of its calls: the open after it finishes the work.
TEST(UpdateFaults, AnOpenKilledWhilePuttingBackIsFinishedByTheNext) {
  tqatest::TempDir dir;
  CKillScratch temporary;
  const SUpdate& u = Named("calibration with its background image");
  const SStates s = States(u, dir.path(), From(u));
  const auto change = [&] { return Apply(u, dir.path()); };
  Reset(dir.path(), From(u));
  const uint64_t calls = tqatest::CountIoCalls(dir.path(), change);
  // The kills of the change that leave a journal: before its first file is replaced,
  // between two, and after the last; the open is killed at each of its calls for those.
  std::vector<uint64_t> cuts;
  for (uint64_t k = 1; k <= calls; ++k) {
    Reset(dir.path(), From(u));
    tqatest::KillAt(dir.path(), k, change);
    if (fs::exists(dir.file(kJournal))) cuts.push_back(k);
  }
  ASSERT_FALSE(cuts.empty()) << "no kill left a journal to put back";
  for (const uint64_t k : {cuts.front(), cuts[cuts.size() / 2], cuts.back()}) {
    const auto killedChange = [&] {
      Reset(dir.path(), From(u));
      tqatest::KillAt(dir.path(), k, change);
    };
    const uint64_t opened = tqatest::SweepKills(
        dir.path(), killedChange, [&] { return !ReadKvmov(dir.path()).empty(); },
        [&](uint64_t call) {
          SCOPED_TRACE(testing::Message() << "change killed before call " << k << ", open before call " << call);
          CheckLeft(u, s, dir.path(), EExpect::Old);
          temporary.Empty();
        });
    EXPECT_GT(opened, 0u) << "the open after the kill before call " << k << " put nothing back";
  }
}

// A change made through a link to the recording's data file, from a folder of links,
// with each call failing in turn and with a kill before each call: the files beside the
// data file the link leads to hold the old recording or the new one, all of them
// together, and the folder of links holds its links alone, each leading where it did.
TEST(UpdateFaults, AChangeThroughALinkLeavesTheRealFilesWhole) {
  tqatest::TempDir dir;
  CKillScratch temporary;
  const std::string real = dir.file("real"), links = dir.file("links");
  fs::create_directory(real);
  fs::create_directory(links);
  const std::map<std::string, fs::path> linked = {{"rec-PS0.kvmov", "../real/rec-PS0.kvmov"},
                                                  {"rec.zrk", "../real/rec.zrk"}};
  for (const auto& [name, target] : linked) fs::create_symlink(target, links + "/" + name);
  const auto linksStand = [&] {
    EXPECT_EQ(tqatest::FolderNames(links), (std::set<std::string>{"rec-PS0.kvmov", "rec.zrk"}));
    for (const auto& [name, target] : linked) {
      EXPECT_TRUE(fs::is_symlink(links + "/" + name)) << name;
      if (fs::is_symlink(links + "/" + name)) {
        EXPECT_EQ(fs::read_symlink(links + "/" + name), target) << name;
      }
    }
  };
  for (const char* name : {"correction of preset 1", "workspace", "ZRK workspace"}) {
    const SUpdate& u = Named(name);
    SCOPED_TRACE(u.name);
    const SStates s = States(u, real, From(u));
    const auto reset = [&] { Reset(real, From(u)); };
    const auto change = [&] { return Apply(u, links); };
    reset();
    ASSERT_TRUE(change());
    EXPECT_EQ(ReadBack(u, real), s.after);
    EXPECT_EQ(ReadBack(u, links), s.after);
    CheckLeft(u, s, real, EExpect::New);
    linksStand();
    reset();
    const uint64_t calls = tqatest::CountIoCalls(dir.path(), change);
    tqatest::SweepIoFaults(dir.path(), tqa::EIoFault::Error, reset, change, [&](const tqatest::SFaultCase& c) {
      SCOPED_TRACE(testing::Message() << "error at call " << c.call);
      EXPECT_FALSE(c.result);
      CheckLeft(u, s, real, c.call < calls ? EExpect::Old : EExpect::OldOrNew);
      linksStand();
    });
    tqatest::SweepKills(dir.path(), reset, change, [&](uint64_t call) {
      SCOPED_TRACE(testing::Message() << "killed before call " << call);
      CheckLeft(u, s, real, HasJournal(real, false) ? EExpect::Old : EExpect::OldOrNew);
      linksStand();
      temporary.Empty();
    });
  }
}

// Journals no change of ours writes: the open refuses each with one line and leaves it,
// reading the recording as it is; no file is removed or replaced, inside the folder or
// out of it; a change is refused while the journal is there. A file that a journal
// marks as new but that is older than it was not made by the change: it stays, and the
// rest of the journal is carried out.
TEST(UpdateFaults, AJournalThatIsDamagedOrLeadsOutsideIsRefusedAndLeft) {
  tqatest::TempDir dir;
  tqatest::TempDir outside;
  const std::string victim = outside.file("victim.txt");
  const std::string journal = dir.file(kJournal);
  const std::string kept = dir.file(".rec-PS0.kvmov.tqa-journal-1");
  const auto closed = [](const std::string& lines) {
    const std::string text = "tqa-journal 1\n" + lines;
    char end[16];
    std::snprintf(end, sizeof end, "end %04X\n",
                  tqa::CalcBlockCRC16(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())));
    return text + end;
  };
  const std::string whole = closed("keep rec.cal .rec-PS0.kvmov.tqa-journal-1\nnew rec.kqg\n");
  const struct {
    const char* what;
    std::string text;
    bool refused = true;
  } cases[] = {
      {"a wrong checksum", "tqa-journal 1\nnew rec.cal\nend 0000\n"},
      {"no closing line", "tqa-journal 1\nnew rec.cal\n"},
      {"cut short inside a line", whole.substr(0, whole.size() - 20)},
      {"another first line", closed("new rec.cal\n").substr(1)},
      {"a line of no known kind", closed("move rec.inc rec.cal\n")},
      {"a bad escape", closed("new rec%2.cal\n")},
      {"a NUL in a name", closed("new rec%00.cal\n")},
      {"a name that climbs out", closed("new ../" + fs::path(outside.path()).filename().string() + "/victim.txt\n")},
      {"an absolute name", closed("new " + victim + "\n")},
      {"a folder that links outside", closed("new sub/victim.txt\n")},
      {"a former content over a file through a folder that links outside",
       closed("keep sub/victim.txt .rec-PS0.kvmov.tqa-journal-1\n")},
      {"a former content put in a folder that links outside", closed("keep sub/made.txt .rec-PS0.kvmov.tqa-journal-1\n")},
      {"a file that links outside", closed("keep link.txt .rec-PS0.kvmov.tqa-journal-1\n")},
      {"a former content under another name", closed("keep rec.cal rec.inc\n")},
      {"the recording itself as new", closed("new rec-PS0.kvmov\n")},
      {"its own former content", closed("new .rec-PS0.kvmov.tqa-journal-1\n")},
      {"an older file marked new", closed("new rec-PS1.kvmov\n"), false},
  };
  const SUpdate& u = Named("calibration");
  Reset(dir.path(), From(u));
  const std::string before = ReadKvmov(dir.path());
  ASSERT_FALSE(before.empty());
  const std::vector<std::string> watched = {"rec.cal", "rec.inc", "rec-PS0.kvmov", "rec-PS1.kvmov"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset(dir.path(), From(u));
    std::map<std::string, std::string> files;
    for (const std::string& name : watched) {
      files[name] = tqatest::ReadText(dir.file(name));
      fs::last_write_time(dir.file(name), fs::last_write_time(dir.file(name)) - std::chrono::hours(1));
    }
    tqatest::WriteFile(victim, "victim");
    tqatest::WriteFile(kept, "kept");
    tqatest::WriteFile(journal, c.text);
    fs::create_directory_symlink(outside.path(), dir.file("sub"));
    fs::create_symlink(victim, dir.file("link.txt"));
    tqatest::LogCapture log;
    EXPECT_EQ(ReadKvmov(dir.path()), before);
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find(c.refused ? "is refused and left in place" : "older than the journal"), std::string::npos)
        << lines;
    EXPECT_EQ(tqatest::ReadText(victim), "victim");
    EXPECT_EQ(tqatest::FolderNames(outside.path()), std::set<std::string>{"victim.txt"});
    for (const std::string& name : watched) EXPECT_EQ(tqatest::ReadText(dir.file(name)), files[name]) << name;
    if (c.refused) {
      {
        tqatest::LogCapture quiet;
        EXPECT_FALSE(Apply(u, dir.path()));
      }
      EXPECT_EQ(tqatest::ReadText(journal), c.text);
      EXPECT_EQ(tqatest::ReadText(kept), "kept");
      for (const std::string& name : watched) EXPECT_EQ(tqatest::ReadText(dir.file(name)), files[name]) << name;
    } else {
      EXPECT_FALSE(HasJournal(dir.path()));
      EXPECT_TRUE(Apply(u, dir.path()));
    }
    fs::remove(dir.file("sub"));
    fs::remove(dir.file("link.txt"));
  }
}

// Two processes change one recording at once: each change is whole, and the recording
// holds both or one of them (an updater whose open file the other replaced meanwhile
// fails rather than undo the other's change).
TEST(UpdateFaults, TwoProcessesChangingOneRecording) {
  tqatest::TempDir dir;
  const struct {
    const char* what;
    const char* format;
    std::function<bool(tqa::file::IImagerFile&)> first, second;
    std::vector<std::string> allowed;  // what the records may read as afterwards
  } cases[] = {
      {"KVMOV: gains and offsets of preset 1, one header", "kvmov",
       [](tqa::file::IImagerFile& f) {
         return f.UpdateReduceObject(Correction(1, reduce::CCorrectionReduceObject::kGains, 1.5f));
       },
       [](tqa::file::IImagerFile& f) {
         return f.UpdateReduceObject(Correction(1, reduce::CCorrectionReduceObject::kOffsets, 0.0f));
       },
       {"correction 1: 1 gain 1.500000", "correction 1: 2", "correction 1: 3 gain 1.500000"}},
      {"KVMOV: two calibrations, two side files each", "kvmov",
       [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(Calibration(20.0)); },
       [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(Calibration(30.0)); },
       {"calibration 20.000000 60.000000 0.000000 0.000000 background 2 20.000000",
        "calibration 30.000000 60.000000 0.000000 0.000000 background 2 30.000000"}},
      {"ZRK: two fields of view, one side file", "zrk",
       [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(FieldOfView(true, 30.0)); },
       [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(FieldOfView(true, 40.0)); },
       {"fov 30.000000", "fov 40.000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string from = Templates() + "/" + c.format;
    const SUpdate first{"first", c.format, c.first}, second{"second", c.format, c.second};
    for (int round = 0; round < 3; ++round) {
      Reset(dir.path(), from);
      int ready[2], go[2];
      ASSERT_EQ(::pipe(ready), 0);
      ASSERT_EQ(::pipe(go), 0);
      const pid_t child = ::fork();
      if (child == 0) {
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(go[0], &byte, 1);
        ::_exit(Apply(second, dir.path()) ? 0 : 1);
      }
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      (void)!::write(go[1], &byte, 1);
      const bool mine = Apply(first, dir.path());
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const bool theirs = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
      EXPECT_TRUE(mine || theirs);
      const std::string now = ReadBack(first, dir.path());
      ASSERT_FALSE(now.empty()) << "the recording does not open with its frames";
      bool matched = false;
      for (const std::string& a : c.allowed) matched = matched || now.find(a) != std::string::npos;
      EXPECT_TRUE(matched) << now;
      for (const std::string& name : tqatest::FolderNames(dir.path()))
        EXPECT_FALSE(IsStaleCopy(name) || IsJournal(name)) << name;
    }
  }
}

// Runs mine here and theirs in a child at once, each given its process's name; what each
// returned, one bit a round.
std::pair<unsigned, unsigned> AtOnce(const std::function<unsigned(const char*)>& rounds) {
  int go[2];
  EXPECT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    char byte = 0;
    (void)!::read(go[0], &byte, 1);
    ::_exit(static_cast<int>(rounds("theirs")));
  }
  char byte = 1;
  (void)!::write(go[1], &byte, 1);
  const unsigned mine = rounds("mine");
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  ::close(go[0]);
  ::close(go[1]);
  return {mine, static_cast<unsigned>(WEXITSTATUS(status))};
}

// Two processes change one recording four times each at once: every change that said
// true is in the recording at the end. A workspace grown from what a process read is
// refused once the other has changed it since; a field of view and a calibration both
// land in the include file, each written into the file as the other left it.
TEST(UpdateFaults, TwoProcessesLoseNoReportedChange) {
  tqatest::TempDir dir;
  constexpr int kRounds = 4;
  const SUpdate kvmov{"set", "kvmov", nullptr};
  const std::string from = Templates() + "/kvmov";
  const auto open = [&](tqa::file::CKVMOVImagerFile& file) {
    return file.Open(tqa::fileSystem(), tqa::towide(dir.file("rec-PS0.kvmov")), tqa::file::kFlagWholeFileSet);
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Reset(dir.path(), from);
    const auto [mine, theirs] = AtOnce([&](const char* who) {
      unsigned done = 0;
      for (int r = 0; r < kRounds; ++r) {
        tqa::file::CKVMOVImagerFile file;
        CReduceObjectArray records;
        if (!open(file) || !file.GetReduceObjects(records)) continue;
        const auto workspace = records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false);
        const std::string text = workspace != nullptr ? workspace->workspaceText : std::string();
        ::usleep(30000);
        if (file.UpdateReduceObject(Workspace(text + "<" + who + std::to_string(r) + "/>"))) done |= 1u << r;
      }
      return done;
    });
    EXPECT_NE(mine | theirs, 0u);
    const std::string now = ReadBack(kvmov, dir.path());
    for (int r = 0; r < kRounds; ++r) {
      if ((mine >> r) & 1) {
        EXPECT_NE(now.find("<mine" + std::to_string(r) + "/>"), std::string::npos) << r << ": " << now;
      }
      if ((theirs >> r) & 1) {
        EXPECT_NE(now.find("<theirs" + std::to_string(r) + "/>"), std::string::npos) << r << ": " << now;
      }
    }
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Reset(dir.path(), from);
    const auto [calibrations, fields] = AtOnce([&](const char* who) {
      const bool calibrating = std::string(who) == "mine";
      unsigned done = 0;
      for (int r = 0; r < kRounds; ++r) {
        tqa::file::CKVMOVImagerFile file;
        if (!open(file)) continue;
        const bool ok = calibrating ? file.UpdateReduceObject(Calibration(20.0 + r))
                                    : file.UpdateReduceObject(FieldOfView(true, 30.0 + r));
        if (ok) done |= 1u << r;
      }
      return done;
    });
    const std::string now = ReadBack(kvmov, dir.path());
    // Nothing refuses these: each waits for the other's lock and writes into what it left.
    EXPECT_EQ(calibrations, (1u << kRounds) - 1);
    EXPECT_EQ(fields, (1u << kRounds) - 1);
    EXPECT_NE(now.find("fov " + std::to_string(30.0 + kRounds - 1)), std::string::npos) << now;
    EXPECT_NE(now.find("calibration " + std::to_string(20.0 + kRounds - 1)), std::string::npos) << now;
  }
}

}  // namespace
