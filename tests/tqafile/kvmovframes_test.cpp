// The format "KVMOV", reading: frames of every stored type in both byte orders equal
// numpy's reading of the files an independent writer made (tests/peers/kvmov_frames.py);
// the superframe map agrees with an independent merge of random point tables, short and
// long (keys read in blocks), and follows key cells changed before it reaches them; per-frame
// records, masks, preset queries, file sets and names behave as the family says.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "peer_frames.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/iofaults.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"

using tqa::EDataType;
using tqa::file::CKVMOVImagerFile;
using tqa::file::kFlagWholeFileSet;

namespace {

// The fixtures, written once per program by the independent writer.
struct SFixtures {
  const tqatest::TempDir& dir;
  std::wstring path(const std::string& name) const { return tqa::towide(dir.file(name)); }
  std::string bytes(const std::string& name) const { return tqatest::ReadText(dir.file(name)); }
};

SFixtures Fixtures() { return {tqatest::PeerFrames::Get("kvmov_frames.py").dir()}; }

bool OpenFixture(CKVMOVImagerFile& file, const std::string& name, uint32_t flags = 0) {
  return file.Open(tqa::fileSystem(), Fixtures().path(name), flags);
}

// A frame buffer of the stream's size and type.
struct SFrame {
  std::vector<uint8_t> bytes;
  tqa::TypedImageView view;
  explicit SFrame(CKVMOVImagerFile& file, uint8_t fill = 0xEE) {
    const size_t size = file.width() * file.height() * static_cast<size_t>(tqa::DataTypeWidth(file.dataType()));
    bytes.assign(size, fill);
    view = tqa::TypedImageView(bytes.data(), file.dataType(), file.width(), file.height());
  }
};

std::vector<std::pair<int, uint32_t>> Map(CKVMOVImagerFile& file) {
  std::vector<std::pair<int, uint32_t>> entries;
  for (uint32_t k = 0; k < file.superframeMap().GetCount(); ++k) {
    entries.emplace_back(file.superframeMap()[k].preset, file.superframeMap()[k].index);
  }
  return entries;
}

TEST(KVMOVFrames, EveryTypeInBothOrdersAsNumpyReadsIt) {
  for (const char* type : {"Int8", "SInt8", "Int16", "UInt16", "Int32", "UInt32", "Int64", "Flt32", "Flt64", "RGB24",
                           "RGB48"}) {
    for (const char* order : {"LH", "HL"}) {
      const std::string name = std::string("frm_") + type + "_" + order + ".kvmov";
      CKVMOVImagerFile file;
      ASSERT_TRUE(OpenFixture(file, name)) << name;
      ASSERT_EQ(file.numFrames(), 4u) << name;
      const std::string expect = Fixtures().bytes(name + ".expect");
      std::string frames;
      tqa::reduce::CReduceObjectArray records;
      for (uint32_t n = 0; n < 4; ++n) {
        SFrame frame(file);
        uint8_t preset = 9;
        ASSERT_TRUE(file.GetFrame(frame.view, n, preset, records)) << name << n;
        EXPECT_EQ(preset, 0);
        frames.append(frame.bytes.begin(), frame.bytes.end());
      }
      EXPECT_EQ(frames, expect) << name;
    }
  }
}

TEST(KVMOVFrames, ViewsPresetsAndEnds) {
  CKVMOVImagerFile file;
  ASSERT_TRUE(OpenFixture(file, "ent-PS0.kvmov", kFlagWholeFileSet));
  ASSERT_EQ(file.numFrames(), 8u);
  tqa::reduce::CReduceObjectArray records;
  // Frame 7 is entry (1, 5): the sixth frame of preset 1's file.
  SFrame frame(file);
  uint8_t preset = 0;
  ASSERT_TRUE(file.GetFrame(frame.view, 7, preset, records));
  EXPECT_EQ(preset, 1);
  EXPECT_EQ(frame.bytes, std::vector<uint8_t>(4, 16 + 5));
  EXPECT_EQ(file.GetPreset(1), 0);
  EXPECT_EQ(file.GetPreset(2), 1);
  EXPECT_EQ(file.GetPreset(8), -1);
  SFrame untouched(file);
  EXPECT_FALSE(file.GetFrame(untouched.view, 8, preset, records));
  EXPECT_EQ(untouched.bytes, std::vector<uint8_t>(4, 0xEE));

  // Views that are not the stream's: wrong type, width, or rows with a gap.
  std::vector<uint8_t> big(64, 0xEE);
  const tqa::TypedImageView wrong[] = {
      tqa::TypedImageView(big.data(), EDataType::Int8, 2, 2), tqa::TypedImageView(big.data(), EDataType::UInt8, 4, 1),
      tqa::TypedImageView(big.data(), EDataType::UInt8, 2, 2, 3), tqa::TypedImageView(nullptr, EDataType::UInt8, 2, 2)};
  for (const tqa::TypedImageView& view : wrong) EXPECT_FALSE(file.GetFrame(view, 0, preset, records));
  EXPECT_EQ(big, std::vector<uint8_t>(64, 0xEE));

  bool presets[10];
  std::fill(std::begin(presets), std::end(presets), true);
  EXPECT_FALSE(file.GetAvailablePresets(tqa::Span<bool>(presets, 3)));
  EXPECT_TRUE(presets[0] && presets[2]);
  ASSERT_TRUE(file.GetAvailablePresets(tqa::Span<bool>(presets, 10)));
  EXPECT_EQ(std::vector<bool>(presets, presets + 10),
            std::vector<bool>({true, true, false, false, false, false, false, false, false, false}));
  std::fill(std::begin(presets), std::end(presets), true);
  EXPECT_FALSE(file.GetAbatedPresets(tqa::Span<bool>(presets, 10)));  // no mask
  EXPECT_EQ(std::count(presets, presets + 10, true), 0);
  EXPECT_FALSE(file.GetAbatedPresets(tqa::Span<bool>(presets, 2)));

  // Opened again on another set, the object maps that set's frames, not the old map.
  ASSERT_TRUE(OpenFixture(file, "tt-PS0.kvmov", kFlagWholeFileSet));
  EXPECT_EQ(file.superframeMap().GetCount(), 0u);
  EXPECT_EQ(file.GetPreset(1), 2);
}

TEST(KVMOVFrames, SuperframeMapCases) {
  const struct {
    const char* name;
    uint32_t ask;
    bool result;
    std::vector<std::pair<int, uint32_t>> map;
  } cases[] = {
      // Turn-taking without key columns: 3 and 1 frames.
      {"tt-PS0.kvmov", 10, true, {{0, 0}, {2, 0}, {0, 1}, {0, 2}}},
      // Merged by DptNum 0, 1 and 2 to 7.
      {"ent-PS0.kvmov", 20, false, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}},
      // A point table of 5 rows over a data file of 2 frames: the preset stops at 2.
      {"long.kvmov", 4, false, {{0, 0}, {0, 1}}},
  };
  for (const auto& c : cases) {
    CKVMOVImagerFile file;
    ASSERT_TRUE(OpenFixture(file, c.name, kFlagWholeFileSet)) << c.name;
    EXPECT_EQ(file.UpdateSFMap(c.ask), c.result) << c.name;
    EXPECT_EQ(Map(file), c.map) << c.name;
    tqa::reduce::CReduceObjectArray records;
    SFrame frame(file);
    uint8_t preset = 0;
    EXPECT_FALSE(file.GetFrame(frame.view, static_cast<uint32_t>(c.map.size()), preset, records)) << c.name;
  }
}

TEST(KVMOVFrames, SuperframeMapAgreesWithAnIndependentMerge) {
  std::istringstream lines(Fixtures().bytes("merge.txt"));
  int trials = 0;
  for (std::string line; std::getline(lines, line); ++trials) {
    std::istringstream fields(line);
    std::string name;
    size_t count = 0;
    fields >> name >> count;
    std::vector<std::pair<int, uint32_t>> expect;
    for (std::string entry; fields >> entry;) {
      const size_t comma = entry.find(',');
      expect.emplace_back(std::stoi(entry.substr(0, comma)), std::stoul(entry.substr(comma + 1)));
    }
    ASSERT_EQ(expect.size(), count) << line;
    CKVMOVImagerFile file;
    ASSERT_TRUE(OpenFixture(file, name, kFlagWholeFileSet)) << name;
    EXPECT_FALSE(file.UpdateSFMap(100)) << name;
    EXPECT_EQ(Map(file), expect) << name << (file.timeKeyed() ? " (time keyed)" : "");
    // Each mapped frame is the one the entry names.
    tqa::reduce::CReduceObjectArray records;
    for (uint32_t k = 0; k < expect.size(); ++k) {
      SFrame frame(file);
      uint8_t preset = 0;
      ASSERT_TRUE(file.GetFrame(frame.view, k, preset, records)) << name << k;
      EXPECT_EQ(frame.bytes[0], (expect[k].first % 16) * 16 + expect[k].second) << name << k;
    }
  }
  EXPECT_EQ(trials, 24);
}

// An expected map line: "name count p,i p,i ...".
struct SMapLine {
  std::string name;
  std::vector<std::pair<int, uint32_t>> map;
};

std::vector<SMapLine> MapLines(const std::string& file) {
  std::vector<SMapLine> lines;
  std::istringstream text(Fixtures().bytes(file));
  for (std::string line; std::getline(text, line);) {
    std::istringstream fields(line);
    SMapLine entry;
    size_t count = 0;
    fields >> entry.name >> count;
    for (std::string item; fields >> item;) {
      const size_t comma = item.find(',');
      entry.map.emplace_back(std::stoi(item.substr(0, comma)), std::stoul(item.substr(comma + 1)));
    }
    EXPECT_EQ(entry.map.size(), count) << entry.name;
    lines.push_back(std::move(entry));
  }
  return lines;
}

// Sets of thousands of frames a preset, their key cells read a block of rows at a time:
// keys out of order, repeated, in hex, quoted, damaged or missing, behind a quoted column
// holding delimiters, tables longer and shorter than their data files, keyed by number
// and by time. The map grows only as far as asked, whichever frame comes first.
TEST(KVMOVFrames, LongSetsMergeAsAnIndependentMergeDoes) {
  const std::vector<SMapLine> lines = MapLines("mergelong.txt");
  ASSERT_EQ(lines.size(), 3u);
  for (const SMapLine& line : lines) {
    const auto count = static_cast<uint32_t>(line.map.size());
    const auto expectFrame = [&](CKVMOVImagerFile& file, uint32_t k) {
      tqa::reduce::CReduceObjectArray records;
      SFrame frame(file);
      uint8_t preset = 9;
      ASSERT_TRUE(file.GetFrame(frame.view, k, preset, records)) << line.name << " " << k;
      const uint32_t index = frame.bytes[0] | frame.bytes[1] << 8 | frame.bytes[2] << 16;
      EXPECT_EQ(std::make_pair(static_cast<int>(frame.bytes[3]), index), line.map[k]) << line.name << " " << k;
      EXPECT_EQ(preset, frame.bytes[3]) << line.name << " " << k;
    };
    {
      // The last frame first: the map then holds every frame.
      CKVMOVImagerFile file;
      ASSERT_TRUE(OpenFixture(file, line.name, kFlagWholeFileSet)) << line.name;
      ASSERT_EQ(file.numFrames() >= count, true) << line.name;
      expectFrame(file, count - 1);
      EXPECT_EQ(file.superframeMap().GetCount(), count) << line.name;
      EXPECT_FALSE(file.UpdateSFMap(count)) << line.name;
      EXPECT_EQ(Map(file), line.map) << line.name << (file.timeKeyed() ? " (time keyed)" : "");
    }
    CKVMOVImagerFile file;
    ASSERT_TRUE(OpenFixture(file, line.name, kFlagWholeFileSet)) << line.name;
    // Half first, then frames forwards and backwards across it.
    const uint32_t half = count / 2;
    EXPECT_TRUE(file.UpdateSFMap(half)) << line.name;
    EXPECT_EQ(file.superframeMap().GetCount(), half + 1) << line.name;
    for (uint32_t k = 0; k < count; k += 97) expectFrame(file, k);
    for (uint32_t k = count; k-- > 0;) {
      if (k % 89 == 0) expectFrame(file, k);
    }
    EXPECT_LT(file.superframeMap().GetCount(), count) << line.name;
    EXPECT_FALSE(file.UpdateSFMap(count)) << line.name;
    EXPECT_EQ(Map(file), line.map) << line.name;
  }
}

// A map whose scratch file fills ends at the last block it could keep: every frame it
// holds reads right, none past it is read from entries the file lost, and it grows no
// more even once the disk has room again.
TEST(KVMOVFrames, AMapWhoseScratchFileFillsEndsWhereItIs) {
  const SMapLine line = MapLines("mergelong.txt").front();
  const auto count = static_cast<uint32_t>(line.map.size());
  CKVMOVImagerFile file;
  ASSERT_TRUE(OpenFixture(file, line.name, kFlagWholeFileSet));
  tqa::SIoFaultPlan plan;
  plan.calls = tqa::kIoWrite;
  plan.fault = tqa::EIoFault::DiskFull;
  plan.capacity = 40000;
  plan.folder = std::getenv("TMPDIR");
  tqa::SetIoFaultPlan(plan);
  const bool reached = file.UpdateSFMap(count - 1);
  const bool struck = tqa::IoFaultStruck();
  tqa::ClearIoFaultPlan();
  ASSERT_TRUE(struck);
  EXPECT_FALSE(reached);
  const uint32_t kept = file.superframeMap().GetCount();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, count);
  const std::vector<std::pair<int, uint32_t>> expect(line.map.begin(), line.map.begin() + kept);
  EXPECT_EQ(Map(file), expect);
  tqa::reduce::CReduceObjectArray records;
  SFrame frame(file);
  uint8_t preset = 0;
  ASSERT_TRUE(file.GetFrame(frame.view, kept - 1, preset, records));
  EXPECT_EQ(std::make_pair(static_cast<int>(frame.bytes[3]),
                           static_cast<uint32_t>(frame.bytes[0] | frame.bytes[1] << 8 | frame.bytes[2] << 16)),
            line.map[kept - 1]);
  EXPECT_FALSE(file.GetFrame(frame.view, kept, preset, records));
  EXPECT_EQ(file.GetPreset(count - 1), -1);
  EXPECT_EQ(file.superframeMap().GetCount(), kept);
  // Opened again, the set maps every frame.
  ASSERT_TRUE(OpenFixture(file, line.name, kFlagWholeFileSet));
  EXPECT_FALSE(file.UpdateSFMap(count));
  EXPECT_EQ(Map(file), line.map);
}

// Key cells changed before their frames are mapped place those frames by what they hold
// now; frames mapped already keep their places. A key column removed ends its preset.
TEST(KVMOVFrames, KeyCellsChangedBeforeTheirFramesAreMappedMoveThem) {
  CKVMOVImagerFile file;
  ASSERT_TRUE(OpenFixture(file, "ent-PS0.kvmov", kFlagWholeFileSet));
  const uint32_t key = file.GetPODColumn("DptNum", -1);
  ASSERT_NE(key, CKVMOVImagerFile::kNoColumn);
  ASSERT_TRUE(file.UpdateSFMap(0));
  EXPECT_EQ(Map(file), (std::vector<std::pair<int, uint32_t>>{{0, 0}}));
  // Preset 0's second frame (key 1) now comes after all of preset 1's (2 to 7).
  file.SetPODValue(key, 1, "100", 0);
  EXPECT_STREQ(file.GetPODValue(key, 1, 0), "100");
  ASSERT_TRUE(file.UpdateSFMap(3));
  EXPECT_EQ(Map(file), (std::vector<std::pair<int, uint32_t>>{{0, 0}, {1, 0}, {1, 1}, {1, 2}}));
  // A mapped frame's key changes nothing; one still to come does.
  file.SetPODValue(key, 0, "50", 1);
  file.SetPODValue(key, 5, "-1", 1);
  EXPECT_FALSE(file.UpdateSFMap(100));
  EXPECT_EQ(Map(file), (std::vector<std::pair<int, uint32_t>>{{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5},
                                                              {0, 1}}));

  CKVMOVImagerFile removed;
  ASSERT_TRUE(OpenFixture(removed, "ent-PS0.kvmov", kFlagWholeFileSet));
  ASSERT_TRUE(removed.UpdateSFMap(2));
  removed.pointTable(1).RemoveCol(static_cast<unsigned>(removed.keyColumn(1)));
  EXPECT_FALSE(removed.UpdateSFMap(3));
  EXPECT_EQ(Map(removed), (std::vector<std::pair<int, uint32_t>>{{0, 0}, {0, 1}, {1, 0}}));
  tqa::reduce::CReduceObjectArray records;
  SFrame frame(removed);
  uint8_t preset = 0;
  EXPECT_FALSE(removed.GetFrame(frame.view, 3, preset, records));
}

TEST(KVMOVFrames, FrameRecordsFromThePointTable) {
  CKVMOVImagerFile file;
  ASSERT_TRUE(OpenFixture(file, "meta.kvmov"));
  tqa::reduce::CReduceObjectArray records;
  SFrame frame(file);
  uint8_t preset = 9;
  ASSERT_TRUE(file.GetFrame(frame.view, 0, preset, records));
  auto info = records.GetFrameInfo(0, false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->frame, 42u);
  EXPECT_EQ(info->preset, 0);
  EXPECT_EQ(info->frameTime, tqa::CDateTime::ParseIrig("002:01:02:03.250000"));
  // Every other column becomes an entry; "TIME" and "dptNum" do not.
  EXPECT_EQ(info->frameExtra.nValues(), 4);
  EXPECT_EQ(info->frameExtra.GetValue("ihfov"), "20.5");
  EXPECT_EQ(info->frameExtra.GetValue("Note"), "hello");
  EXPECT_EQ(info->frameExtra.FindValue("TIME"), -1);
  EXPECT_EQ(info->frameExtra.FindValue("dptNum"), -1);
  EXPECT_EQ(info->frameExtra.GetUnit("sltrng"), "");  // frame reads do not describe entries
  EXPECT_EQ(records.GetFOV(false), nullptr);          // "ihfov" without "ivfov"
  auto parameters = records.GetObjectParameters(false);
  ASSERT_NE(parameters, nullptr);
  EXPECT_EQ(parameters->estAtmosphericTransmission, 0.5f);
  EXPECT_EQ(parameters->distance, 7.5f);
  EXPECT_EQ(parameters->source, 1);

  // Without pixels, the entries also get the columns' class, unit and type.
  ASSERT_TRUE(file.GetReduceObjectsForFrame(1, preset, records));
  info = records.GetFrameInfo(0, false);
  EXPECT_EQ(info->frame, 43u);
  EXPECT_EQ(info->frameExtra.GetValue("ihfov"), "x");
  EXPECT_EQ(info->frameExtra.GetUnit("sltrng"), "m");
  EXPECT_EQ(info->frameExtra.GetType("sltrng"), "float");
  EXPECT_EQ(info->frameExtra.GetClass("sltrng"), "Unclassified");
  EXPECT_EQ(parameters->estAtmosphericTransmission, 0.25f);
  EXPECT_EQ(parameters->distance, 8.0f);
  EXPECT_FALSE(file.GetReduceObjectsForFrame(2, preset, records));

  CKVMOVImagerFile fov;
  ASSERT_TRUE(OpenFixture(fov, "fovrow.kvmov"));
  tqa::reduce::CReduceObjectArray fovRecords;
  ASSERT_TRUE(fov.GetReduceObjectsForFrame(0, preset, fovRecords));
  ASSERT_NE(fovRecords.GetFOV(false), nullptr);
  EXPECT_EQ(fovRecords.GetFOV(false)->iHFov, 20.5);
  EXPECT_EQ(fovRecords.GetFOV(false)->iVFov, 15.25);
  EXPECT_TRUE(fovRecords.GetFOV(false)->valid);

  // The platform records' per-frame fields; a frame without a row leaves them.
  CKVMOVImagerFile cal;
  ASSERT_TRUE(OpenFixture(cal, "calrow.kvmov"));
  ASSERT_TRUE(cal.tolvaneBlock(0).valid);
  ASSERT_TRUE(cal.osprenBlock(0).valid);
  tqa::reduce::CReduceObjectArray calRecords;
  for (uint32_t n = 0; n < 2; ++n) {
    SFrame calFrame(cal);
    ASSERT_TRUE(cal.GetFrame(calFrame.view, n, preset, calRecords)) << n;
  }
  auto uv = calRecords.GetObjectOfTypeForStream<tqa::reduce::CTolvaneFactoryCalReduceObject>(0, 0, false);
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(uv->IntTime, 0.5f);
  EXPECT_EQ(uv->CameraTemp, 30.25f);
  auto ofc = calRecords.GetObjectOfTypeForStream<tqa::reduce::COsprenFactoryCalReduceObject>(0, 0, false);
  ASSERT_NE(ofc, nullptr);
  EXPECT_EQ(ofc->frontPanelTemp, static_cast<float>(20 + 273.15));
  EXPECT_EQ(ofc->airGapTemp, static_cast<float>(21 + 273.15));
  EXPECT_EQ(ofc->dewarTemp, static_cast<float>(22 + 273.15));
}

// What a host reads right after opening is what the first frame converts with: the first
// row's object parameters, field of view and platform fields are in the records already.
TEST(KVMOVFrames, RecordsAfterOpeningAreTheFirstFramesOwn) {
  for (const char* name : {"meta.kvmov", "fovrow.kvmov", "calrow.kvmov"}) {
    SCOPED_TRACE(name);
    CKVMOVImagerFile file;
    ASSERT_TRUE(OpenFixture(file, name));
    tqa::reduce::CReduceObjectArray opened, read;
    ASSERT_TRUE(file.GetReduceObjects(opened));
    ASSERT_TRUE(file.GetReduceObjects(read));
    SFrame frame(file);
    uint8_t preset = 9;
    ASSERT_TRUE(file.GetFrame(frame.view, 0, preset, read));
    const auto before = opened.GetObjectParameters(false), after = read.GetObjectParameters(false);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(before->estAtmosphericTransmission, after->estAtmosphericTransmission);
    EXPECT_EQ(before->distance, after->distance);
    EXPECT_EQ(before->emissivity, after->emissivity);
    const auto fovBefore = opened.GetFOV(false), fovAfter = read.GetFOV(false);
    ASSERT_EQ(fovBefore == nullptr, fovAfter == nullptr);
    if (fovBefore != nullptr) {
      EXPECT_EQ(fovBefore->iHFov, fovAfter->iHFov);
      EXPECT_EQ(fovBefore->iVFov, fovAfter->iVFov);
    }
    using Cal = tqa::reduce::CTolvaneFactoryCalReduceObject;
    const auto calBefore = opened.GetObjectOfTypeForStream<Cal>(0, preset, false);
    const auto calAfter = read.GetObjectOfTypeForStream<Cal>(0, preset, false);
    ASSERT_EQ(calBefore == nullptr, calAfter == nullptr);
    if (calBefore != nullptr) {
      EXPECT_EQ(calBefore->IntTime, calAfter->IntTime);
      EXPECT_EQ(calBefore->CameraTemp, calAfter->CameraTemp);
    }
  }
  // The values the first row gives, not the header's.
  CKVMOVImagerFile meta;
  ASSERT_TRUE(OpenFixture(meta, "meta.kvmov"));
  tqa::reduce::CReduceObjectArray records;
  ASSERT_TRUE(meta.GetReduceObjects(records));
  EXPECT_EQ(records.GetObjectParameters(false)->estAtmosphericTransmission, 0.5f);
  EXPECT_EQ(records.GetObjectParameters(false)->distance, 7.5f);
  // The frame info is the frame's own: opening leaves its fields to the read.
  ASSERT_NE(records.GetFrameInfo(0, false), nullptr);
  EXPECT_NE(records.GetFrameInfo(0, false)->frame, 42u);
}

TEST(KVMOVFrames, MaskPlanes) {
  CKVMOVImagerFile file;
  ASSERT_TRUE(OpenFixture(file, "abate.kvmov"));
  ASSERT_TRUE(file.IsAbated());
  tqa::reduce::CReduceObjectArray records;
  const std::vector<uint8_t> planes[] = {{0, 2, 2, 2}, {1, 1, 2, 9}};
  for (uint32_t n = 0; n < 2; ++n) {
    SFrame frame(file);
    std::vector<uint8_t> mask(4, 0xEE);
    ASSERT_TRUE(file.GetAbatedFrame(frame.view, n, tqa::TypedImageView(mask.data(), EDataType::UInt8, 4, 1), records));
    EXPECT_EQ(mask, planes[n]) << n;
    EXPECT_EQ(frame.bytes, std::vector<uint8_t>(4, n));
  }
  SFrame frame(file);
  std::vector<uint8_t> mask(8, 0xEE);
  // The third plane is cut short; a plane of the wrong type or size is refused.
  EXPECT_FALSE(file.GetAbatedFrame(frame.view, 2, tqa::TypedImageView(mask.data(), EDataType::UInt8, 4, 1), records));
  EXPECT_FALSE(file.GetAbatedFrame(frame.view, 0, tqa::TypedImageView(mask.data(), EDataType::Int8, 4, 1), records));
  EXPECT_FALSE(file.GetAbatedFrame(frame.view, 0, tqa::TypedImageView(mask.data(), EDataType::UInt8, 2, 2), records));
  bool presets[8];
  EXPECT_TRUE(file.GetAbatedPresets(tqa::Span<bool>(presets, 8)));
  EXPECT_EQ(std::vector<bool>(presets, presets + 8),
            std::vector<bool>({true, true, true, false, false, false, false, false}));

  CKVMOVImagerFile plain;
  ASSERT_TRUE(OpenFixture(plain, "tt-PS0.kvmov"));
  SFrame plainFrame(plain);
  EXPECT_FALSE(
      plain.GetAbatedFrame(plainFrame.view, 0, tqa::TypedImageView(mask.data(), EDataType::UInt8, 2, 2), records));
}

TEST(KVMOVFrames, FramesCutShortAfterOpening) {
  tqatest::TempDir scratch;
  const std::string path = scratch.file("cut.kvmov");
  std::filesystem::copy_file(Fixtures().dir.file("tt-PS0.kvmov"), path);
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(path), 0));
  ASSERT_EQ(file.numFrames(), 3u);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2);
  tqa::reduce::CReduceObjectArray records;
  SFrame frame(file);
  uint8_t preset = 0;
  EXPECT_TRUE(file.GetFrame(frame.view, 1, preset, records));
  EXPECT_FALSE(file.GetFrame(frame.view, 2, preset, records));
  file.Close();
}

TEST(KVMOVSets, FileSets) {
  const auto path = [](const std::string& name) { return Fixtures().path(name); };
  // Each member, its include file, then the side files that exist inside the folder:
  // "BPFile", "CGFile" (only where it exists), "COFile" from the include, "REFile"; the
  // absolute "CAFile" and the "MSKFile" outside the folder are not listed.
  const auto member = [&](int p) {
    std::vector<std::wstring> files = {path("scan-SF" + std::to_string(p) + ".kvmov"), path("scan.inc"),
                                       path("sub/b.kbp")};
    if (p < 2) files.push_back(path("scan-SF" + std::to_string(p) + ".kqg"));
    files.push_back(path("scan.kqo"));
    files.push_back(path("scan.pod"));
    return files;
  };
  // The whole set names each file once: the include file and side files its members share
  // come with the first member that names them.
  std::vector<std::wstring> all;
  for (int p = 0; p < 4; ++p) {
    for (const std::wstring& f : member(p))
      if (std::find(all.begin(), all.end(), f) == all.end()) all.push_back(f);
  }
  const struct {
    const char* name;
    uint32_t flags;
    bool result;
    std::vector<std::wstring> files;
  } cases[] = {
      {"scan-SF2.kvmov", kFlagWholeFileSet, true, all},
      {"scan-SF2.kvmov", 0, true, member(2)},
      {"scan-PS1.kvimg", kFlagWholeFileSet, true, {path("scan-PS1.kvimg"), path("scan-SF0.kqg")}},
      {"noinc.kvmov", 0, false, {path("noinc.kvmov")}},
      {"absent.kvmov", 0, false, {path("absent.kvmov")}},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> files = {L"kept"};
    EXPECT_EQ(CKVMOVImagerFile::GetFileSet(files, tqa::fileSystem(), path(c.name), c.flags), c.result) << c.name;
    std::vector<std::wstring> expect = {L"kept"};
    expect.insert(expect.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(files, expect) << c.name;
  }
  // Through the registry, which asks the format whose probe takes the path.
  std::vector<std::wstring> files;
  ASSERT_TRUE(tqa::file::imagerFileFactory()->GetFileSet(files, tqa::fileSystem(), path("scan-SF2.kvmov"), 0));
  EXPECT_EQ(files, member(2));
}

TEST(KVMOVSets, Filenames) {
  const struct {
    const char* name;
    uint32_t flags;
    const char* whole;
  } cases[] = {
      {"scan-SF1.kvmov", kFlagWholeFileSet, "scan-SFX.kvmov"},
      {"scan-SF1.kvmov", 0, "scan-SF1.kvmov"},
      {"scan-PS1.kvimg", kFlagWholeFileSet, "scan-PSX.kvimg"},
      {"meta.kvmov", kFlagWholeFileSet, "meta.kvmov"},
  };
  for (const auto& c : cases) {
    CKVMOVImagerFile file;
    ASSERT_TRUE(OpenFixture(file, c.name, c.flags)) << c.name;
    EXPECT_EQ(file.GetFilename(-1), Fixtures().path(c.whole)) << c.name;
    EXPECT_EQ(file.GetFilename(-2), Fixtures().path(c.whole)) << c.name;
    EXPECT_EQ(file.GetFilename(file.GetInitialPreset()), Fixtures().path(c.name)) << c.name;
  }
  CKVMOVImagerFile file;
  ASSERT_TRUE(OpenFixture(file, "scan-SF1.kvmov", kFlagWholeFileSet));
  EXPECT_EQ(file.GetFilename(0), Fixtures().path("scan-SF0.kvmov"));
  EXPECT_EQ(file.GetFilename(5), L"No File");
}

// A set written by this family's writer reads back frame for frame: the map follows the
// point tables' "DptNum" across the presets, each frame's pixels and frame info as written.
TEST(KVMOVFrames, WrittenSetReadsBack) {
  tqatest::TempDir dir;
  tqa::reduce::CReduceObjectArray records;
  auto source = records.GetSourceInfo(true);
  source->valid = true;
  source->imageWidth = 3;
  source->imageHeight = 2;
  source->dataType = EDataType::UInt16;
  source->presetSequencing = true;
  source->numPresets = 3;
  for (uint32_t p = 0; p < 3; ++p)
    const_cast<tqa::reduce::CSourceInfoReduceObject::SPresetInfo&>(source->Preset(p)).available = true;
  CKVMOVImagerFile writer;
  ASSERT_TRUE(writer.Create(tqa::fileSystem(), tqa::towide(dir.file("rec.kvmov")), records, 0));
  // Presets in the order 0, 2, 1, 0, 2, 1, 0.
  const uint8_t order[] = {0, 2, 1, 0, 2, 1, 0};
  std::vector<std::vector<uint16_t>> written;
  for (uint32_t n = 0; n < std::size(order); ++n) {
    auto info = records.GetFrameInfo(order[n], true);
    info->frameTime = tqa::CDateTime::ParseIrig("001:00:00:00.000000") + std::chrono::milliseconds(40 * n);
    info->SetValue("FrameNumber", std::to_string(n));
    info->SetValue("Preset", std::to_string(order[n]));
    info->frameExtra.Add("Lens", "n" + std::to_string(n), "", "ascii");
    std::vector<uint16_t> pixels(6);
    for (uint32_t i = 0; i < 6; ++i) pixels[i] = static_cast<uint16_t>(n * 100 + i + 0x0100 * order[n]);
    ASSERT_TRUE(writer.PutFrame(tqa::TypedImageView(pixels.data(), EDataType::UInt16, 3, 2), order[n], records)) << n;
    written.push_back(pixels);
  }
  writer.Close();

  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file("rec-PS1.kvmov")), kFlagWholeFileSet));
  ASSERT_EQ(file.numFrames(), std::size(order));
  EXPECT_FALSE(file.timeKeyed());
  tqa::reduce::CReduceObjectArray read;
  for (uint32_t n = 0; n < std::size(order); ++n) {
    std::vector<uint16_t> pixels(6, 0xEEEE);
    uint8_t preset = 9;
    ASSERT_TRUE(file.GetFrame(tqa::TypedImageView(pixels.data(), EDataType::UInt16, 3, 2), n, preset, read)) << n;
    EXPECT_EQ(preset, order[n]) << n;
    EXPECT_EQ(pixels, written[n]) << n;
    const auto info = read.GetFrameInfo(preset, false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->frameTime, tqa::CDateTime::ParseIrig("001:00:00:00.000000") + std::chrono::milliseconds(40 * n));
    EXPECT_EQ(info->frameExtra.GetValue("Lens"), "n" + std::to_string(n)) << n;
  }
  EXPECT_EQ(file.GetFilename(-1), tqa::towide(dir.file("rec-PSX.kvmov")));
  file.Close();
}

}  // namespace
