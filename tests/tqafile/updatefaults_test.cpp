// Record updates of existing recordings on a failing disk, under kills and against a
// second process: each write, flush, truncate and rename an update makes failing in turn
// (an error that changes nothing, or a short write after which the disk is full), a disk
// that holds only a little more, and the process killed before each of those calls. An
// update that met a failure says so; whatever happened, the recording opens with all its
// frames, the record reads as it was or as the update made it, each file holds its old
// bytes or its new ones, and no working copy stays beside them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "support.h"
#include "twopresets.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/iofaults.h"
#include "tqa/strings.h"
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

std::shared_ptr<reduce::CRCalReduceObject> Calibration(double first) {
  auto r = std::make_shared<reduce::CRCalReduceObject>();
  r->valid = true;
  auto page = r->calFile.AddPage();
  page->AddPoint(first, 0.98, 900, true);
  page->AddPoint(60, 0.98, 3000, true);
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
  // More than one file changes and a kill can come between them (see below).
  bool severalFiles = false;
};

const SUpdate kUpdates[] = {
    {"correction of preset 1", "kvmov",
     [](tqa::file::IImagerFile& f) {
       return f.UpdateReduceObject(Correction(1, reduce::CCorrectionReduceObject::kGains |
                                                     reduce::CCorrectionReduceObject::kOffsets, 1.5f));
     }},
    {"field of view", "kvmov", [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(FieldOfView(true, 24.5)); }},
    {"calibration", "kvmov", [](tqa::file::IImagerFile& f) { return f.UpdateReduceObject(Calibration(20.0)); }, true},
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
  return s;
}

// A working copy a killed updater linked under its hidden name, which the next update of
// that file removes (tqa/fileupdate.h).
bool IsStaleCopy(const std::string& name) {
  return !name.empty() && name[0] == '.' && name.find(".tqa-") != std::string::npos;
}

void CheckLeft(const SUpdate& u, const SStates& s, const std::string& folder, bool killed) {
  const std::string now = ReadBack(u, folder);
  EXPECT_FALSE(now.empty()) << "the recording does not open with its frames";
  // An update of several files is whole in each of them, and, but for a kill between two
  // of them, in all of them together.
  if (!killed || !u.severalFiles) {
    EXPECT_TRUE(now == s.before || now == s.after) << now;
  }
  for (const auto& [name, bytes] : Files(folder)) {
    if (killed && IsStaleCopy(name)) continue;
    const auto old = s.filesBefore.find(name);
    const auto made = s.filesAfter.find(name);
    EXPECT_TRUE((old != s.filesBefore.end() && old->second == bytes) ||
                (made != s.filesAfter.end() && made->second == bytes))
        << name << " is neither the old file nor the new one";
  }
  for (const auto& [name, bytes] : s.filesBefore) {
    if (s.filesAfter.count(name) != 0) {
      EXPECT_TRUE(fs::exists(folder + "/" + name)) << name << " is gone";
    }
  }
}

std::string From(const SUpdate& u) { return Templates() + "/" + u.format; }

TEST(UpdateFaults, EveryFailedCallLeavesTheOldRecordingOrTheNewOne) {
  tqatest::TempDir dir;
  for (const SUpdate& u : kUpdates) {
    SCOPED_TRACE(u.name);
    const SStates s = States(u, dir.path(), From(u));
    for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      const uint64_t calls = tqatest::SweepIoFaults(
          dir.path(), fault, [&] { Reset(dir.path(), From(u)); }, [&] { return Apply(u, dir.path()); },
          [&](const tqatest::SFaultCase& c) {
            SCOPED_TRACE(testing::Message() << (fault == tqa::EIoFault::Error ? "error" : "disk full") << " at call "
                                            << c.call);
            ASSERT_TRUE(c.struck);
            EXPECT_FALSE(c.result);
            CheckLeft(u, s, dir.path(), false);
          });
      EXPECT_GE(calls, 3u);
    }
    tqatest::SweepCapacities(
        dir.path(), {0, 40, 2500}, [&] { Reset(dir.path(), From(u)); }, [&] { return Apply(u, dir.path()); },
        [&](int64_t capacity, bool result, bool struck) {
          SCOPED_TRACE(testing::Message() << "capacity " << capacity);
          EXPECT_EQ(result, !struck);
          CheckLeft(u, s, dir.path(), false);
        });
  }
}

TEST(UpdateFaults, AKillAtAnyCallLeavesTheOldRecordingOrTheNewOne) {
  tqatest::TempDir dir;
  // A killed process leaves the temporary files of its readers' frame maps and point
  // tables: they go to a folder of their own, emptied after each kill.
  tqatest::TempDir temporary;
  const std::string scratch = ::getenv("TMPDIR") != nullptr ? ::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", temporary.path().c_str(), 1);
  for (const SUpdate& u : kUpdates) {
    SCOPED_TRACE(u.name);
    const SStates s = States(u, dir.path(), From(u));
    tqatest::SweepKills(
        dir.path(), [&] { Reset(dir.path(), From(u)); }, [&] { return Apply(u, dir.path()); },
        [&](uint64_t call) {
          SCOPED_TRACE(testing::Message() << "killed before call " << call);
          CheckLeft(u, s, dir.path(), true);
          for (const std::string& name : tqatest::FolderNames(temporary.path())) fs::remove(temporary.file(name));
        });
  }
  ::setenv("TMPDIR", scratch.c_str(), 1);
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
      for (const std::string& name : tqatest::FolderNames(dir.path())) EXPECT_FALSE(IsStaleCopy(name)) << name;
    }
  }
}

}  // namespace
