// The format "KVMOV", writing: frames into a created set and their point-table rows, the
// subframe mask of an abated set, the final headers at Close (read back by our reader and
// the frames by an independent Python reader of the layout), renames, in-place updates
// and the refusals that keep a set readable.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "scratchmount.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/tagfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/imagerfileobject.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CKVMOVImagerFile;
using tqa::reduce::CReduceObjectArray;
namespace reduce = tqa::reduce;

namespace {

constexpr uint32_t kW = 4;
constexpr uint32_t kH = 3;

struct SSet {
  CReduceObjectArray records;
  explicit SSet(uint32_t presets = 8, bool sequencing = true, uint32_t w = kW, uint32_t h = kH) {
    auto info = records.GetSourceInfo(true);
    info->valid = true;
    info->imageWidth = static_cast<uint16_t>(w);
    info->imageHeight = static_cast<uint16_t>(h);
    info->dataType = EDataType::UInt16;
    info->presetSequencing = sequencing;
    info->numPresets = static_cast<uint8_t>(presets);
    for (uint32_t p = 0; p < presets; ++p)
      const_cast<reduce::CSourceInfoReduceObject::SPresetInfo&>(info->Preset(p)).available = true;
  }
  // The frame info of a preset: second s of the day, and a value with a blank and comma.
  void Frame(uint8_t preset, int64_t microseconds) {
    auto info = records.GetFrameInfo(preset, true);
    info->frameTime = tqa::CDateTime::ParseIrig("001:00:00:00.000000") + std::chrono::microseconds(microseconds);
    info->SetValue("FrameNumber", std::to_string(microseconds / 1000));
    info->SetValue("Preset", std::to_string(preset));
    info->frameExtra.Add("Detector temp", "71.5, stable", "deg C", "float");
  }
};

std::vector<uint16_t> Pixels(uint32_t seed, uint32_t n = kW * kH) {
  std::vector<uint16_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(seed * 1000 + i);
  return v;
}

TypedImageView View(std::vector<uint16_t>& v, uint32_t w = kW, uint32_t h = kH) {
  return TypedImageView(v.data(), EDataType::UInt16, w, h);
}

bool Exists(const tqatest::TempDir& dir, const std::string& name) {
  return tqa::fileSystem()->IsFile(tqa::towide(dir.file(name)));
}

// Frames of a data file as an independent reader of the layout finds them: the header up
// to its "DATA" line, then width x height little-endian 16-bit pixels per frame, one line
// of decimal values per frame.
std::string PythonFrames(const std::string& path) {
  return tqatest::Python(R"(
import sys
data = open(sys.argv[1], "rb").read()
at = 0
keys = {}
while True:
    end = data.index(b"\r\n", at)
    line = data[at:end].decode("ascii")
    at = end + 2
    if line == "DATA":
        break
    name, _, value = line.partition(" ")
    keys.setdefault(name, value)
w, h = int(keys["xPixls"]), int(keys["yPixls"])
frame = w * h * 2
for i in range((len(data) - at) // frame):
    chunk = data[at + i * frame: at + (i + 1) * frame]
    print(" ".join(str(int.from_bytes(chunk[k:k + 2], "little")) for k in range(0, frame, 2)))
)",
                         {path});
}

std::string Line(const std::vector<uint16_t>& v) {
  std::string s;
  for (uint16_t x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s + "\n";
}

TEST(KVMOVWrite, EightPresetsRoundTrip) {
  tqatest::TempDir dir;
  SSet set;
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("rec.kvmov")), set.records, 0));
  std::vector<std::string> expected(8);
  // Sixteen frames over the eight presets: two rounds, 40 ms apart.
  for (uint32_t round = 0; round < 2; ++round) {
    for (uint8_t p = 0; p < 8; ++p) {
      const uint32_t n = round * 8 + p;
      set.Frame(p, int64_t{n} * 40000);
      std::vector<uint16_t> pixels = Pixels(n);
      ASSERT_TRUE(file.PutFrame(View(pixels), p, set.records)) << n;
      expected[p] += Line(pixels);
    }
  }
  file.Close();
  for (uint32_t p = 0; p < 8; ++p)
    EXPECT_EQ(PythonFrames(dir.file("rec-PS" + std::to_string(p) + ".kvmov")), expected[p]) << p;
  // Preset 1's point table: its header from the first frame, rows numbered across the set.
  EXPECT_EQ(tqatest::ReadText(dir.file("rec-PS1.pod")),
            "HdSize auto\r\nDaType ASCII\r\nKeyWrd POD\r\nNumDPs auto\r\nPNSize 20\r\nPUSize 20\r\nPCSize 20\r\n"
            "PTSize 20\r\nNParam 8\r\nDATA\r\n"
            "DptNum\tTime\tTalo\tDeltaT\tFrameNumber\tPreset\tTimeSource\t\"Detector temp\"\r\n"
            "counter\tIRIG\tseconds\tseconds\t\"\"\t\"\"\t\"\"\t\"deg C\"\r\n"
            "Unclassified\tUnclassified\tUnclassified\tUnclassified\tUnclassified\tUnclassified\tUnclassified\t"
            "Unclassified\r\n"
            "int\tascii\tfloat\tfloat\tint\tint\tascii\tfloat\r\n"
            "1\t001:00:00:00.040000\t00.040000\t00.040000\t40\t1\tUnknown\t\"71.5, stable\"\r\n"
            "9\t001:00:00:00.360000\t00.360000\t00.040000\t360\t1\tUnknown\t\"71.5, stable\"\r\n");

  CKVMOVImagerFile back;
  ASSERT_TRUE(back.Open(tqa::fileSystem(), tqa::towide(dir.file("rec-PS3.kvmov")), 0));
  EXPECT_EQ(back.frameCount(3), 2u);
  EXPECT_EQ(back.GetTagValue("DaType", -1), "UInt16");
  EXPECT_EQ(back.GetTagValue("NumDPs", -1), "2");
  EXPECT_EQ(back.GetTagValue("SUBFRAME", -1), "3");
  tqa::CSAFFile header;
  ASSERT_TRUE(header.Load(tqa::towide(dir.file("rec-PS5.kvmov"))));
  EXPECT_EQ(header.GetTagValue("REFile"), "rec-PS5.pod");
  EXPECT_EQ(header.GetTagValue("Include"), "rec.inc");
}

TEST(KVMOVWrite, AbatedSetWithItsMask) {
  tqatest::TempDir dir;
  SSet set(8, false);
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("ab.qvmov")), set.records, 0x08));
  std::vector<uint8_t> planes;
  std::string frames;
  for (uint32_t n = 0; n < 3; ++n) {
    set.Frame(0, n * 1000);
    std::vector<uint16_t> pixels = Pixels(n);
    std::vector<uint8_t> mask(kW * kH);
    for (uint32_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>((i + n) % 8);
    ASSERT_TRUE(file.PutFrame(View(pixels), TypedImageView(mask.data(), EDataType::UInt8, kW, kH), set.records));
    planes.insert(planes.end(), mask.begin(), mask.end());
    frames += Line(pixels);
  }
  // Refusals leave the set as it was: a 16-bit mask, one of another size.
  std::vector<uint16_t> pixels = Pixels(9);
  std::vector<uint16_t> wide(kW * kH);
  std::vector<uint8_t> small(kW * (kH - 1));
  EXPECT_FALSE(file.PutFrame(View(pixels), TypedImageView(wide.data(), EDataType::UInt16, kW, kH), set.records));
  EXPECT_FALSE(file.PutFrame(View(pixels), TypedImageView(small.data(), EDataType::UInt8, kW, kH - 1), set.records));
  file.Close();

  EXPECT_EQ(PythonFrames(dir.file("ab.qvmov")), frames);
  tqa::CSAFFile mask;
  ASSERT_TRUE(mask.Load(tqa::towide(dir.file("ab.msk"))));
  EXPECT_EQ(mask.GetTagValue("NumDPs"), "3");
  EXPECT_EQ(mask.GetTagValue("SubframeCount"), "8");
  EXPECT_EQ(mask.GetTagValue("SubframesUsed"), "0,1,2,3,4,5,6,7");
  EXPECT_EQ(mask.GetTagValue("DaType"), "Int8");
  const std::string bytes = tqatest::ReadText(dir.file("ab.msk"));
  EXPECT_EQ(bytes.substr(mask.GetDataPosition()), std::string(planes.begin(), planes.end()));

  CKVMOVImagerFile back;
  ASSERT_TRUE(back.Open(tqa::fileSystem(), tqa::towide(dir.file("ab.qvmov")), 0));
  EXPECT_TRUE(back.IsAbated());
  EXPECT_EQ(back.maskVersion(), 1);
  EXPECT_EQ(back.maskBase(), 7);
  for (uint32_t p = 0; p < 8; ++p) EXPECT_TRUE(back.presetAbated(p)) << p;
  EXPECT_EQ(back.frameCount(0), 3u);
}

TEST(KVMOVWrite, AHeaderGrownPastItsReserveKeepsTheFrames) {
  // Header-location keys the dictionary does not have yet, long enough to outgrow the
  // 2048 bytes of filler.
  tqa::CTagFile& dictionary = tqa::GetTagFile();
  for (int i = 0; i < 40; ++i) {
    tqa::CTagEntry entry;
    entry.SetName("kvmovGrowth" + std::to_string(100 + i));
    entry.SetLocation(tqa::CTagEntry::LocationHeader);
    dictionary.AddTagEntry(entry);
  }
  dictionary.Sort();
  tqatest::TempDir dir;
  SSet set(1, false);
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("g.kvmov")), set.records, 0));
  std::string frames;
  for (uint32_t n = 0; n < 4; ++n) {
    set.Frame(0, n * 1000);
    std::vector<uint16_t> pixels = Pixels(n);
    ASSERT_TRUE(file.PutFrame(View(pixels), 0, set.records));
    frames += Line(pixels);
  }
  const uint32_t before = file.headerSize(0);
  for (int i = 0; i < 40; ++i) file.SetTagValue("kvmovGrowth" + std::to_string(100 + i), std::string(70, 'v'));
  file.Close();
  EXPECT_GT(file.headerSize(0), before + 2048);
  EXPECT_EQ(PythonFrames(dir.file("g.kvmov")), frames);
  tqa::CSAFFile header;
  ASSERT_TRUE(header.Load(tqa::towide(dir.file("g.kvmov"))));
  EXPECT_EQ(header.GetTagValue("kvmovGrowth139"), std::string(70, 'v'));
  EXPECT_EQ(header.GetTagValue("NumDPs"), "4");
}

TEST(KVMOVWrite, ClosingWithoutFramesLeavesNoSideFiles) {
  tqatest::TempDir dir;
  SSet set(2);
  auto rcal = set.records.GetObjectOfType<reduce::CRCalReduceObject>(-1, true);
  rcal->valid = true;
  auto page = rcal->calFile.AddPage();
  page->AddPoint(5.0, 0.98, 900, true);
  page->AddPoint(60, 0.98, 3000, true);
  auto correction = set.records.GetObjectOfType<reduce::CCorrectionReduceObject>(1, true);
  correction->Create(kW, kH, 1, reduce::CCorrectionReduceObject::kGains);
  correction->valid = true;
  auto workspace = set.records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, true);
  workspace->valid = true;
  workspace->workspaceText = "<workspaceFileSettings/>";
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("e.kvmov")), set.records, 0));
  for (const char* name : {"e.inc", "e.cal", "e-PS1.kqg", "e.skvset"}) EXPECT_TRUE(Exists(dir, name)) << name;
  file.Close();
  for (const char* name : {"e.inc", "e.cal", "e-PS1.kqg", "e-PS0.kvmov", "e.skvset"})
    EXPECT_FALSE(Exists(dir, name)) << name;
  file.Close();  // twice: harmless
}

// A set made on the file systems of cards and USB disks (exFAT and FAT32: no hard links,
// no nameless files; FAT keeps no modes) and on ext4 keeping whole seconds: every side
// file is created, the frames and records read back, and nothing hidden stays beside them.
TEST(KVMOVWrite, ASetIsMadeOnCardFileSystems) {
  for (const tqatest::MountKind kind : tqatest::ScratchMount::All()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) continue;  // it has said why on the output
    SSet set(2);
    auto correction = set.records.GetObjectOfType<reduce::CCorrectionReduceObject>(1, true);
    correction->Create(kW, kH, 1, reduce::CCorrectionReduceObject::kGains);
    correction->valid = true;
    for (uint32_t i = 0; i < kW * kH; ++i) correction->gains[i] = 1.25f;
    auto workspace = set.records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, true);
    workspace->valid = true;
    workspace->workspaceText = "<workspaceFileSettings/>";
    std::vector<std::string> expected(2);
    {
      tqatest::LogCapture log;
      CKVMOVImagerFile file;
      ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(mount.file("c.kvmov")), set.records, 0));
      for (uint32_t n = 0; n < 4; ++n) {
        const uint8_t p = static_cast<uint8_t>(n % 2);
        set.Frame(p, int64_t{n} * 40000);
        std::vector<uint16_t> pixels = Pixels(n);
        ASSERT_TRUE(file.PutFrame(View(pixels), p, set.records)) << n;
        expected[p] += Line(pixels);
      }
      EXPECT_TRUE(file.Finish());
      file.Close();
      EXPECT_EQ(log.Take(), "");
    }
    for (uint32_t p = 0; p < 2; ++p)
      EXPECT_EQ(PythonFrames(mount.file("c-PS" + std::to_string(p) + ".kvmov")), expected[p]) << p;
    CKVMOVImagerFile back;
    ASSERT_TRUE(back.Open(tqa::fileSystem(), tqa::towide(mount.file("c-PS1.kvmov")), tqa::file::kFlagWholeFileSet));
    CReduceObjectArray records;
    ASSERT_TRUE(back.GetReduceObjects(records));
    const auto gains = records.GetObjectOfType<reduce::CCorrectionReduceObject>(1, false);
    ASSERT_NE(gains, nullptr);
    ASSERT_NE(gains->gains, nullptr);
    EXPECT_EQ(gains->gains[0], 1.25f);
    for (const std::string& name : tqatest::FolderNames(mount.path()))
      EXPECT_TRUE(name[0] != '.' || name == "lost+found") << name << " stays beside the set";
  }
}

// A set "old" of two presets being made in dir, preset 0 with a gains table, a frame in each.
void MakeSetWithGains(CKVMOVImagerFile& file, const tqatest::TempDir& dir) {
  SSet set(2);
  auto correction = set.records.GetObjectOfType<reduce::CCorrectionReduceObject>(0, true);
  correction->Create(kW, kH, 0, reduce::CCorrectionReduceObject::kGains);
  correction->valid = true;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("old.kvmov")), set.records, 0));
  for (uint8_t p = 0; p < 2; ++p) {
    set.Frame(p, p * 1000);
    std::vector<uint16_t> pixels = Pixels(p);
    ASSERT_TRUE(file.PutFrame(View(pixels), p, set.records));
  }
}

TEST(KVMOVWrite, ARenamedSetMovesEveryFile) {
  tqatest::TempDir dir;
  CKVMOVImagerFile file;
  ASSERT_NO_FATAL_FAILURE(MakeSetWithGains(file, dir));
  ASSERT_TRUE(file.ChangeName(tqa::towide(dir.file("new")), false));
  EXPECT_TRUE(Exists(dir, "old-PS0.kvmov")) << "nothing moves before Close";
  file.Close();
  for (const char* name : {"new-PS0.kvmov", "new-PS1.kvmov", "new-PS0.pod", "new-PS1.pod", "new-PS0.kqg", "new.inc"})
    EXPECT_TRUE(Exists(dir, name)) << name;
  for (const char* name : {"old-PS0.kvmov", "old-PS1.kvmov", "old-PS0.pod", "old-PS0.kqg", "old.inc"})
    EXPECT_FALSE(Exists(dir, name)) << name;
  tqa::CSAFFile header;
  ASSERT_TRUE(header.Load(tqa::towide(dir.file("new-PS0.kvmov"))));
  EXPECT_EQ(header.GetTagValue("Include"), "new.inc");
  EXPECT_EQ(header.GetTagValue("CGFile"), "new-PS0.kqg");
  EXPECT_EQ(header.GetTagValue("REFile"), "new-PS0.pod");
}

// An opened set renamed at Close, killed at each of its calls: whichever data files are
// there then, every table a header names is there too (the tables take their new names
// before the headers that name them, and keep the former ones until no header does).
TEST(KVMOVWrite, AnOpenedSetRenamedAndKilledAtAnyCallNamesOnlyTablesThatAreThere) {
  tqatest::TempDir dir;
  {
    CKVMOVImagerFile file;
    ASSERT_NO_FATAL_FAILURE(MakeSetWithGains(file, dir));
    file.Close();
  }
  std::vector<std::pair<std::string, std::string>> start;
  for (const std::string& name : tqatest::FolderNames(dir.path()))
    start.emplace_back(name, tqatest::ReadText(dir.file(name)));
  const auto reset = [&] {
    for (const std::string& name : tqatest::FolderNames(dir.path())) std::filesystem::remove(dir.file(name));
    for (const auto& [name, bytes] : start) tqatest::WriteFile(dir.file(name), bytes);
  };
  // No log capture here: its folder would stay behind a killed child.
  const auto rename = [&] {
    CKVMOVImagerFile file;
    if (!file.Open(tqa::fileSystem(), tqa::towide(dir.file("old-PS0.kvmov")), tqa::file::kFlagWholeFileSet)) return false;
    const bool changed = file.ChangeName(tqa::towide(dir.file("new")), false);
    file.Close();
    return changed;
  };
  // The tables named by a header that are not there.
  const auto missing = [&] {
    std::string lacking;
    for (const std::string& name : tqatest::FolderNames(dir.path())) {
      if (name.size() < 6 || name.compare(name.size() - 6, 6, ".kvmov") != 0) continue;
      tqa::CSAFFile header;
      if (!header.Load(tqa::towide(dir.file(name)))) continue;
      for (const char* key : {"CGFile", "COFile", "BPFile"})
        if (const auto table = header.GetTagValue(key); table && !Exists(dir, table->c_str()))
          lacking += " " + name + " names " + *table;
    }
    return lacking;
  };
  const uint64_t calls = tqatest::SweepKills(dir.path(), reset, rename, [&](uint64_t k) {
    EXPECT_EQ(missing(), "") << "killed before call " << k;
  });
  EXPECT_GE(calls, 4u);
  reset();
  ASSERT_TRUE(rename());
  EXPECT_EQ(missing(), "");
  tqa::CSAFFile header;
  ASSERT_TRUE(header.Load(tqa::towide(dir.file("new-PS0.kvmov"))));
  EXPECT_EQ(header.GetTagValue("CGFile"), "new-PS0.kqg");
  EXPECT_FALSE(Exists(dir, "old-PS0.kqg")) << "the former name stays";
  EXPECT_FALSE(Exists(dir, "old-PS0.kvmov"));
}

TEST(KVMOVWrite, FramesLandAtTheirOffsetAndRefusalsCountNothing) {
  tqatest::TempDir dir;
  SSet set(3, true, 640, 512);
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("big.kvmov")), set.records, 0));
  std::vector<uint16_t> pixels(640 * 512, 7);
  for (uint32_t n = 0; n < 4; ++n) {
    set.Frame(2, n * 1000);
    ASSERT_TRUE(file.PutFrame(View(pixels, 640, 512), 2, set.records));
  }
  EXPECT_EQ(tqa::fileSystem()->GetInfo(tqa::towide(dir.file("big-PS2.kvmov"))).size,
            int64_t{file.headerSize(2)} + 4 * 655360);

  struct Case {
    const char* what;
    uint8_t preset;
    EDataType type;
    uint32_t width;
  };
  const Case cases[] = {
      {"preset 8", 8, EDataType::UInt16, 640},
      {"another type", 1, EDataType::Int16, 640},
      {"another width", 1, EDataType::UInt16, 320},
  };
  for (const Case& c : cases) {
    set.Frame(1, 0);
    EXPECT_FALSE(file.PutFrame(TypedImageView(pixels.data(), c.type, c.width, 512), c.preset, set.records)) << c.what;
    EXPECT_EQ(file.frameCount(1), 0u) << c.what;
  }
  EXPECT_FALSE(file.WritePODLine(-1, "x\r\n"));
  EXPECT_FALSE(file.WritePODLine(8, "x\r\n"));
  ASSERT_TRUE(file.WritePODLine(2, "host line\r\n"));
  file.Close();
  const std::string pod = tqatest::ReadText(dir.file("big-PS2.pod"));
  EXPECT_EQ(pod.substr(pod.size() - 11), "host line\r\n");
}

TEST(KVMOVWrite, AWriteThatFallsShortIsNotAFrame) {
  tqatest::MemFileSystem fs;
  SSet set(1, false);
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(&fs, L"/short.kvmov", set.records, 0));
  set.Frame(0, 0);
  std::vector<uint16_t> pixels = Pixels(1);
  ASSERT_TRUE(file.PutFrame(View(pixels), 0, set.records));
  const uint32_t header = file.headerSize(0);
  // The limit holds for streams opened from now on: the data file of a second set stops
  // ten bytes into its second frame (its header is as long as the first's, give or take
  // the one character more of its name).
  fs.sizeLimit = header + 24 + 10;
  CKVMOVImagerFile second;
  ASSERT_TRUE(second.Create(&fs, L"/short2.kvmov", set.records, 0));
  ASSERT_TRUE(second.PutFrame(View(pixels), 0, set.records));
  EXPECT_FALSE(second.PutFrame(View(pixels), 0, set.records));
  EXPECT_EQ(second.frameCount(0), 1u);
  second.Close();
  file.Close();
}

// A recording right under the root finds its side files there, as one in a folder does,
// not in the working folder.
TEST(KVMOVWrite, ARecordingUnderTheRootFindsItsSideFilesThere) {
  for (const std::wstring folder : {L"/d/", L"/"}) {
    SCOPED_TRACE(tqa::toutf8(folder));
    tqatest::MemFileSystem fs;
    SSet set(1, false);
    auto correction = set.records.GetObjectOfType<reduce::CCorrectionReduceObject>(0, true);
    correction->Create(kW, kH, 0, reduce::CCorrectionReduceObject::kGains);
    std::fill(correction->gains, correction->gains + kW * kH, 1.5f);
    correction->valid = true;
    {
      CKVMOVImagerFile file;
      ASSERT_TRUE(file.Create(&fs, folder + L"r.kvmov", set.records, 0));
      set.Frame(0, 0);
      std::vector<uint16_t> pixels = Pixels(0);
      ASSERT_TRUE(file.PutFrame(View(pixels), 0, set.records));
      file.Close();
    }
    ASSERT_NE(fs.Get(folder + L"r.inc"), nullptr);
    fs.opened.clear();
    CKVMOVImagerFile back;
    ASSERT_TRUE(back.Open(&fs, folder + L"r.kvmov", 0));
    for (const std::wstring& path : fs.opened) EXPECT_EQ(path.rfind(folder, 0), 0u) << tqa::toutf8(path);
    CReduceObjectArray records;
    ASSERT_TRUE(back.GetReduceObjects(records));
    const auto gains = records.GetObjectOfType<reduce::CCorrectionReduceObject>(0, false);
    ASSERT_NE(gains, nullptr);
    ASSERT_NE(gains->gains, nullptr);
    EXPECT_EQ(gains->gains[kW * kH - 1], 1.5f);
  }
}

TEST(KVMOVWrite, UpdatesOfTheCorrectionAndFieldOfView) {
  tqatest::TempDir dir;
  SSet set(3);
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("u.kvmov")), set.records, 0));
  set.Frame(2, 0);
  std::vector<uint16_t> pixels = Pixels(0);
  ASSERT_TRUE(file.PutFrame(View(pixels), 2, set.records));

  EXPECT_TRUE(file.CanUpdateReduceObject(reduce::CFOVReduceObject::typeID));
  EXPECT_FALSE(file.CanUpdateReduceObject(reduce::CFrameInfoReduceObject::typeID));
  EXPECT_FALSE(file.CanUpdateReduceObject(reduce::CSourceInfoReduceObject::typeID));

  auto gains = std::make_shared<reduce::CCorrectionReduceObject>();
  gains->Create(kW, kH, 2, reduce::CCorrectionReduceObject::kGains);
  ASSERT_TRUE(file.UpdateReduceObject(gains));
  tqa::CSAFFile header;
  ASSERT_TRUE(header.Load(tqa::towide(dir.file("u-PS2.kvmov"))));
  EXPECT_EQ(header.GetTagValue("CGFile"), "u-PS2.kqg");
  EXPECT_TRUE(Exists(dir, "u-PS2.kqg"));
  const std::string once = tqatest::ReadText(dir.file("u-PS2.kvmov"));
  gains->gains[0] = 2.0f;
  ASSERT_TRUE(file.UpdateReduceObject(gains));
  EXPECT_EQ(tqatest::ReadText(dir.file("u-PS2.kvmov")), once) << "the header names the table already";

  auto none = std::make_shared<reduce::CCorrectionReduceObject>();
  none->Create(kW, kH, 1, reduce::CCorrectionReduceObject::kGains);
  EXPECT_FALSE(file.UpdateReduceObject(none)) << "preset 1 has no data file";
  auto fov = std::make_shared<reduce::CFOVReduceObject>();
  fov->valid = true;
  fov->iHFov = 24.5;
  fov->iVFov = 18.0;
  ASSERT_TRUE(file.UpdateReduceObject(fov));
  EXPECT_EQ(file.GetTagValue("IHFOV", -1), "24.5000");
  tqa::CSAFFile include;
  ASSERT_TRUE(include.Load(tqa::towide(dir.file("u.inc"))));
  EXPECT_EQ(include.GetTagValue("IVFOV"), "18.0000");
  fov->valid = false;
  ASSERT_TRUE(file.UpdateReduceObject(fov));
  EXPECT_EQ(file.GetTagValue("IHFOV", -1), "");
  EXPECT_FALSE(file.RemoveReduceObject(0, reduce::CCorrectionReduceObject::typeID, 8));
  EXPECT_FALSE(file.RemoveReduceObject(0, reduce::CCorrectionReduceObject::typeID, 1)) << "preset 1 has no data file";
  // -1 takes every preset's tables; a preset whose header names none is removed already.
  ASSERT_TRUE(file.RemoveReduceObject(0, reduce::CCorrectionReduceObject::typeID, -1));
  ASSERT_TRUE(header.Load(tqa::towide(dir.file("u-PS2.kvmov"))));
  EXPECT_EQ(header.GetTagValue("CGFile"), std::nullopt);
  EXPECT_TRUE(file.RemoveReduceObject(0, reduce::CCorrectionReduceObject::typeID, 2));
  // The rewritten data file still takes frames, and Close still writes its final header.
  set.Frame(2, 1000);
  std::vector<uint16_t> second = Pixels(1);
  ASSERT_TRUE(file.PutFrame(View(second), 2, set.records));
  file.Close();
  EXPECT_EQ(PythonFrames(dir.file("u-PS2.kvmov")), Line(pixels) + Line(second));
  ASSERT_TRUE(header.Load(tqa::towide(dir.file("u-PS2.kvmov"))));
  EXPECT_EQ(header.GetTagValue("NumDPs"), "2");
}

// A set read while it is written maps its frames preset after preset in turn as far as
// each read asks, going on from there as frames come: the order depends on when frames
// were read, as it always has.
// The same with an object that read a set merged by its key column before: what it
// knew of that set's keys is gone with it.
void ReadWhileWritten(CKVMOVImagerFile& file, const std::string& path) {
  SSet set(2);
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(path), set.records, 0));
  uint32_t written = 0;
  const auto put = [&](uint8_t preset) {
    set.Frame(preset, int64_t{written} * 1000);
    std::vector<uint16_t> pixels = Pixels(written++);
    ASSERT_TRUE(file.PutFrame(View(pixels), preset, set.records));
  };
  const auto read = [&](uint32_t frame, uint32_t seed, uint8_t expectPreset) {
    std::vector<uint16_t> pixels(kW * kH);
    CReduceObjectArray records;
    uint8_t preset = 9;
    ASSERT_TRUE(file.GetFrame(View(pixels), frame, preset, records)) << frame;
    EXPECT_EQ(preset, expectPreset) << frame;
    EXPECT_EQ(pixels, Pixels(seed)) << frame;
  };
  put(0);
  put(0);
  put(1);
  read(0, 0, 0);
  EXPECT_EQ(file.superframeMap().GetCount(), 1u);
  put(1);
  put(0);
  // Preset 1's turn came after frame 0: its frames 0 and 1 (written third and fourth),
  // then preset 0's second and third.
  const std::pair<uint32_t, uint8_t> order[] = {{0, 0}, {2, 1}, {1, 0}, {3, 1}, {4, 0}};
  for (uint32_t k = 5; k-- > 0;) read(k, order[k].first, order[k].second);
  EXPECT_EQ(file.superframeMap().GetCount(), 5u);
  CReduceObjectArray records;
  std::vector<uint16_t> pixels(kW * kH);
  uint8_t preset = 0;
  EXPECT_FALSE(file.GetFrame(View(pixels), 5, preset, records));
  file.Close();
}

TEST(KVMOVWrite, FramesReadWhileTheSetIsWrittenTakeTheirTurnsAsTheyCome) {
  tqatest::TempDir dir;
  {
    CKVMOVImagerFile file;
    ReadWhileWritten(file, dir.file("w.kvmov"));
  }
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file("w-PS1.kvmov")), tqa::file::kFlagWholeFileSet));
  ASSERT_GE(file.keyColumn(0), 0) << "a set the writer made is merged by its frame numbers";
  std::vector<uint16_t> pixels(kW * kH);
  CReduceObjectArray records;
  uint8_t preset = 0;
  ASSERT_TRUE(file.GetFrame(View(pixels), 4, preset, records));
  file.Close();
  ReadWhileWritten(file, dir.file("again.kvmov"));
}

// An opened set of presets written in an irregular order reads every frame by its
// number, with its frame number in the point tables, before an update that rewrites a
// data file's header and after it, with the map made before the update or after it.
TEST(KVMOVWrite, AnOpenedSetReadsItsFramesByNumberAcrossAnUpdate) {
  tqatest::TempDir dir;
  SSet set(3);
  const uint8_t presets[] = {0, 2, 2, 0, 1, 2, 0, 0, 2, 1, 1, 2, 0};
  {
    CKVMOVImagerFile file;
    ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("o.kvmov")), set.records, 0));
    for (uint32_t n = 0; n < std::size(presets); ++n) {
      set.Frame(presets[n], int64_t{n} * 1000);
      std::vector<uint16_t> pixels = Pixels(n);
      ASSERT_TRUE(file.PutFrame(View(pixels), presets[n], set.records));
    }
    ASSERT_TRUE(file.Finish());
  }
  const auto open = [&](CKVMOVImagerFile& file, const char* member) {
    ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file(member)), tqa::file::kFlagWholeFileSet));
    ASSERT_EQ(file.numFrames(), std::size(presets));
  };
  const auto readAll = [&](CKVMOVImagerFile& file, const char* when) {
    const uint32_t number = file.GetPODColumn("DptNum", -1);
    for (uint32_t n = 0; n < std::size(presets); ++n) {
      std::vector<uint16_t> pixels(kW * kH);
      CReduceObjectArray records;
      uint8_t preset = 9;
      ASSERT_TRUE(file.GetFrame(View(pixels), n, preset, records)) << when << n;
      EXPECT_EQ(preset, presets[n]) << when << n;
      EXPECT_EQ(pixels, Pixels(n)) << when << n;
      EXPECT_STREQ(file.GetPODValue(number, n, -1), std::to_string(n).c_str()) << when << n;
    }
  };
  CKVMOVImagerFile before;
  open(before, "o-PS0.kvmov");
  readAll(before, "before the update, frame ");
  before.Close();
  CKVMOVImagerFile file;
  open(file, "o-PS1.kvmov");
  EXPECT_EQ(file.GetPreset(4), 1);
  EXPECT_EQ(file.superframeMap().GetCount(), 5u);
  auto gains = std::make_shared<reduce::CCorrectionReduceObject>();
  gains->Create(kW, kH, 2, reduce::CCorrectionReduceObject::kGains);
  ASSERT_TRUE(file.UpdateReduceObject(gains));
  readAll(file, "after the update, frame ");
  CKVMOVImagerFile after;
  open(after, "o-PS2.kvmov");
  readAll(after, "opened after the update, frame ");
}

// A set of one preset and its frame 0 written at path.
bool WriteOneFrame(const std::string& path, SSet& set) {
  CKVMOVImagerFile file;
  if (!file.Create(tqa::fileSystem(), tqa::towide(path), set.records, 0)) return false;
  set.Frame(0, 0);
  std::vector<uint16_t> pixels = Pixels(0);
  return file.PutFrame(View(pixels), 0, set.records);
}

// Gain tables of preset 0, every pixel at gain.
std::shared_ptr<reduce::CCorrectionReduceObject> GainTables(float gain) {
  auto gains = std::make_shared<reduce::CCorrectionReduceObject>();
  gains->Create(kW, kH, 0, reduce::CCorrectionReduceObject::kGains);
  for (uint32_t i = 0; i < kW * kH; ++i) gains->gains[i] = gain;
  return gains;
}

TEST(KVMOVWrite, AnOpenedSetWritesNoTableOutsideItsFolder) {
  tqatest::TempDir dir;
  tqa::fileSystem()->MakeDir(tqa::towide(dir.file("rec")), false);
  SSet set(1, false);
  ASSERT_TRUE(WriteOneFrame(dir.file("rec/o.kvmov"), set));
  // A header that names a table beside the recording's folder.
  tqa::CSAFFile header;
  ASSERT_TRUE(header.Load(tqa::towide(dir.file("rec/o.kvmov"))));
  header.SetTagValue("CGFile", "../outside.kqg");
  ASSERT_TRUE(header.Save());
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file("rec/o.kvmov")), 0));
  file.UpdateReduceObject(GainTables(1.0f));
  file.Close();
  EXPECT_FALSE(Exists(dir, "outside.kqg"));
}

// A table the header names in a folder below the recording's: the journal of the change,
// in the recording's folder, keeps the table's former content there while the table is
// replaced in its own folder; the change lands, reads back, and leaves no journal.
TEST(KVMOVWrite, ATableInAFolderBelowTheRecordingIsChanged) {
  tqatest::TempDir dir;
  SSet set(1, false);
  auto correction = set.records.GetObjectOfType<reduce::CCorrectionReduceObject>(0, true);
  correction->Create(kW, kH, 0, reduce::CCorrectionReduceObject::kGains);
  correction->valid = true;
  ASSERT_TRUE(WriteOneFrame(dir.file("o.kvmov"), set));
  tqa::CSAFFile header;
  ASSERT_TRUE(header.Load(tqa::towide(dir.file("o.kvmov"))));
  const std::optional<std::string> table = header.GetTagValue("CGFile");
  ASSERT_TRUE(table.has_value());
  ASSERT_TRUE(Exists(dir, *table));
  ASSERT_EQ(::mkdir(dir.file("tables").c_str(), 0755), 0);
  ASSERT_EQ(std::rename(dir.file(*table).c_str(), dir.file("tables/" + *table).c_str()), 0);
  header.SetTagValue("CGFile", "tables/" + *table);
  ASSERT_TRUE(header.Save());
  const std::string before = tqatest::ReadText(dir.file("tables/" + *table));
  {
    CKVMOVImagerFile file;
    ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file("o.kvmov")), 0));
    tqatest::LogCapture log;
    EXPECT_TRUE(file.UpdateReduceObject(GainTables(2.5f))) << log.Take();
  }
  EXPECT_NE(tqatest::ReadText(dir.file("tables/" + *table)), before);
  for (const std::string& name : tqatest::FolderNames(dir.path())) EXPECT_NE(name[0], '.') << name << " is left";
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file("o.kvmov")), 0));
  CReduceObjectArray records;
  ASSERT_TRUE(file.GetReduceObjects(records));
  const auto gains = records.GetObjectOfType<reduce::CCorrectionReduceObject>(0, false);
  ASSERT_NE(gains, nullptr);
  ASSERT_NE(gains->gains, nullptr);
  EXPECT_EQ(gains->gains[0], 2.5f);
}

// A calibration document of coefficients alone (no points, as a host that knows its
// camera's curve gives it) reads back from the set with those coefficients, whether it
// came with Create or later through UpdateReduceObject.
TEST(KVMOVWrite, ACalibrationOfCoefficientsAloneReadsBack) {
  const double radiance[2] = {-7.2e-4, 6.44e-7};
  const auto document = [&] {
    auto rcal = std::make_shared<reduce::CRCalReduceObject>();
    rcal->valid = true;
    rcal->calFile.SetSpectralResponseTophat(8, 14, 0.05);
    rcal->calFile.SetOverrideBandpass(8, 14, true);
    rcal->calFile.AddPage();
    rcal->calFile.SetOverrideCoefficients(0, 1, radiance, true);
    return rcal;
  };
  for (const bool atCreate : {true, false}) {
    SCOPED_TRACE(atCreate ? "given to Create" : "given to UpdateReduceObject");
    tqatest::TempDir dir;
    SSet set(1, false);
    if (atCreate) set.records.push_back(document());
    {
      CKVMOVImagerFile file;
      ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("c.kvmov")), set.records, 0));
      set.Frame(0, 0);
      std::vector<uint16_t> pixels = Pixels(1);
      ASSERT_TRUE(file.PutFrame(View(pixels), 0, set.records));
      ASSERT_TRUE(file.Finish());
      file.Close();
    }
    if (!atCreate) {
      CKVMOVImagerFile file;
      ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file("c.kvmov")), 0));
      ASSERT_TRUE(file.UpdateReduceObject(document()));
    }
    EXPECT_TRUE(Exists(dir, "c.cal"));
    tqa::file::CImagerFile file;
    ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file("c.kvmov")), 0));
    EXPECT_TRUE(file.HasUnit(tqa::EUnit::RadianceUser));
  }
}

// The object parameters a set is made with: the emissivity and the distance come back
// from its keys, the estimated transmission from each frame's point-table factor (a
// frame's own estimate for that frame), as the reader gives them to a host; what KVMOV
// has no place for, and a value no key or factor gives back, is named in one line and
// reads back as the reader's default.
TEST(KVMOVWrite, ObjectParametersComeBackOrAreNamed) {
  using Parameters = reduce::CObjectParametersReduceObject;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct SCase {
    const char* what;
    std::function<void(Parameters&)> given;
    float frameOwn;     // frame 1's own estimated transmission, 0 for none
    const char* named;  // the parameters the line names; empty for no line
    float emissivity, distance, transmission0, transmission1;
  };
  const SCase cases[] = {
      {"emissivity, distance and transmission",
       [](Parameters& p) { p.emissivity = 0.95f, p.distance = 3.5f, p.estAtmosphericTransmission = 0.9f; }, 0, "",
       0.95f, 3.5f, 0.9f, 0.9f},
      {"no transmission given", [](Parameters& p) { p.emissivity = 0.5f; }, 0, "", 0.5f, 2.0f, 0.0f, 0.0f},
      {"a frame's own transmission",
       [](Parameters& p) { p.estAtmosphericTransmission = 0.9f; }, 0.8f, "", 1.0f, 2.0f, 0.9f, 0.8f},
      {"a transmission too small for a float's factor", [](Parameters& p) { p.estAtmosphericTransmission = 3e-39f; },
       0, "", 1.0f, 2.0f, 3e-39f, 3e-39f},
      {"an infinite transmission",
       [](Parameters& p) { p.estAtmosphericTransmission = std::numeric_limits<float>::infinity(); }, 0,
       "estimated atmospheric transmission", 1.0f, 2.0f, 0.0f, 0.0f},
      {"parameters KVMOV has no place for",
       [](Parameters& p) {
         p.emissivity = 0.9f, p.estAtmosphericTransmission = 0.75f, p.reflectedTemp = 301.25f;
         p.atmosphereTemp = 288.5f, p.extOpticsTemp = 296.0f, p.extOpticsTransmission = 0.85f;
         p.relativeHumidity = 0.55f;
       },
       0,
       "reflected temperature, atmosphere temperature, external-optics temperature, external-optics transmission, "
       "relative humidity",
       0.9f, 2.0f, 0.75f, 0.75f},
      {"values that are no number",
       [nan](Parameters& p) { p.emissivity = nan, p.distance = 4.0f, p.estAtmosphericTransmission = nan; }, 0,
       "emissivity, estimated atmospheric transmission", 1.0f, 4.0f, 0.0f, 0.0f},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::TempDir dir;
    SSet set(1, false);
    const auto parameters = set.records.GetObjectParameters(true);
    parameters->valid = true;
    c.given(*parameters);
    tqatest::LogCapture log;
    {
      CKVMOVImagerFile file;
      ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("p.kvmov")), set.records, 0));
      for (uint32_t n = 0; n < 2; ++n) {
        set.Frame(0, int64_t{n} * 40000);
        CReduceObjectArray frame;
        set.records.Duplicate(frame);
        if (n == 1 && c.frameOwn != 0) frame.GetObjectParameters(false)->estAtmosphericTransmission = c.frameOwn;
        std::vector<uint16_t> pixels = Pixels(n);
        ASSERT_TRUE(file.PutFrame(View(pixels), 0, frame));
      }
      ASSERT_TRUE(file.Finish());
    }
    const std::string lines = log.Take();
    if (*c.named == 0) {
      EXPECT_EQ(lines, "");
    } else {
      EXPECT_NE(lines.find("Warning: the set \"" + dir.file("p.kvmov") + "\" does not keep the object parameters' " +
                           c.named + ": "),
                std::string::npos)
          << lines;
    }
    // As a host converts each frame with them.
    tqa::file::CImagerFile host;
    ASSERT_TRUE(host.Open(tqa::fileSystem(), tqa::towide(dir.file("p.kvmov")), 0));
    for (uint32_t n = 0; n < 2; ++n) {
      ASSERT_TRUE(host.GetFrame(n, false));
      const auto back = host.objectParameters(false);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->emissivity, c.emissivity) << n;
      EXPECT_EQ(back->distance, c.distance) << n;
      EXPECT_EQ(back->estAtmosphericTransmission, n == 0 ? c.transmission0 : c.transmission1) << n;
      EXPECT_EQ(back->reflectedTemp, Parameters().reflectedTemp) << n;
    }
  }
}

}  // namespace
