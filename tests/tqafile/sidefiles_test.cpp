// A recording's side files cut short: a KVMOV set's include file, point tables,
// calibration document, correction tables and workspace of every kind of set the writer
// makes, each cut in turn at every length beside the whole others, the copies of two sets
// and of a ZRK recording (its include file and workspace) as the kit wrote them. Each cut opens with the whole set's frames, reads only values the
// whole set gives (in every unit it offers, frame by frame), and says in one line naming
// the file what it does not offer; or it is refused with that line.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bytes.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "smallframes.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/normfile.h"
#include "tqa/podfile.h"
#include "tqa/rcalfile.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/typedbuffer.h"
#include "tqafile/imagerfileobject.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/workspace.h"

using tqa::EUnit;
using tqa::reduce::CReduceObjectArray;
using tqatest::Bytes;
using namespace tqatest::small;

namespace {

using Files = std::map<std::string, Bytes>;

// What a set gives a host: its frames, the units it offers, and in each unit every
// frame's values and status bits (without the correction tables, which are checked on
// their own), and the frames corrected in counts.
struct SRead {
  bool opened = false;
  uint32_t frames = 0;
  std::vector<EUnit> units;
  std::map<EUnit, std::vector<std::vector<double>>> values;
  std::map<EUnit, std::vector<std::vector<uint8_t>>> status;
  bool corrected = false;
  std::vector<std::vector<double>> adjusted;
  // The records a host sees beside the frames: the field of view, the object parameters
  // and the workspace text, as text; empty where the recording gives none.
  std::string fov, emissivity, distance, transmission, workspace;
  // Whether the frames come with their subframe masks, and each frame's map.
  bool abated = false;
  std::vector<std::vector<double>> masks;
  // The lines of the open, and those of the reads after it.
  std::string said;
  std::string reads;
};

// The values, a value that is no number as one that reads alike wherever it comes from.
std::vector<double> Values(const std::shared_ptr<tqa::ITypedBuffer>& buffer) {
  std::vector<double> v;
  if (buffer == nullptr) return v;
  for (uint32_t i = 0; i < buffer->size(); ++i) {
    const double x = buffer->getAt(i);
    v.push_back(std::isnan(x) ? -1e300 : x);
  }
  return v;
}

std::vector<uint8_t> Status(const std::shared_ptr<tqa::ITypedBuffer>& buffer) {
  if (buffer == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(buffer->data());
  return std::vector<uint8_t>(bytes, bytes + buffer->sizeInBytes());
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

SRead Read(const Files& files, const std::string& opened, const std::string& cutName = "", size_t cut = 0) {
  tqatest::MemFileSystem fs;
  for (const auto& [name, bytes] : files) fs.Put(tqa::towide("/set/" + name), bytes);
  if (!cutName.empty()) {
    const Bytes& whole = files.at(cutName);
    fs.Put(tqa::towide("/set/" + cutName), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  SRead r;
  std::unique_ptr<tqa::CLogCapture> log = std::make_unique<tqa::CLogCapture>();
  {
    tqa::file::CImagerFile file;
    r.opened = file.Open(&fs, tqa::towide("/set/" + opened), tqa::file::kFlagWholeFileSet);
    r.said = Joined(log->Take());
    if (r.opened) {
      r.frames = file.numFrames();
      r.corrected = file.hasNUC();
      CReduceObjectArray& records = file.reduceObjects();
      if (const auto fov = records.GetFOV(false); fov != nullptr && fov->valid)
        r.fov = fmt::format("{} x {}", fov->iHFov, fov->iVFov);
      // Each parameter as given, none where it is the reader's default.
      tqa::reduce::CObjectParametersReduceObject defaults;
      defaults.Default();
      const auto given = [](float value, float fallback) { return value == fallback ? std::string() : fmt::format("{}", value); };
      if (const auto p = records.GetObjectParameters(false); p != nullptr && p->valid) {
        r.emissivity = given(p->emissivity, defaults.emissivity);
        r.distance = given(p->distance, defaults.distance);
        r.transmission = given(p->estAtmosphericTransmission, defaults.estAtmosphericTransmission);
      }
      if (const auto w = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, false); w != nullptr && w->valid)
        r.workspace = w->workspaceText;
      r.abated = file.isAbated();
      for (uint32_t n = 0; n < r.frames; ++n) {
        if (!file.GetFrame(n, false)) break;
        r.adjusted.push_back(Values(file.adjusted()));
        if (r.abated) r.masks.push_back(Values(file.subframeMap()));
      }
      EXPECT_TRUE(file.EnableNUC(false, false) || !r.corrected);
      for (uint32_t u = 0; u < file.numSupportedUnits(); ++u) r.units.push_back(file.supportedUnit(u));
      for (const EUnit unit : r.units) {
        r.values[unit];
        r.status[unit];
        if (!file.SetUnit(unit, tqa::ETempType::Celsius)) continue;
        for (uint32_t n = 0; n < r.frames; ++n) {
          if (!file.GetFrame(n, false)) break;
          r.values[unit].push_back(Values(file.final()));
          r.status[unit].push_back(Status(file.status()));
        }
      }
      file.Close();
    }
    r.reads = Joined(log->Take());
  }
  return r;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

bool IsDataFile(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos &&
         (name.substr(dot) == ".kvmov" || name.substr(dot) == ".qvmov" || name.substr(dot) == ".zrk");
}

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Whether the side file's own reader takes the bytes as a whole file of its kind: true
// where it cannot tell. A cut it refuses is refused by the set (checked at a sample), so
// that the set is opened at every cut that could pass and at a sample of the others.
bool ReaderTakes(const std::string& name, const Bytes& bytes, uint32_t w, uint32_t h) {
  tqa::CLogCapture quiet;
  tqatest::MemFileSystem fs;
  const std::wstring path = tqa::towide("/" + name);
  fs.Put(path, bytes);
  const std::string extension = Extension(name);
  if (extension == ".inc") {
    tqa::CSAFFile header;
    return header.Load(&fs, path) && header.Ended();
  }
  if (extension == ".msk") {
    // A header, and the planes (a frame's bytes each) it counts.
    tqa::CSAFFile header;
    if (!header.Load(&fs, path)) return false;
    const uint64_t planes = std::stoull(header.GetTagValue("NumDPs").value_or("0"));
    return bytes.size() >= header.GetDataPosition() + planes * w * h;
  }
  if (extension == ".pod") {
    tqa::CPODFile table;
    return table.Load(&fs, path, true) && table.cutShort().empty();
  }
  if (extension == ".cal") {
    tqa::CRCalFile document;
    return document.Load(&fs, path, 0) && document.revision == tqa::CRCalFile::kWrittenRevision;
  }
  const auto wide = static_cast<uint16_t>(w), high = static_cast<uint16_t>(h);
  if (extension == ".kqg") {
    std::vector<float> gains(size_t{w} * h);
    return tqa::CNormFile::LoadGainTable(&fs, path, wide, high, gains.data());
  }
  if (extension == ".kqo") {
    std::vector<short> offsets(size_t{w} * h);
    return tqa::CNormFile::LoadOffsetTable(&fs, path, wide, high, offsets.data());
  }
  return true;
}

// Every cut of every side file of the set, checked against the whole set. named: the
// recording's headers name its side files, so that one removed is missing (ZRK's are found
// by their names beside it: without one it is a recording without it).
void CheckEveryCut(const Files& files, const std::string& opened, uint32_t w, uint32_t h, bool named = true) {
  constexpr size_t kSample = 31;
  const SRead whole = Read(files, opened);
  ASSERT_TRUE(whole.opened) << whole.said;
  ASSERT_GT(whole.frames, 0u);
  ASSERT_EQ(whole.said, "");
  size_t cuts = 0;
  for (const auto& [name, bytes] : files) {
    if (IsDataFile(name)) continue;
    SCOPED_TRACE(name);
    // Every length from none to the whole file, and the file removed: the one a removed
    // correction table leaves is corrected by the other tables, and says so.
    const size_t removed = bytes.size() + 1;
    const bool correction = Extension(name) == ".kqg" || Extension(name) == ".kqo" || Extension(name) == ".kbp";
    size_t refused = 0;
    for (size_t cut = 0; cut <= removed; ++cut) {
      SCOPED_TRACE(cut == removed ? std::string("removed") : std::to_string(cut));
      if (cut < bytes.size() &&
          !ReaderTakes(name, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)), w, h) &&
          refused++ % kSample != 0) {
        continue;
      }
      ++cuts;
      Files set = files;
      if (cut == removed) set.erase(name);
      const SRead got = cut == removed ? Read(set, opened) : Read(set, opened, name, cut);
      if (cut == bytes.size()) {
        EXPECT_EQ(got.said, "");
        EXPECT_EQ(got.units, whole.units);
      }
      if (!got.opened) {
        EXPECT_EQ(Lines(got.said), 1u) << "refused: " << got.said;
        EXPECT_NE(got.said.find(name), std::string::npos) << got.said;
        continue;
      }
      // The frames are the data file's: a side file takes none away.
      EXPECT_EQ(got.frames, whole.frames) << got.said;
      bool lost = got.corrected != whole.corrected || (cut == removed && correction) || got.abated != whole.abated;
      if (got.abated && whole.abated) {
        EXPECT_EQ(got.masks, whole.masks);
      }
      if (got.corrected && whole.corrected && !(cut == removed && correction)) {
        EXPECT_EQ(got.adjusted, whole.adjusted);
      }
      for (const EUnit unit : got.units) {
        SCOPED_TRACE(static_cast<int>(unit));
        ASSERT_NE(std::find(whole.units.begin(), whole.units.end(), unit), whole.units.end())
            << "a unit the whole set does not offer";
        const auto values = got.values.find(unit);
        ASSERT_NE(values, got.values.end());
        EXPECT_EQ(values->second, whole.values.at(unit)) << got.said;
        EXPECT_EQ(got.status.at(unit), whole.status.at(unit)) << got.said;
      }
      // A record is the whole set's or none (object parameters the reader's defaults), and
      // one that is gone is said. The workspace is the host's text, which the kit keeps as
      // it is given and reads as the file holds it: a cut of its own file is not judged.
      for (const auto& [mine, theirs] :
           {std::pair{&got.fov, &whole.fov}, std::pair{&got.emissivity, &whole.emissivity},
            std::pair{&got.distance, &whole.distance}, std::pair{&got.transmission, &whole.transmission},
            std::pair{&got.workspace, &whole.workspace}}) {
        if (mine == &got.workspace && Extension(name) == ".skvset") continue;
        EXPECT_TRUE(*mine == *theirs || mine->empty()) << *mine << " for " << *theirs << "\n" << got.said;
        lost = lost || *mine != *theirs;
      }
      lost = lost || got.units != whole.units;
      if (lost && (named || cut != removed)) {
        EXPECT_EQ(Lines(got.said), 1u) << "what the cut loses: " << got.said << " (abated " << got.abated << "/"
                                       << whole.abated << ", units " << got.units.size() << "/" << whole.units.size()
                                       << ", corrected " << got.corrected << "/" << whole.corrected << ")";
        EXPECT_NE(got.said.find(name), std::string::npos) << got.said;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(cuts, 0u);
}

// The small sets the writer makes: three frames of 4 x 3 counts each.
struct SKind {
  const char* what;
  std::function<void(CReduceObjectArray&)> describe;
  uint8_t (*preset)(uint32_t n);
  // The abated flavour: each frame with its subframe mask.
  bool abated = false;
};

void OnePreset(CReduceObjectArray& records) {
  auto source = records.GetSourceInfo(true);
  source->valid = true;
  source->imageWidth = kW;
  source->imageHeight = kH;
  source->dataType = tqa::EDataType::UInt16;
  source->presetSequencing = false;
  source->numPresets = 1;
  for (auto& preset : source->presets) preset.available = false;
  source->presets[0].available = true;
}

void UserCalibration(CReduceObjectArray& records) {
  OnePreset(records);
  auto rcal = records.GetObjectOfType<tqa::reduce::CRCalReduceObject>(-1, true);
  rcal->valid = true;
  auto page = rcal->calFile.AddPage();
  page->AddPoint(5.0, 0.98, 900, true);
  page->AddPoint(60, 0.98, 3000, true);
  auto parameters = records.GetObjectParameters(true);
  parameters->valid = true;
  parameters->emissivity = 0.95f;
  parameters->distance = 3.5f;
  auto workspace = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, true);
  workspace->valid = true;
  workspace->workspaceText = "<workspaceFileSettings note=\"cut\"/>";
}

void Corrected(CReduceObjectArray& records) {
  UserCalibration(records);
  auto correction = records.GetObjectOfType<tqa::reduce::CCorrectionReduceObject>(0, true);
  correction->Create(kW, kH, 1, tqa::reduce::CCorrectionReduceObject::kGains | tqa::reduce::CCorrectionReduceObject::kOffsets);
  correction->valid = true;
  for (uint32_t i = 0; i < kW * kH; ++i) {
    correction->gains[i] = 1.0f + 0.01f * static_cast<float>(i);
    correction->offsets[i] = 2.0f * static_cast<float>(i);
  }
}

void TolvaneFactory(CReduceObjectArray& records) {
  OnePreset(records);
  auto uv = records.GetObjectOfType<tqa::reduce::CTolvaneFactoryCalReduceObject>(-1, true);
  uv->valid = true;
  uv->TypeID = 2;
  uv->A = 0.00333f;
  uv->B = 1e-4f;
  uv->C = 0.0f;
  uv->D = 1.0f;
  uv->E = 1.0f;
  uv->F = 0.5f;
  uv->TMin = -20.0f;
  uv->TMax = 400.0f;
  auto parameters = records.GetObjectParameters(true);
  parameters->valid = true;
  parameters->emissivity = 0.93f;
  parameters->distance = 3.5f;
  parameters->estAtmosphericTransmission = 0.92f;
}

uint8_t PresetZero(uint32_t) { return 0; }
uint8_t Alternating(uint32_t n) { return static_cast<uint8_t>(n % 2); }

const SKind kKinds[] = {
    {"a user calibration with its workspace", UserCalibration, PresetZero},
    {"a user calibration and correction tables", Corrected, PresetZero},
    {"a factory calibration with a transmission column", TolvaneFactory, PresetZero},
    {"two presets of counts", [](CReduceObjectArray& r) { TwoPresetCounts(r); }, Alternating},
    {"an Ospren factory calibration", [](CReduceObjectArray& r) { OsprenRecording(r); }, PresetZero},
    {"an abated set of counts with its mask", OnePreset, PresetZero, true},
};

Files WriteSet(const SKind& kind, const std::string& folder) {
  CReduceObjectArray records;
  kind.describe(records);
  {
    tqa::file::CKVMOVImagerFile file;
    const std::string name = kind.abated ? "/rec.qvmov" : "/rec.kvmov";
    EXPECT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(folder + name), records, kind.abated ? 0x08 : 0));
    for (uint32_t n = 0; n < 3; ++n) {
      Frame v = Pixels(n);
      std::vector<uint8_t> mask(kW * kH);
      for (uint32_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>((i + n) % 4 == 0 ? 0 : 1);
      if (kind.abated) {
        EXPECT_TRUE(file.PutFrame(View(v), tqa::TypedImageView(mask.data(), tqa::EDataType::UInt8, kW, kH), records));
      } else {
        EXPECT_TRUE(file.PutFrame(View(v), kind.preset(n), records)) << n;
      }
    }
    EXPECT_TRUE(file.Finish());
    file.Close();
  }
  Files files;
  for (const std::string& name : tqatest::FolderNames(folder)) files[name] = tqatest::ReadFile(folder + "/" + name);
  return files;
}

Files ReadCopy(const std::string& folder) {
  Files files;
  const std::string path = std::string(TQA_TEST_DATA) + "/kvmov/" + folder;
  for (const std::string& name : tqatest::FolderNames(path)) files[name] = tqatest::ReadFile(path + "/" + name);
  return files;
}

}  // namespace

TEST(KVMOVSideFiles, EveryCutOfEverySideFileOfTheWritersSets) {
  for (const SKind& kind : kKinds) {
    SCOPED_TRACE(kind.what);
    tqatest::TempDir dir;
    const Files files = WriteSet(kind, dir.path());
    std::string opened = "rec-PS0.kvmov";
    for (const char* name : {"rec.kvmov", "rec.qvmov"})
      if (files.count(name) != 0) opened = name;
    CheckEveryCut(files, opened, kW, kH);
  }
}

TEST(ZRKSideFiles, EveryCutOfTheCopiesSideFiles) {
  const std::string path = std::string(TQA_TEST_DATA) + "/zrk/tolvane";
  Files files;
  for (const std::string& name : tqatest::FolderNames(path)) files[name] = tqatest::ReadFile(path + "/" + name);
  const SRead whole = Read(files, "src.zrk");
  EXPECT_EQ(whole.fov, "24 x 12");
  CheckEveryCut(files, "src.zrk", 32, 24, false);
}

TEST(KVMOVSideFiles, EveryCutOfTheCopiesSideFiles) {
  for (const auto& [folder, opened] : {std::pair<const char*, const char*>{"user", "src.kvmov"},
                                       std::pair<const char*, const char*>{"tolvane-usable", "x.kvmov"}}) {
    SCOPED_TRACE(folder);
    CheckEveryCut(ReadCopy(folder), opened, 32, 24);
  }
}

// The cases the copies were found to read wrongly, and a copy of the data file moved
// without its side files: each line names the file, says what is wrong with it and what
// the set is read without; the frames stay the five the data file holds, in counts.
TEST(KVMOVSideFiles, TheLinesSayWhatIsMissingAndWhatIsLost) {
  struct SCase {
    const char* what;
    const char* folder;
    const char* opened;
    std::vector<std::pair<std::string, size_t>> cuts;  // file, length (0: removed)
    std::vector<std::vector<std::string>> lines;       // what each line says
    bool temperatures;                                  // a temperature unit still offered
    std::vector<std::array<std::string, 3>> edits = {}; // file, text, the text it becomes
  };
  const std::string inc = "the set is read in counts only, without its calibration and keys";
  const std::string pod = "its frames are read in counts only, without their times and per-frame values";
  const SCase cases[] = {
      {"the data file alone", "user", "src.kvmov", {{"src.inc", 0}, {"src.pod", 0}, {"src.cal", 0}, {"src.skvset", 0}},
       {{"src.inc", "(the include file) is missing", inc}, {"src.pod", "(the point table) is missing", pod}},
       false},
      {"no calibration document", "user", "src.kvmov", {{"src.cal", 0}},
       {{"src.cal", "(the calibration document) is missing",
         "\"Radiance (User)\" and \"Temperature (User)\" are not offered"}},
       false},
      {"a calibration document of 5 bytes", "user", "src.kvmov", {{"src.cal", 5}},
       {{"src.cal", "cannot be read whole"}}, false},
      {"a calibration document of 500 bytes", "user", "src.kvmov", {{"src.cal", 500}},
       {{"src.cal", "cannot be read whole", "section"}}, false},
      {"an include file of 300 bytes", "user", "src.kvmov", {{"src.inc", 300}},
       {{"src.inc", "ends before its DATA line (cut short)", inc}}, false},
      {"a point table of 200 bytes", "user", "src.kvmov", {{"src.pod", 200}},
       {{"src.pod", "cannot be read", "column attributes", pod}}, false},
      {"an include file of 40 bytes", "tolvane-usable", "x.kvmov", {{"x.inc", 40}},
       {{"x.inc", "ends before its DATA line (cut short)", inc}}, false},
      {"a point table without its transmission column", "tolvane-usable", "x.kvmov", {{"x.pod", 110}},
       {{"x.pod", "its column attributes end before their line ends", pod}}, false},
      {"a point table cut in its last row", "tolvane-usable", "x.kvmov", {{"x.pod", 716}},
       {{"x.pod", "its last row ends without its line end", pod}}, false},
      {"a point table whose last row is gone", "tolvane-usable", "x.kvmov", {{"x.pod", 658}},
       {{"x.pod", "holds 4 of the 5 rows its header counts", pod}}, false},
      {"no gain table", "tolvane-usable", "x.kvmov", {{"x.kqg", 0}},
       {{"x.kqg", "(a correction table) is missing", "the frames are corrected without it"}}, true},
      {"a gain table cut short", "tolvane-usable", "x.kvmov", {{"x.kqg", 3000}},
       {{"x.kqg", "(a correction table) cannot be read whole", "the frames are read without their correction"}},
       true},
      {"a coefficient that is no number", "user", "src.kvmov", {},
       {{"src.inc", "\"TempCoeff3_0\" \"0x\"", "\"Temperature (User)\" are not offered"}}, false,
       {{"src.inc", "TempCoeff3_0 0\r", "TempCoeff3_0 0x\r"}}},
      {"a polynomial without a coefficient", "user", "src.kvmov", {},
       {{"src.inc", "lacks \"Coeff1_0\"", "\"Temperature (User)\" are not offered"}}, false,
       {{"src.inc", "Coeff1_0 6.44e-07\r\n", ""}}},
      {"a factory key that is no number", "tolvane-usable", "x.kvmov", {},
       {{"x.inc", "\"uvB_0\" \"9.9x\"", "its factory calibration is not offered"}}, false,
       {{"x.inc", "uvB_0 9.999999747378752e-05", "uvB_0 9.9x"}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    Files files = ReadCopy(c.folder);
    for (const auto& [name, from, to] : c.edits) {
      Bytes& bytes = files.at(name);
      std::string text(bytes.begin(), bytes.end());
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
      bytes.assign(text.begin(), text.end());
    }
    for (const auto& [name, length] : c.cuts) {
      ASSERT_EQ(files.count(name), 1u) << name;
      if (length == 0) {
        files.erase(name);
      } else {
        Bytes& bytes = files[name];
        ASSERT_LT(length, bytes.size());
        bytes.resize(length);
      }
    }
    const SRead got = Read(files, c.opened);
    ASSERT_TRUE(got.opened) << got.said;
    EXPECT_EQ(got.frames, 5u);
    ASSERT_FALSE(got.units.empty());
    EXPECT_EQ(got.units.front(), EUnit::Counts);
    const bool temperatures = std::any_of(got.units.begin(), got.units.end(), [](EUnit u) {
      return u == EUnit::TemperatureUser || u == EUnit::TemperatureFactory;
    });
    EXPECT_EQ(temperatures, c.temperatures);
    EXPECT_EQ(Lines(got.said), c.lines.size()) << got.said;
    size_t from = 0;
    for (const std::vector<std::string>& line : c.lines) {
      const size_t end = got.said.find('\n', from);
      ASSERT_NE(end, std::string::npos) << got.said;
      const std::string text = got.said.substr(from, end - from);
      for (const std::string& part : line) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
      from = end + 1;
    }
    EXPECT_EQ(got.said.find("another process"), std::string::npos) << got.said;
    EXPECT_EQ(got.said.find("no SAF header"), std::string::npos) << got.said;
  }
}
