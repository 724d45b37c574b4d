// The format "SEQ-OSP": recordings from an independent writer of the layout (Python
// struct and numpy, tests/peers/seqosp_layout.py) open as one file or as a set of preset
// files, merge their presets' frames by frame number, deliver the writer's pixels and
// header rows and fill the record objects from the headers; hostile geometry and counts
// fail or are bounded. What the format writes is read back by the same peer.

#include "tqafile/seqospfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "faultruns.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/datetime.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imageimagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameheader.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tibernefilter.h"
#include "tqareduce/tiberneframeinfo.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CSEQImagerFile;
using tqa::reduce::CReduceObjectArray;

namespace {

struct SFixtures {
  tqatest::TempDir dir;
  // "SET PRESET" -> low and high abatement counts by numpy.
  std::map<std::string, std::pair<int, int>> abate;
  std::string file(const std::string& name) const { return dir.file(name); }
  std::wstring path(const std::string& name) const { return tqa::towide(file(name)); }
};

SFixtures* fixtures = nullptr;

const SFixtures& Fixtures() {
  if (fixtures == nullptr) {
    fixtures = new SFixtures;
    std::istringstream in(tqatest::Peer("seqosp_layout.py", {"fixtures", fixtures->dir.path()}));
    std::string tag, set;
    int preset = 0, low = 0, high = 0;
    while (in >> tag >> set >> preset >> low >> high) fixtures->abate[set + " " + std::to_string(preset)] = {low, high};
  }
  return *fixtures;
}

struct SCleanup : testing::Environment {
  void TearDown() override {
    delete fixtures;
    fixtures = nullptr;
  }
};
[[maybe_unused]] testing::Environment* const cleanup = testing::AddGlobalTestEnvironment(new SCleanup);

tqa::IFileSystem* Native() { return tqa::fileSystem(); }

uint16_t Pixel(int seed, size_t i) { return static_cast<uint16_t>((seed * 131 + i * 7) & 0x3FFF); }

// The first pixel of a frame, and whether all of them follow the writer's rule for it.
struct SFrame {
  bool ok = false;
  uint8_t preset = 0xEE;
  int seed = -1;
};

SFrame ReadFrame(CSEQImagerFile& seq, uint32_t frame, CReduceObjectArray& records) {
  SFrame out;
  std::vector<uint16_t> pixels(size_t{seq.width()} * seq.height(), 0xDEAD);
  TypedImageView view(pixels.data(), EDataType::UInt16, seq.width(), seq.height());
  out.ok = seq.GetFrame(view, frame, out.preset, records);
  if (!out.ok) return out;
  for (int seed = 0; seed < 128 && out.seed < 0; ++seed) {
    bool all = true;
    for (size_t i = 0; i < pixels.size() && all; ++i) all = pixels[i] == Pixel(seed, i);
    if (all) out.seed = seed;
  }
  return out;
}

std::vector<bool> Available(CSEQImagerFile& seq) {
  bool presets[4] = {};
  seq.GetAvailablePresets(tqa::Span<bool>(presets, 4));
  return {presets[0], presets[1], presets[2], presets[3]};
}

TEST(SEQOSPTest, OpensOneFileOrAPresetSetAndBoundsWhatTheFileClaims) {
  struct SCase {
    const char* name;
    uint32_t flags;
    bool ok;
    bool presetFiles;
    int initialPreset;
    std::vector<bool> available;
    uint32_t frames;
    uint32_t width;
  };
  const std::vector<bool> none = {false, false, false, false}, only0 = {true, false, false, false};
  const SCase cases[] = {
      {"gap-PS2.seq", 0x2, true, true, 2, {true, false, true, false}, 5, 5},
      {"gap-PS2.seq", 0, true, false, 0, only0, 2, 5},
      {"gap-PS0.seq", 0x2, true, true, 0, {true, false, true, false}, 5, 5},
      // The pattern matches, no preset file exists: open, without frames.
      {"absent-PS1.seq", 0x2, true, true, -3, none, 0, 0},
      {"mixed-PS0.seq", 0x2, false, true, 0, {}, 0, 0},  // the presets disagree on the width
      {"v99.seq", 0, false, false, 0, {}, 0, 0},
      {"v100.seq", 0, true, false, 0, only0, 1, 5},
      {"v102.seq", 0, true, false, 0, only0, 1, 5},
      {"v103.seq", 0, true, false, 0, only0, 1, 5},
      {"count0.seq", 0, true, false, 0, only0, 1, 5},  // a count of 0 holds one frame
      {"overcount.seq", 0, true, false, 0, only0, 2, 5},  // 1000 claimed, 2 in the file
      {"cutpixels.seq", 0, true, false, 0, only0, 1, 5},  // the second frame is cut short
      {"width0.seq", 0, false, false, 0, {}, 0, 0},
      {"toobig.seq", 0, false, false, 0, {}, 0, 0},  // the frame exceeds its element
      {"noframes.seq", 0, false, false, 0, {}, 0, 0},
      // A frame entry without a whole frame: a preset that recorded nothing.
      {"empty.seq", 0, true, false, 0, only0, 0, 0},
      {"missing.seq", 0, false, false, 0, {}, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    CSEQImagerFile seq;
    ASSERT_EQ(seq.Open(Native(), Fixtures().path(c.name), c.flags), c.ok);
    EXPECT_EQ(seq.IsPresetSequencing(), c.presetFiles);
    if (!c.ok) continue;
    EXPECT_EQ(seq.GetInitialPreset(), c.initialPreset);
    EXPECT_EQ(Available(seq), c.available);
    EXPECT_EQ(seq.numFrames(), c.frames);
    EXPECT_EQ(seq.width(), c.width);
    if (c.width != 0) {
      EXPECT_EQ(seq.height(), 3u);
    }
    EXPECT_EQ(seq.GetFilename(-1), Fixtures().path(c.name));
    // Every frame counted can be read, the one after them cannot.
    CReduceObjectArray records;
    for (uint32_t f = 0; f < c.frames; ++f) EXPECT_TRUE(ReadFrame(seq, f, records).ok) << f;
    EXPECT_FALSE(ReadFrame(seq, c.frames, records).ok);
    EXPECT_EQ(seq.GetPreset(c.frames), -1);
  }
}

TEST(SEQOSPTest, MergesThePresetsFramesByFrameNumberLowerPresetFirst) {
  struct SCase {
    const char* name;
    std::vector<int> presets;
    std::vector<uint32_t> presetFrames;
    std::vector<int> seeds;
  };
  const SCase cases[] = {
      {"inter-PS0.seq", {0, 1, 0, 1, 0}, {0, 0, 1, 1, 2}, {30, 41, 32, 43, 34}},
      {"equal-PS1.seq", {0, 1, 0, 1}, {0, 0, 1, 1}, {50, 60, 51, 61}},
      {"gap-PS0.seq", {0, 2, 0, 2, 0}, {0, 0, 1, 1, 2}, {10, 21, 12, 23, 14}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), Fixtures().path(c.name), 0x2));
    ASSERT_EQ(seq.numFrames(), c.presets.size());
    // Asked backwards first: the map grows to the last frame at once.
    for (size_t f = c.presets.size(); f-- > 0;) {
      EXPECT_EQ(seq.GetPreset(static_cast<uint32_t>(f)), c.presets[f]) << f;
      EXPECT_EQ(seq.GetPresetFrame(static_cast<uint32_t>(f)), c.presetFrames[f]) << f;
    }
    CReduceObjectArray records;
    for (size_t f = 0; f < c.presets.size(); ++f) {
      const SFrame got = ReadFrame(seq, static_cast<uint32_t>(f), records);
      EXPECT_TRUE(got.ok);
      EXPECT_EQ(got.preset, c.presets[f]) << f;
      EXPECT_EQ(got.seed, c.seeds[f]) << f;
    }
    EXPECT_EQ(seq.GetPreset(static_cast<uint32_t>(c.presets.size())), -1);
    // A frame of the wrong size or type is refused.
    std::vector<uint16_t> small(4);
    uint8_t preset = 0;
    EXPECT_FALSE(seq.GetFrame(TypedImageView(small.data(), EDataType::UInt16, 2, 2), 0, preset, records));
    std::vector<uint16_t> pixels(15);
    EXPECT_FALSE(seq.GetFrame(TypedImageView(pixels.data(), EDataType::Int16, 5, 3), 0, preset, records));
    EXPECT_FALSE(seq.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, 5, 3, 12), 0, preset, records));
  }
}

TEST(SEQOSPTest, AvailablePresetsNeedFourEntriesAndClearTheRest) {
  CSEQImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), Fixtures().path("gap-PS2.seq"), 0x2));
  bool three[3] = {false, true, true};
  EXPECT_FALSE(seq.GetAvailablePresets(tqa::Span<bool>(three, 3)));
  EXPECT_FALSE(three[0]);
  EXPECT_TRUE(three[1] && three[2]);
  bool eight[8];
  std::fill(std::begin(eight), std::end(eight), true);
  EXPECT_TRUE(seq.GetAvailablePresets(tqa::Span<bool>(eight, 8)));
  EXPECT_EQ(std::vector<bool>(eight, eight + 8),
            (std::vector<bool>{true, false, true, false, false, false, false, false}));
}

TEST(SEQOSPTest, GetFileSetListsTheExistingPresetFiles) {
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("gap-PS1.img"), tqatest::ReadFile(Fixtures().file("gap-PS0.seq")));
  std::vector<std::wstring> names;
  EXPECT_TRUE(CSEQImagerFile::GetFileSet(names, Native(), Fixtures().path("gap-PS1.seq"), 0x2));
  EXPECT_EQ(names, (std::vector<std::wstring>{Fixtures().path("gap-PS0.seq"), Fixtures().path("gap-PS2.seq")}));
  names.clear();
  EXPECT_TRUE(CSEQImagerFile::GetFileSet(names, Native(), tqa::towide(dir.file("gap-PS1.img")), 0x2));
  EXPECT_EQ(names, std::vector<std::wstring>{tqa::towide(dir.file("gap-PS1.img"))});
  names.clear();
  EXPECT_FALSE(CSEQImagerFile::GetFileSet(names, Native(), Fixtures().path("v99.seq"), 0x2));
  EXPECT_TRUE(names.empty());
  CReduceObjectArray records;
  EXPECT_EQ(CSEQImagerFile::GetDefaultExtension(records, tqa::file::kFlagSingleFrame), L".img");
  EXPECT_EQ(CSEQImagerFile::GetDefaultExtension(records, 0), L".seq");
  EXPECT_TRUE(CSEQImagerFile::CanOpen(Native(), Fixtures().path("v102.seq"), 0));
  EXPECT_FALSE(CSEQImagerFile::CanOpen(Native(), Fixtures().path("v99.seq"), 0));
  auto opened = tqa::file::imagerFileFactory()->Open(Native(), Fixtures().path("v100.seq"), 0);
  ASSERT_NE(opened, nullptr);
  EXPECT_STREQ(opened->GetName(), "SEQ-OSP");
}

TEST(SEQOSPTest, OpenOverAStreamTakesItOnlyOnSuccess) {
  {
    auto refused = std::make_unique<tqa::CMemFile>();
    const std::string junk(400, 'x');
    refused->Write(junk.data(), static_cast<uint32_t>(junk.size()));
    CSEQImagerFile seq;
    std::unique_ptr<tqa::IFile> f = std::move(refused);
    EXPECT_FALSE(seq.Open(std::move(f), 0));
    // Still the caller's, and still usable by the next format.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetSize(), 400);
    // A container without frames is refused the same way.
    std::unique_ptr<tqa::IFile> noFrames = Native()->OpenFile(Fixtures().path("noframes.seq"),
                                                               tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
    ASSERT_NE(noFrames, nullptr);
    EXPECT_FALSE(seq.Open(std::move(noFrames), 0));
    ASSERT_NE(noFrames, nullptr);
    EXPECT_EQ(noFrames->GetPosition(), 0);
  }
  std::unique_ptr<tqa::IFile> f =
      Native()->OpenFile(Fixtures().path("inter-PS0.seq"), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
  ASSERT_NE(f, nullptr);
  CSEQImagerFile seq;
  ASSERT_TRUE(seq.Open(std::move(f), 0));
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(seq.numFrames(), 3u);
  EXPECT_EQ(seq.GetInitialPreset(), 0);
  CReduceObjectArray records;
  EXPECT_EQ(ReadFrame(seq, 2, records).seed, 34);
  EXPECT_TRUE(seq.GetReduceObjects(records));
}

TEST(SEQOSPTest, HeaderRowsComeFromTheFileOrAreEncodedFromTheHeader) {
  CReduceObjectArray records;
  {
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), Fixtures().path("row1.seq"), 0));
    EXPECT_EQ(ReadFrame(seq, 0, records).seed, 80);
    auto tb = records.GetObjectOfType<tqa::reduce::CTiberneFrameInfoReduceObject>(0, false);
    ASSERT_NE(tb, nullptr);
    EXPECT_TRUE(tb->valid);
    EXPECT_EQ(tb->headerWords, 96);
    for (int k = 0; k < 96; ++k) EXPECT_EQ(tb->header[2 * k] | tb->header[2 * k + 1] << 8, (k * 5 + 9) & 0xFFFF) << k;
    auto fh = records.GetObjectOfType<tqa::reduce::CFrameHeaderReduceObject>(0, false);
    ASSERT_NE(fh, nullptr);
    EXPECT_EQ(fh->headerType, tqa::reduce::kHeaderTypeTiberne);
    EXPECT_EQ(fh->headerData, std::vector<uint8_t>(tb->header, tb->header + 192));
  }
  // No row: the words are encoded from the header, the preset record and the frame time;
  // the peer model of the Tiberne header reads them back.
  CSEQImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), Fixtures().path("row0.seq"), 0));
  ASSERT_EQ(seq.numFrames(), 2u);
  EXPECT_EQ(ReadFrame(seq, 1, records).seed, 71);
  auto tb = records.GetObjectOfType<tqa::reduce::CTiberneFrameInfoReduceObject>(0, false);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->headerWords, 96);
  const std::string parsed =
      tqatest::Peer("tiberne_header.py", {"parse", "100", tqatest::Hex(tb->header, sizeof tb->header)});
  std::istringstream in(parsed);
  std::vector<std::string> f;
  for (std::string s; in >> s;) f.push_back(s);
  ASSERT_GE(f.size(), 17u) << parsed;
  // integrationTime 2.5 ms: trunc(2.5 / 1000 / 8e-8 - 93).
  const auto integration = static_cast<long>(2.5 / 1000 / 8e-8 - 93);
  EXPECT_EQ(f[0], "0");
  EXPECT_EQ(f[1], std::to_string(integration));
  EXPECT_EQ(f[2], "1");  // the frame within its preset
  EXPECT_EQ(f[7], "14");
  // 2026-02-03 is day 34; 04:05:06.789012.
  EXPECT_EQ(std::vector<std::string>(f.begin() + 8, f.begin() + 14),
            (std::vector<std::string>{"34", "4", "5", "6", "789", "12"}));
  auto info = records.GetFrameInfo(0, false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->frame, 8u);
  EXPECT_EQ(info->frameTime.year(), 2026);
  EXPECT_EQ(info->GetValue("TB_FrontPannelTemp"), "30.00");
  EXPECT_EQ(info->GetValue("TB_AirGapTemp"), "25.00");
  EXPECT_EQ(info->GetValue("TB_DewarTemp"), "-193.15");
  EXPECT_EQ(info->GetUnit("TB_DewarTemp"), "deg C");
}

TEST(SEQOSPTest, FillsTheRecordObjectsFromTheHeaders) {
  CSEQImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), Fixtures().path("gap-PS2.seq"), 0x2));
  CReduceObjectArray records;
  ASSERT_TRUE(seq.GetReduceObjects(records));
  auto source = records.GetSourceInfo(false);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->adBits, 14);
  // The initial preset's header names the camera: preset 2 was written without one.
  EXPECT_EQ(source->camera, "");
  EXPECT_EQ(source->cameraPartNumber, "PN-123");
  EXPECT_EQ(source->lens, "LENS1");
  EXPECT_EQ(source->filter, "FILT1");
  EXPECT_TRUE(source->presetSequencing);
  EXPECT_TRUE(source->superframing);  // preset 2's record
  EXPECT_EQ(source->imageWidth, 5);
  EXPECT_EQ(source->imageHeight, 3);
  EXPECT_TRUE(source->presets[0].available);
  EXPECT_FALSE(source->presets[1].available);
  EXPECT_TRUE(source->presets[2].available);
  EXPECT_EQ(source->presets[0].frameRate, 30.0f);
  EXPECT_EQ(source->presets[2].frameRate, 60.0f);
  EXPECT_EQ(source->presets[0].intTime, 2.0);
  EXPECT_EQ(source->presets[2].intTime, 0.5);
  EXPECT_EQ(source->presets[0].numFrames, 3u);
  EXPECT_EQ(source->presets[2].numFrames, 2u);
  EXPECT_DOUBLE_EQ(source->presets[2].maxTemp, 373.15f);
  EXPECT_DOUBLE_EQ(source->presets[0].minTemp, 253.15f);

  auto cal0 = records.GetObjectOfType<tqa::reduce::COsprenFactoryCalReduceObject>(0, false);
  auto cal2 = records.GetObjectOfType<tqa::reduce::COsprenFactoryCalReduceObject>(2, false);
  ASSERT_NE(cal0, nullptr);
  ASSERT_NE(cal2, nullptr);
  EXPECT_TRUE(cal0->valid);
  EXPECT_STREQ(cal0->label1, "Ospren Q640");
  EXPECT_STREQ(cal0->label3, "SN-777");
  EXPECT_EQ(cal0->R, 500000.0f);
  EXPECT_EQ(cal2->B, 1500.0f);
  EXPECT_EQ(cal2->adjustGain, 0.9f);
  EXPECT_EQ(cal2->adjustMode, 2);
  EXPECT_EQ(cal2->driftMode, 1u);
  EXPECT_EQ(cal2->driftConst[11], 11.5f);
  EXPECT_EQ(cal2->aux[4], 7.5f);
  EXPECT_EQ(cal2->aux[5], 8.5f);
  EXPECT_EQ(cal2->auxWord, -7);
  EXPECT_EQ(cal2->aux8, 11.5f);
  EXPECT_EQ(cal2->aux[3], 4.25f);
  EXPECT_EQ(cal2->dewarTemp, 302.0f);

  auto op = records.GetObjectParameters(false);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->emissivity, 0.92f);
  EXPECT_EQ(op->atmosphereTemp, 290.0f);
  EXPECT_EQ(op->distance, 3.5f);
  EXPECT_EQ(op->relativeHumidity, 0.4f);
  EXPECT_EQ(op->source, 1);
  EXPECT_EQ(op->parameterFlags, 255u);

  // The field of view of the first available preset that has one.
  auto fov = records.GetFOV(false);
  ASSERT_NE(fov, nullptr);
  EXPECT_TRUE(fov->valid);
  EXPECT_EQ(fov->iHFov, 1.5);
  EXPECT_EQ(fov->iVFov, 2.5);
  EXPECT_FALSE(fov->cameraIFovValid);
  EXPECT_EQ(fov->cameraIHFov, 3.5);

  // Each preset's limits from its own header; the order by the highest calibrated
  // temperature.
  auto abate = records.GetAbateCfg(false);
  ASSERT_NE(abate, nullptr);
  EXPECT_TRUE(abate->valid);
  EXPECT_EQ(abate->presetOrder[0], 2);
  EXPECT_EQ(abate->presetOrder[1], 0);
  for (int p : {0, 2}) {
    const auto expected = Fixtures().abate.at("gap " + std::to_string(p));
    EXPECT_EQ(abate->lowerLimits[p], expected.first) << p;
    EXPECT_EQ(abate->upperLimits[p], expected.second) << p;
  }

  // A frame's records: the preset, the frame number and the internal temperatures.
  uint8_t preset = 0;
  ASSERT_TRUE(seq.GetReduceObjectsForFrame(3, preset, records));
  EXPECT_EQ(preset, 2);
  auto info = records.GetFrameInfo(2, false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->frame, 3u);
  EXPECT_EQ(info->GetValue("TB_FrontPannelTemp"), "26.85");
  auto tb = records.GetObjectOfType<tqa::reduce::CTiberneFrameInfoReduceObject>(2, false);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->headerWords, 96);
  EXPECT_FALSE(seq.GetReduceObjectsForFrame(5, preset, records));

  // No preset file opened by its own name: nothing to describe the recording by.
  CSEQImagerFile none;
  ASSERT_TRUE(none.Open(Native(), Fixtures().path("absent-PS0.seq"), 0x2));
  CReduceObjectArray empty;
  EXPECT_FALSE(none.GetReduceObjects(empty));
}

TEST(SEQOSPTest, TextsAreCutToTheirFieldsAndShortRecordsFillTheirOwnBytes) {
  CReduceObjectArray records;
  {
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), Fixtures().path("cam32.seq"), 0));
    ASSERT_TRUE(seq.GetReduceObjects(records));
    EXPECT_EQ(records.GetSourceInfo(false)->cameraModel, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    EXPECT_EQ(records.GetSourceInfo(false)->camera, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
  }
  {
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), Fixtures().path("rec40.seq"), 0));
    const auto& r = seq.presetRecord(0);
    EXPECT_EQ(r.superframing, 1u);
    EXPECT_EQ(+r.integrationTime, 4.0);
    EXPECT_EQ(r.spare, 0u);  // from the file
    EXPECT_EQ(+r.fovFirst[1], 6.0);
    EXPECT_EQ(r.fovFirstValid, 1u);
    EXPECT_EQ(r.fovSecondValid, 0u);
    CReduceObjectArray own;
    ASSERT_TRUE(seq.GetReduceObjects(own));
    EXPECT_TRUE(own.GetSourceInfo(false)->presets[0].intTimeValid);
  }
  CSEQImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), Fixtures().path("norec.seq"), 0));
  CReduceObjectArray own;
  ASSERT_TRUE(seq.GetReduceObjects(own));
  EXPECT_FALSE(own.GetSourceInfo(false)->presets[0].intTimeValid);
  // Without preset files the single record's field of view is taken whatever its flags.
  EXPECT_EQ(own.GetFOV(false), nullptr);
}

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(SEQOSPTest, ALongMapPagesThroughItsWindowAndLeavesNoTemporaryFile) {
  const std::string tmp = tqatest::ScratchDir();
  const std::set<std::string> before = Listing(tmp);
  CSEQImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), Fixtures().path("long-PS1.seq"), 0x2));
  ASSERT_EQ(seq.numFrames(), 200000u);
  // All frames are numbered 0: preset 0's frames come first, then preset 1's.
  EXPECT_EQ(seq.GetPreset(199999), 1);
  EXPECT_EQ(seq.mappedFrames(), 200000u);
  EXPECT_EQ(seq.GetPresetFrame(199999), 99999u);
  EXPECT_EQ(seq.GetPreset(5), 0);
  EXPECT_EQ(seq.GetPresetFrame(5), 5u);
  EXPECT_EQ(seq.GetPreset(100000), 1);
  EXPECT_EQ(seq.GetPresetFrame(100000), 0u);
  EXPECT_EQ(seq.GetPresetFrame(150001), 50001u);
  EXPECT_EQ(seq.GetPreset(99999), 0);
  EXPECT_EQ(seq.GetPresetFrame(99999), 99999u);
  EXPECT_EQ(seq.GetPreset(200000), -1);
  EXPECT_TRUE(seq.hasPresetMap());
  seq.Close();
  EXPECT_FALSE(seq.hasPresetMap());
  EXPECT_EQ(Listing(tmp), before);
}

}  // namespace

// ---- writing ---------------------------------------------------------------------------

namespace {

constexpr int64_t kTicks = 133982089219692150;

// The records of an Ospren source of width x height with the given presets available.
struct SSource {
  CReduceObjectArray records;
  uint32_t width, height;

  SSource(uint32_t w, uint32_t h, std::vector<int> available, bool sequencing) : width(w), height(h) {
    auto s = records.GetObjectOfTypeForStream<tqa::reduce::CSourceInfoReduceObject>(0, -1, true);
    s->valid = true;
    s->imageWidth = static_cast<uint16_t>(w);
    s->imageHeight = static_cast<uint16_t>(h);
    s->dataType = EDataType::UInt16;
    s->pixelType = tqa::kPixelTypeGrayscaleUInt16;
    s->baseUnit = tqa::EUnit::Counts;
    s->presetSequencing = sequencing;
    for (auto& preset : s->presets) preset.available = false;
    // A calibration even when no preset is available: the source is an Ospren one.
    records.GetObjectOfTypeForStream<tqa::reduce::COsprenFactoryCalReduceObject>(0, 0, true)->valid = true;
    for (int p : available) {
      s->presets[p].available = true;
      s->presets[p].intTime = 1.5 + p;
      s->presets[p].frameRate = 29.97f + 10 * p;
      auto cal = records.GetObjectOfTypeForStream<tqa::reduce::COsprenFactoryCalReduceObject>(0, p, true);
      cal->valid = true;
      cal->R = 400000.0f + p;
      cal->B = 1450.0f;
      cal->F = 1.0f;
      cal->adjustGain = 1.2f;
      cal->adjustOffset = 10.0f;
      cal->adjustMode = 2;
      cal->calTempMin = 250.0f;
      cal->calTempMax = 400.0f + 10 * p;
      cal->aux[4] = 5.5f;
      cal->aux8 = 8.5f;
      cal->auxWord = -3;
      cal->driftConst[3] = 3.25f;
      std::strcpy(cal->label1, "Q640 camera");
      std::strcpy(cal->label4, "LENS25");
      cal->frontPanelTemp = 300.0f + p;
      cal->airGapTemp = 301.0f;
      cal->dewarTemp = 77.0f;
      auto info = records.GetObjectOfTypeForStream<tqa::reduce::CFrameInfoReduceObject>(0, p, true);
      info->frameTime = tqa::CDateTime::FromTimestampFiletime(kTicks, tqa::CDateTime::Utc, std::nullopt);
      auto tb = records.GetObjectOfTypeForStream<tqa::reduce::CTiberneFrameInfoReduceObject>(0, p, true);
      tb->headerWords = 96;
      for (int k = 0; k < 96; ++k) {
        tb->header[2 * k] = static_cast<uint8_t>(k + 1);
        tb->header[2 * k + 1] = static_cast<uint8_t>(p);
      }
    }
  }
  tqa::reduce::CSourceInfoReduceObject& source() {
    return *records.GetObjectOfTypeForStream<tqa::reduce::CSourceInfoReduceObject>(0, -1, false);
  }
  // A frame with seed's pixels.
  bool Put(CSEQImagerFile& seq, uint8_t preset, int seed) {
    std::vector<uint16_t> pixels(size_t{width} * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = Pixel(seed, i);
    return seq.PutFrame(TypedImageView(pixels.data(), EDataType::UInt16, width, height), preset, records);
  }
};

// The peer's reading of a file, one line per item.
std::vector<std::string> PeerRead(const std::string& file) {
  std::istringstream in(tqatest::Peer("seqosp_layout.py", {"read", file}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

std::string PixelLine(int frame, int seed, uint32_t w, uint32_t h) {
  uint64_t sum = 0;
  for (size_t i = 0; i < size_t{w} * h; ++i) sum += Pixel(seed, i);
  return "pixels " + std::to_string(frame) + " " + std::to_string(sum & 0xFFFFFFFF) + " " +
         std::to_string(Pixel(seed, 0)) + " " + std::to_string(Pixel(seed, size_t{w} * h - 1));
}

}  // namespace

using ECan = tqa::file::IImagerFile::ECanCreateResult;

void WithoutTiberne(SSource& s) {
  for (int p = 0; p < 4; ++p) s.records.RemoveObjectOfTypeForStream(tqa::reduce::CTiberneFrameInfoReduceObject::typeID, 0, p);
}

TEST(SEQOSPWriteTest, CanCreateFollowsTheFlagsAndTheSource) {
  struct SCase {
    const char* what;
    uint32_t flags;
    void (*change)(SSource&);
    ECan expected;
  };
  const auto none = [](SSource&) {};
  const SCase cases[] = {
      {"plain", 0, none, ECan::Full},
      {"caller's stream alone", 0x200, none, ECan::None},
      {"caller's stream, one preset", 0x600, none, ECan::None},
      {"caller's stream, one preset, one frame", 0x610, none, ECan::Full},
      {"masked movie", 0x8, none, ECan::None},
      {"masked movie and the rest", 0x618, none, ECan::None},
      {"no valid calibration", 0,
       [](SSource& s) {
         for (int p = 0; p < 4; ++p) {
           if (auto c = s.records.GetObjectOfTypeForStream<tqa::reduce::COsprenFactoryCalReduceObject>(0, p, false))
             c->valid = false;
         }
       },
       ECan::None},
      {"another pixel type", 0, [](SSource& s) { s.source().pixelType = tqa::kPixelTypeYUY2; }, ECan::None},
      {"another data type", 0, [](SSource& s) { s.source().dataType = EDataType::Int16; }, ECan::None},
      {"not counts", 0, [](SSource& s) { s.source().baseUnit = tqa::EUnit::RadianceUser; }, ECan::None},
      {"two streams", 0,
       [](SSource& s) { s.records.GetObjectOfTypeForStream<tqa::reduce::CSourceInfoReduceObject>(1, -1, true); },
       ECan::None},
      // Decoded frames bring the header row every frame carries in their Tiberne record,
      // which a camera's Tiberne frame header gives too (a QMS copy keeps that header).
      {"decoded frames with the Tiberne record", 0x80, none, ECan::Full},
      {"decoded frames without the camera's header", 0x80, WithoutTiberne, ECan::None},
      {"camera frames without the camera's header", 0, WithoutTiberne, ECan::Full},
      {"decoded frames with a Tiberne frame header", 0x80,
       [](SSource& s) {
         WithoutTiberne(s);
         auto header = s.records.GetObjectOfTypeForStream<tqa::reduce::CFrameHeaderReduceObject>(0, 0, true);
         header->valid = true;
         header->headerType = tqa::reduce::kHeaderTypeTiberne;
       },
       ECan::Full},
      {"decoded frames with another camera's frame header", 0x80,
       [](SSource& s) {
         WithoutTiberne(s);
         s.records.GetObjectOfTypeForStream<tqa::reduce::CFrameHeaderReduceObject>(0, 0, true)->valid = true;
       },
       ECan::None},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    SSource s(4, 2, {0}, false);
    c.change(s);
    EXPECT_EQ(CSEQImagerFile::CanCreate(s.records, c.flags), c.expected);
  }
  CReduceObjectArray empty;
  EXPECT_EQ(CSEQImagerFile::CanCreate(empty, 0), ECan::None);
}

TEST(SEQOSPWriteTest, CreatesOneFileOrOneFilePerAvailablePreset) {
  struct SCase {
    const char* path;
    std::vector<int> available;
    bool sequencing;
    std::vector<std::string> files;
  };
  const SCase cases[] = {
      {"run.seq", {2}, false, {"run.seq"}},
      {"run-PS0.seq", {1}, false, {"run.seq"}},
      {"run.seq", {0, 1}, true, {"run-PS0.seq", "run-PS1.seq"}},
      {"run-PS3.img", {1, 3}, true, {"run-PS1.img", "run-PS3.img"}},
      {"run.seq", {}, true, {}},
      {"run.seq", {}, false, {"run.seq"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.sequencing ? " sequencing" : ""));
    tqatest::TempDir dir;
    SSource s(4, 2, c.available, c.sequencing);
    {
      CSEQImagerFile seq;
      ASSERT_TRUE(seq.Create(Native(), tqa::towide(dir.file(c.path)), s.records, 0));
      for (int p = 0; p < 4; ++p) {
        const bool writes = c.sequencing ? std::count(c.available.begin(), c.available.end(), p) > 0
                                         : p == (c.available.empty() ? 0 : c.available[0]);
        if (!writes) {
          EXPECT_FALSE(s.Put(seq, static_cast<uint8_t>(p), 1)) << p;
        }
      }
      // The files Create made (a recording finished without frames is not kept).
      EXPECT_EQ(Listing(dir.path()), std::set<std::string>(c.files.begin(), c.files.end()));
    }
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{});
  }
}

TEST(SEQOSPWriteTest, WhatIsWrittenReadsBackInThePeerAndInOurReader) {
  tqatest::TempDir dir;
  SSource s(5, 3, {0, 1}, true);
  auto fov = s.records.GetFOVForStream(0, true);
  fov->valid = true;
  fov->iHFov = 1.25;
  fov->iVFov = 2.5;
  fov->cameraIFovValid = true;
  fov->cameraIHFov = 3.0;
  auto corr = s.records.GetObjectOfTypeForStream<tqa::reduce::CCorrectionReduceObject>(0, 1, true);
  corr->Create(5, 3, 1, tqa::reduce::CCorrectionReduceObject::kGains | tqa::reduce::CCorrectionReduceObject::kOffsets);
  for (int i = 0; i < 15; ++i) {
    corr->gains[i] = 1.0f + i / 16.0f;
    corr->offsets[i] = static_cast<int16_t>(i - 7);
  }
  auto rcal = s.records.GetObjectOfTypeForStream<tqa::reduce::CRCalReduceObject>(0, -1, true);
  rcal->calFile.AddPage();
  rcal->calFile.AddPage();
  rcal->calFile.SetTag("Camera", "Q640");
  {
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Create(Native(), tqa::towide(dir.file("run.seq")), s.records, 0));
    // Frames of presets 0, 1, 0, 1, 0.
    const int seeds[5] = {11, 12, 13, 14, 15};
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(s.Put(seq, static_cast<uint8_t>(k % 2), seeds[k]));
    EXPECT_EQ(seq.numFrames(), 5u);
  }
  const auto ps0 = PeerRead(dir.file("run-PS0.seq"));
  const auto ps1 = PeerRead(dir.file("run-PS1.seq"));
  // The entries in order: the settings record, the calibration, preset 1's two tables, the
  // frames with their counts.
  EXPECT_EQ(Matching(ps0, "entry"),
            (std::vector<std::string>{"entry 3845 0 100 1 64 1", Matching(ps0, "entry 3843")[0],
                                      "entry 5 3 103 3 1140 3"}));
  const auto e1 = Matching(ps1, "entry");
  ASSERT_EQ(e1.size(), 5u);
  EXPECT_EQ(e1[2].substr(0, 19), "entry 3840 0 100 3 ");
  EXPECT_EQ(e1[3].substr(0, 19), "entry 3841 0 100 4 ");
  EXPECT_EQ(e1[4], "entry 5 3 103 5 1140 2");
  EXPECT_EQ(Matching(ps0, "preset"), std::vector<std::string>{"preset 0 1.5 1.25,2.5 1 3.0,0.0 1"});
  const auto frames0 = Matching(ps0, "frame"), frames1 = Matching(ps1, "frame");
  ASSERT_EQ(frames0.size(), 3u);
  ASSERT_EQ(frames1.size(), 2u);
  const std::string ticks = std::to_string(kTicks);
  EXPECT_EQ(frames0[2], "frame 2 number 4 time " + ticks +
                            " rate 29 rows 1 3 cols 0 4 front 300.0 air 301.0 dewar 77.0 model Q640 camera");
  EXPECT_EQ(frames1[1].substr(0, 18), "frame 1 number 3 t");
  EXPECT_NE(frames1[1].find(" rate 39 "), std::string::npos);
  EXPECT_EQ(Matching(ps0, "pixels"), (std::vector<std::string>{PixelLine(0, 11, 5, 3), PixelLine(1, 13, 5, 3),
                                                               PixelLine(2, 15, 5, 3)}));
  EXPECT_EQ(Matching(ps1, "row 1"), std::vector<std::string>{"row 1 01010201030104010501"});

  // Our reader: the frames merged again, the records as written.
  CSEQImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), tqa::towide(dir.file("run-PS1.seq")), 0x2));
  ASSERT_EQ(seq.numFrames(), 5u);
  CReduceObjectArray records;
  const int seeds[5] = {11, 12, 13, 14, 15};
  for (uint32_t f = 0; f < 5; ++f) {
    const SFrame got = ReadFrame(seq, f, records);
    EXPECT_EQ(got.preset, f % 2) << f;
    EXPECT_EQ(got.seed, seeds[f]) << f;
  }
  ASSERT_TRUE(seq.GetReduceObjects(records));
  auto cal = records.GetObjectOfType<tqa::reduce::COsprenFactoryCalReduceObject>(1, false);
  ASSERT_NE(cal, nullptr);
  EXPECT_EQ(cal->R, 400001.0f);
  EXPECT_EQ(cal->calTempMax, 410.0f);
  EXPECT_EQ(cal->aux[4], 5.5f);
  EXPECT_EQ(cal->aux8, 8.5f);
  EXPECT_EQ(cal->auxWord, -3);
  EXPECT_EQ(cal->driftConst[3], 3.25f);
  EXPECT_STREQ(cal->label4, "LENS25");
  auto op = records.GetObjectParameters(false);
  EXPECT_EQ(op->emissivity, 0.92f);
  EXPECT_EQ(op->distance, 1.0f);
  auto readFov = records.GetFOV(false);
  ASSERT_NE(readFov, nullptr);
  EXPECT_EQ(readFov->iVFov, 2.5);
  EXPECT_TRUE(readFov->cameraIFovValid);
  auto readCorr = records.GetObjectOfType<tqa::reduce::CCorrectionReduceObject>(1, false);
  ASSERT_NE(readCorr, nullptr);
  EXPECT_EQ(readCorr->preset, 1);
  EXPECT_EQ(readCorr->tableFlags, 3);
  EXPECT_EQ(readCorr->gains[14], corr->gains[14]);
  EXPECT_EQ(readCorr->offsets[0], -7);
  EXPECT_EQ(records.GetObjectOfType<tqa::reduce::CCorrectionReduceObject>(0, false), nullptr);
  // One page per preset file, merged again.
  EXPECT_GE(seq.calibration().pageCount(), 2u);
  EXPECT_EQ(records.GetSourceInfo(false)->presets[1].intTime, 2.5);
}

TEST(SEQOSPWriteTest, TheHeaderRowIsAsWideAsTheFrame) {
  for (uint32_t w : {640u, 1024u, 40u}) {
    SCOPED_TRACE(w);
    tqatest::TempDir dir;
    SSource s(w, 1, {0}, false);
    {
      CSEQImagerFile seq;
      ASSERT_TRUE(seq.Create(Native(), tqa::towide(dir.file("wide.seq")), s.records, 0));
      ASSERT_TRUE(s.Put(seq, 0, 3));
    }
    const auto rows = Matching(PeerRead(dir.file("wide.seq")), "row 0 ");
    ASSERT_EQ(rows.size(), 1u);
    const std::string hex = rows[0].substr(6);
    ASSERT_EQ(hex.size(), size_t{w} * 4);
    const size_t words = std::min<size_t>(w, 96);
    for (size_t k = 0; k < words; ++k) EXPECT_EQ(hex.substr(4 * k, 4), tqatest::Hex(s.records.GetObjectOfTypeForStream<tqa::reduce::CTiberneFrameInfoReduceObject>(0, 0, false)->header + 2 * k, 2));
    EXPECT_EQ(hex.substr(4 * words), std::string(4 * (w - words), '0'));
    EXPECT_EQ(Matching(PeerRead(dir.file("wide.seq")), "pixels 0 ")[0], PixelLine(0, 3, w, 1));
  }
  // Frames whose length does not fit the frame entry's 32-bit size are refused at once.
  tqatest::TempDir dir;
  SSource huge(65535, 65535, {0}, false);
  CSEQImagerFile seq;
  EXPECT_FALSE(seq.Create(Native(), tqa::towide(dir.file("huge.seq")), huge.records, 0));
  EXPECT_TRUE(Listing(dir.path()).empty());
}

TEST(SEQOSPWriteTest, ChangeNameRenamesTheFinishedFilesOnlyWhenTheNameDiffers) {
  struct SCase {
    const char* name;
    bool image;
    std::vector<std::string> files;
  };
  const SCase cases[] = {
      {"new", false, {"new-PS0.seq", "new-PS2.seq"}},
      {"run", false, {"run-PS0.seq", "run-PS2.seq"}},
      {"RUN", false, {"run-PS0.seq", "run-PS2.seq"}},  // the same name in other letters
      {"run", true, {"run-PS0.img", "run-PS2.img"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.image ? " image" : ""));
    tqatest::TempDir dir;
    SSource s(4, 2, {0, 2}, true);
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Create(Native(), tqa::towide(dir.file("run.seq")), s.records, 0));
    ASSERT_TRUE(s.Put(seq, 2, 5));
    EXPECT_TRUE(seq.ChangeName(tqa::towide(dir.file(c.name)), c.image));
    seq.Close();
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>(c.files.begin(), c.files.end()));
    CSEQImagerFile back;
    ASSERT_TRUE(back.Open(Native(), tqa::towide(dir.file(c.files[1])), 0x2));
    EXPECT_EQ(back.numFrames(), 1u);
  }
}

TEST(SEQOSPWriteTest, AStreamTakesTheFirstAvailablePresetAndIsHandedBack) {
  SSource s(4, 2, {2, 3}, true);
  auto stream = tqa::CMemFile::Create();
  tqa::CMemFile* raw = stream.get();
  CSEQImagerFile seq;
  std::unique_ptr<tqa::IFile> f = std::move(stream);
  ASSERT_TRUE(seq.Create(std::move(f), s.records, 0x610));
  EXPECT_EQ(seq.file(), raw);
  EXPECT_FALSE(s.Put(seq, 3, 1));
  ASSERT_TRUE(s.Put(seq, 2, 7));
  ASSERT_TRUE(s.Put(seq, 2, 8));
  std::unique_ptr<tqa::IFile> back = seq.ReleaseFile();
  ASSERT_EQ(back.get(), raw);
  CSEQImagerFile reader;
  back->Seek(0, tqa::IFile::kBegin);
  ASSERT_TRUE(reader.Open(std::move(back), 0));
  ASSERT_EQ(reader.numFrames(), 2u);
  CReduceObjectArray records;
  EXPECT_EQ(ReadFrame(reader, 1, records).seed, 8);
  EXPECT_EQ(+reader.presetRecord(0).integrationTime, 3.5);  // preset 2's
}

TEST(SEQOSPWriteTest, RecordUpdatesReachEveryPresetFileAndSurviveAReopen) {
  tqatest::TempDir dir;
  {
    SSource s(4, 2, {0, 2}, true);
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Create(Native(), tqa::towide(dir.file("run.seq")), s.records, 0));
    ASSERT_TRUE(s.Put(seq, 0, 1));
    ASSERT_TRUE(s.Put(seq, 2, 2));
  }
  const auto before = tqatest::ReadFile(dir.file("run-PS2.seq"));
  const std::wstring path = tqa::towide(dir.file("run-PS2.seq"));
  {
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), path, 0x2));
    EXPECT_TRUE(seq.CanUpdateReduceObject(tqa::reduce::CCorrectionReduceObject::classTypeID()));
    EXPECT_TRUE(seq.CanUpdateReduceObject(tqa::reduce::CFOVReduceObject::classTypeID()));
    EXPECT_FALSE(seq.CanUpdateReduceObject(tqa::reduce::CSourceInfoReduceObject::classTypeID()));
    // Nothing to do: a preset beyond the four, no table flagged.
    auto far = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
    far->Create(4, 2, 5, tqa::reduce::CCorrectionReduceObject::kGains);
    EXPECT_TRUE(seq.UpdateReduceObject(far));
    EXPECT_TRUE(seq.UpdateReduceObject(std::make_shared<tqa::reduce::CCorrectionReduceObject>()));
    // A record the format does not offer is not kept, and the caller hears it.
    auto workspace = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
    workspace->workspaceText = "<regions/>";
    auto calibration = std::make_shared<tqa::reduce::CRCalReduceObject>();
    calibration->valid = true;
    calibration->calFile.AddPage()->AddPoint(20, 0.98, 900, true);
    const std::shared_ptr<tqa::reduce::IReduceObject> notOffered[] = {
        workspace, calibration, std::make_shared<tqa::reduce::CSourceInfoReduceObject>(), nullptr};
    for (const auto& record : notOffered) {
      if (record != nullptr) {
        EXPECT_FALSE(seq.CanUpdateReduceObject(record->GetTypeID())) << record->GetName();
      }
      EXPECT_FALSE(seq.UpdateReduceObject(record)) << (record != nullptr ? record->GetName() : "no record");
    }
  }
  EXPECT_EQ(tqatest::ReadFile(dir.file("run-PS2.seq")), before);
  {
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), path, 0x2));
    auto corr = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
    corr->Create(4, 2, 2, tqa::reduce::CCorrectionReduceObject::kGains | tqa::reduce::CCorrectionReduceObject::kBadPixels);
    for (int i = 0; i < 8; ++i) corr->gains[i] = 0.5f + i;
    corr->badPixelFlags[3] = 1;
    EXPECT_TRUE(seq.UpdateReduceObject(corr));
    auto missing = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
    missing->Create(4, 2, 1, tqa::reduce::CCorrectionReduceObject::kGains);
    EXPECT_FALSE(seq.UpdateReduceObject(missing));  // preset 1 has no file
    auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
    fov->valid = true;
    fov->iHFov = 7.0;
    fov->iVFov = 8.0;
    EXPECT_TRUE(seq.UpdateReduceObject(fov));
  }
  CSEQImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), path, 0x2));
  EXPECT_EQ(seq.numFrames(), 2u);
  CReduceObjectArray records;
  EXPECT_EQ(ReadFrame(seq, 1, records).seed, 2);
  ASSERT_TRUE(seq.GetReduceObjects(records));
  auto corr = records.GetObjectOfType<tqa::reduce::CCorrectionReduceObject>(2, false);
  ASSERT_NE(corr, nullptr);
  EXPECT_EQ(corr->tableFlags, 5);
  EXPECT_EQ(corr->gains[7], 7.5f);
  EXPECT_EQ(corr->badPixelFlags[3], 1);
  EXPECT_EQ(records.GetObjectOfType<tqa::reduce::CCorrectionReduceObject>(0, false), nullptr);
  auto fov = records.GetFOV(false);
  ASSERT_NE(fov, nullptr);
  EXPECT_EQ(fov->iHFov, 7.0);
  EXPECT_EQ(+seq.presetRecord(2).fovFirst[1], 8.0);
  EXPECT_EQ(+seq.presetRecord(0).fovFirst[0], 7.0);
  EXPECT_EQ(Matching(PeerRead(dir.file("run-PS0.seq")), "preset"),
            std::vector<std::string>{"preset 0 1.5 7.0,8.0 1 0.0,0.0 0"});
}

TEST(SEQOSPWriteTest, ShortWritesFailTheCallThatMadeThem) {
  // 4 x 2 frames: the container start takes 64 + 320 bytes and a frame 1100 + 3 x 8; the
  // count, 4 bytes, goes in ahead of the frames (the container start counts the first)
  // and exactly at the finish.
  struct SCase {
    int64_t budget;
    bool created;
    int framesWritten;  // of two tried
    bool finished;
  };
  const SCase cases[] = {
      {40, false, 0, false},                        // the settings record
      {64 + 200, false, 0, false},                  // the container's header, written last
      {384, true, 0, false},                        // no frame: refused, the stream cut back to nothing
      {384 + 1124, true, 1, true},                  // no room for the second frame's count
      {384 + 1124 + 2, true, 1, false},             // its count cut short, written again at the finish
      {384 + 1124 + 4 + 500, true, 1, false},       // the second frame cut off again
      {384 + 1124 + 4 + 1124, true, 2, false},      // both frames, but not the count at the finish
      {384 + 1124 + 4 + 1124 + 4, true, 2, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.budget);
    SSource s(4, 2, {0}, false);
    // The stream's bytes stay the test's, whatever the writer does with the stream.
    tqatest::ShortFile raw(c.budget);
    std::unique_ptr<tqa::IFile> f = std::make_unique<tqatest::CForwardFile>(&raw);
    const tqa::IFile* given = f.get();
    CSEQImagerFile seq;
    ASSERT_EQ(seq.Create(std::move(f), s.records, 0x610), c.created);
    if (!c.created) {
      EXPECT_EQ(f.get(), given);  // still the caller's
      continue;
    }
    int written = 0;
    for (int k = 0; k < 2; ++k) written += s.Put(seq, 0, k) ? 1 : 0;
    EXPECT_EQ(written, c.framesWritten);
    EXPECT_EQ(raw.GetSize(), 384 + 1124 * written);
    if (written < 2) {
      // After a frame that failed none is taken, even where it would fit.
      raw.writeBudget = 1 << 20;
      EXPECT_FALSE(s.Put(seq, 0, 2));
      raw.writeBudget = 0;
    }
    EXPECT_EQ(seq.Finish(), c.finished);
    // The stream is handed back only from a finished recording.
    std::unique_ptr<tqa::IFile> back = seq.ReleaseFile();
    EXPECT_EQ(back.get(), c.finished ? given : nullptr);
    back.reset();
    if (written == 0) {
      EXPECT_EQ(raw.GetSize(), 0);
      continue;
    }
    // Every frame reported written is counted in the file.
    CSEQImagerFile reader;
    ASSERT_TRUE(reader.Open(std::make_unique<tqatest::CForwardFile>(&raw), 0));
    EXPECT_EQ(reader.numFrames(), static_cast<uint32_t>(written));
    CReduceObjectArray records;
    for (int k = 0; k < written; ++k) EXPECT_EQ(ReadFrame(reader, static_cast<uint32_t>(k), records).seed, k);
  }
}

// A stream that fails at each write's first, middle and last bytes in turn, and then
// refuses to be cut back as a failing disk may: the recording reopens with exactly the
// frames reported written, a frame that failed never among them; the stream is handed
// back only where the finishing succeeded, and a recording left without a frame is cut
// off the stream where it can be.
TEST(SEQOSPWriteTest, AFrameReportedFailedIsNotInTheStreamEvenWhereItCannotBeCutBack) {
  constexpr int kFrames = 3;
  // Where each write of a whole run ends.
  struct SEnds : tqatest::ShortFile {
    std::vector<int64_t> ends;
    int64_t total = 0;
    uint32_t Write(const void* data, uint32_t count) override {
      const uint32_t n = ShortFile::Write(data, count);
      ends.push_back(total += n);
      return n;
    }
  };
  // Whether the recording started in the stream.
  const auto run = [&](tqatest::ShortFile& stream, int& written) {
    SSource s(4, 2, {0}, false);
    CSEQImagerFile seq;
    written = 0;
    std::unique_ptr<tqa::IFile> given = std::make_unique<tqatest::CForwardFile>(&stream);
    if (!seq.Create(std::move(given), s.records, 0x610)) return false;
    for (int k = 0; k < kFrames; ++k) written += s.Put(seq, 0, k) ? 1 : 0;
    const bool finished = seq.Finish();
    EXPECT_EQ(seq.ReleaseFile() != nullptr, finished);
    return true;
  };
  SEnds ends;
  int written = 0;
  ASSERT_TRUE(run(ends, written));
  ASSERT_EQ(written, kFrames);
  std::set<int64_t> budgets;
  int64_t previous = 0;
  for (const int64_t end : ends.ends) {
    for (const int64_t b : {previous + 1, (previous + end) / 2, end - 1, end}) budgets.insert(b);
    previous = end;
  }
  for (const bool truncates : {true, false}) {
    for (const int64_t budget : budgets) {
      SCOPED_TRACE(testing::Message() << "budget " << budget << (truncates ? "" : ", no truncate"));
      tqatest::ShortFile stream(budget);
      stream.truncates = truncates;
      if (!run(stream, written)) {
        EXPECT_LT(budget, 400) << "a recording that started";
        continue;
      }
      if (written == 0) {
        EXPECT_EQ(stream.GetSize() == 0, truncates);
        continue;
      }
      CSEQImagerFile reader;
      ASSERT_TRUE(reader.Open(std::make_unique<tqatest::CForwardFile>(&stream), 0));
      ASSERT_EQ(reader.numFrames(), static_cast<uint32_t>(written));
      CReduceObjectArray records;
      for (int k = 0; k < written; ++k) EXPECT_EQ(ReadFrame(reader, static_cast<uint32_t>(k), records).seed, k);
    }
  }
}

// The most frames the writer puts into one file is what its frame entry and the reader
// hold: a sparse file of that many frames opens with all of them, the last one readable,
// and one of a frame more is refused. (The writer's own refusal is tested with the limit
// lowered.)
TEST(SEQOSPWriteTest, TheMostFramesOfAFileAreWhatItsReaderOpens) {
  tqatest::TempDir dir;
  SSource s(4, 2, {0}, false);
  {
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Create(Native(), tqa::towide(dir.file("big.seq")), s.records, 0));
    ASSERT_TRUE(s.Put(seq, 0, 5));
    ASSERT_TRUE(seq.Finish());
  }
  const uint64_t frameBytes = CSEQImagerFile::FrameBytes(4, 2);
  const uint64_t most = 0xFFFFFFFFull / frameBytes;
  // The settings record's slot, then the frame entry's, whose count is the word at 24;
  // the frames start behind the 64-byte record at 320.
  const auto claim = [&](uint64_t frames) {
    std::fstream f(dir.file("big.seq"), std::ios::in | std::ios::out | std::ios::binary);
    char word[4];
    for (int k = 0; k < 4; ++k) word[k] = static_cast<char>(frames >> (24 - 8 * k));
    f.seekp(64 + 32 + 24);
    f.write(word, 4);
    f.close();
    std::filesystem::resize_file(dir.file("big.seq"), 384 + frames * frameBytes);
  };
  claim(most);
  {
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), tqa::towide(dir.file("big.seq")), 0));
    ASSERT_EQ(seq.numFrames(), most);
    CReduceObjectArray records;
    EXPECT_EQ(ReadFrame(seq, 0, records).seed, 5);
    EXPECT_TRUE(ReadFrame(seq, static_cast<uint32_t>(most - 1), records).ok);
  }
  claim(most + 1);
  CSEQImagerFile seq;
  EXPECT_FALSE(seq.Open(Native(), tqa::towide(dir.file("big.seq")), 0));
}

namespace {

// A big-endian word of a file's bytes.
void PutWord(tqatest::Bytes& bytes, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}
uint32_t Word(const tqatest::Bytes& bytes, size_t at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = v << 8 | bytes[at + k];
  return v;
}

// A recording of 4 x 2 frames in one file: the settings entry (slot 0) at 320, the frames
// (slot 1) at 384.
tqatest::Bytes TwoFrames() {
  tqatest::TempDir dir;
  SSource s(4, 2, {0}, false);
  CSEQImagerFile seq;
  EXPECT_TRUE(seq.Create(Native(), tqa::towide(dir.file("two.seq")), s.records, 0));
  EXPECT_TRUE(s.Put(seq, 0, 0) && s.Put(seq, 0, 1) && seq.Finish());
  seq.Close();
  return tqatest::ReadFile(dir.file("two.seq"));
}

}  // namespace

// Entries that pass the end of the file or start inside another are refused at open with
// one line, as the inputs found by fuzzing; a count ahead of the frames and an empty entry
// where the frames begin are not.
TEST(SEQOSPTest, AnIndexWhoseEntriesPassTheFileOrStartInsideAnotherIsRefused) {
  const tqatest::Bytes two = TwoFrames();
  constexpr size_t kSettings = 64, kFrames = 96;  // the slots
  struct SCase {
    const char* what;
    std::function<tqatest::Bytes()> bytes;
    const char* why;  // nullptr: opens with two frames
  };
  const auto patched = [&](size_t at, uint32_t v) {
    return [=] {
      tqatest::Bytes b = two;
      PutWord(b, at, v);
      return b;
    };
  };
  const auto hostile = [](const char* name) {
    return [=] { return tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + name)); };
  };
  const SCase cases[] = {
      {"settings cut by the end", patched(kSettings + 12, static_cast<uint32_t>(two.size() - 10)),
       "entry 1 passes the end of the file"},
      {"settings 4 GiB in", patched(kSettings + 12, 0xFEFF0040), "entry 1 passes the end of the file"},
      {"settings of 2.8 GB", patched(kSettings + 16, 0xA6000028), "entry 1 passes the end of the file"},
      {"settings inside frame 0", patched(kSettings + 12, 384 + 100), "entry 1 starts inside entry 2"},
      {"frames over the settings", patched(kFrames + 12, 320 + 8), "entry 2 starts inside entry 1"},
      {"a count ahead of the frames", patched(kFrames + 24, 300), nullptr},
      {"empty settings where the frames begin",
       [&] {
         tqatest::Bytes b = two;
         PutWord(b, kSettings + 12, 384);
         PutWord(b, kSettings + 16, 0);
         return b;
       },
       nullptr},
      {"found by fuzzing: 1 frame", hostile("fov-entry-at-4GiB-1-frame-grows-to-4GB-1687b.seq"), "passes the end of the file"},
      {"found by fuzzing: no frame", hostile("fov-entry-at-4GiB-update-false-file-4GB-801b.seq"), "passes the end of the file"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::TempDir dir;
    const tqatest::Bytes bytes = c.bytes();
    tqatest::WriteFile(dir.file("rec.seq"), bytes);
    tqatest::LogCapture log;
    CSEQImagerFile seq;
    const bool opened = seq.Open(Native(), tqa::towide(dir.file("rec.seq")), 0);
    const std::string lines = log.Take();
    if (c.why == nullptr) {
      ASSERT_TRUE(opened) << lines;
      EXPECT_EQ(seq.numFrames(), 2u);
      CReduceObjectArray records;
      EXPECT_EQ(ReadFrame(seq, 1, records).seed, 1);
      continue;
    }
    EXPECT_FALSE(opened);
    EXPECT_NE(lines.find("CSEQImagerFile::Open: Error: \"" + dir.file("rec.seq") + "\" is refused: "), std::string::npos)
        << lines;
    EXPECT_NE(lines.find(c.why), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    // Over a stream alike; nothing is written.
    auto stream = tqa::CMemFile::Create();
    stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::unique_ptr<tqa::IFile> f = std::move(stream);
    EXPECT_FALSE(seq.Open(std::move(f), 0));
    EXPECT_EQ(tqatest::ReadFile(dir.file("rec.seq")), bytes);
  }
}

// A recording its writer left with a count ahead of its frames (killed): a correction
// table an update appends behind the frames is not taken for a frame, and the recording
// reopens with its frames and the table.
TEST(SEQOSPWriteTest, AnUpdateOfARecordingCutShortAppendsBehindItsFrames) {
  tqatest::TempDir dir;
  SSource s(32, 24, {0}, false);
  {
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Create(Native(), tqa::towide(dir.file("cut.seq")), s.records, 0));
    ASSERT_TRUE(s.Put(seq, 0, 0) && s.Put(seq, 0, 1) && seq.Finish());
  }
  tqatest::Bytes bytes = tqatest::ReadFile(dir.file("cut.seq"));
  PutWord(bytes, 96 + 24, 300);
  tqatest::WriteFile(dir.file("cut.seq"), bytes);
  {
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), tqa::towide(dir.file("cut.seq")), 0));
    ASSERT_EQ(seq.numFrames(), 2u);
    auto gain = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
    gain->Create(32, 24, 0, tqa::reduce::CCorrectionReduceObject::kGains);
    gain->gains[5] = 2.5f;
    ASSERT_TRUE(seq.UpdateReduceObject(gain));
    EXPECT_EQ(seq.numFrames(), 2u);
  }
  // The table is bigger than a frame, behind the frames.
  ASSERT_GT(tqatest::ReadFile(dir.file("cut.seq")).size(), bytes.size() + CSEQImagerFile::FrameBytes(32, 24));
  CSEQImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), tqa::towide(dir.file("cut.seq")), 0));
  EXPECT_EQ(seq.numFrames(), 2u);
  CReduceObjectArray records;
  EXPECT_EQ(ReadFrame(seq, 1, records).seed, 1);
  EXPECT_FALSE(ReadFrame(seq, 2, records).ok);
  ASSERT_TRUE(seq.GetReduceObjects(records));
  const auto gain = records.GetObjectOfType<tqa::reduce::CCorrectionReduceObject>(0, false);
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->gains[5], 2.5f);
}

// A stated frame count that runs ahead of the frames the file holds, or a last frame cut
// short: what an update adds at the end of the file must not become a frame nor complete
// the cut one. The update lands with the frames the file gave, or is refused with its
// line and the file as it was, byte for byte.
TEST(SEQOSPWriteTest, AnUpdateBehindACountThatRunsAheadKeepsTheFramesTheFileHolds) {
  constexpr size_t kSettings = 64, kFrames = 96;  // the slots
  enum EUpdate { kCorrection, kFieldOfView };
  enum ETail { kWhole, kPartOfOneMore, kLastCut };  // behind the frames: nothing, all but 8 bytes of one more, 8 bytes cut
  struct SCase {
    const char* what;
    int written;        // frames the writer put in
    uint32_t count;     // the stated count written over the frame slot's; 0: as written
    ETail tail;
    bool noSettings;    // the settings entry (which the field of view goes in) emptied
    EUpdate update;
    int framesAfter;    // -1: refused
  };
  const SCase cases[] = {
      {"a count forged far past the frames", 2, 1000, kWhole, false, kCorrection, 2},
      {"a recording cut while its third frame went in", 2, 3, kPartOfOneMore, false, kCorrection, 2},
      {"the last of two frames cut short, a new settings entry", 2, 0, kLastCut, true, kFieldOfView, 1},
      {"the last of two frames cut short, its correction", 2, 0, kLastCut, false, kCorrection, 1},
      {"the only frame cut short, the settings rewritten", 1, 0, kLastCut, false, kFieldOfView, 0},
      // The new entry would make the cut frame whole, and start inside it.
      {"the only frame cut short, a new settings entry", 1, 0, kLastCut, true, kFieldOfView, -1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::TempDir dir;
    const std::string file = dir.file("run.seq");
    {
      SSource s(4, 2, {0}, false);
      CSEQImagerFile seq;
      ASSERT_TRUE(seq.Create(Native(), tqa::towide(file), s.records, 0));
      for (int k = 0; k < c.written; ++k) ASSERT_TRUE(s.Put(seq, 0, k + 1));
      ASSERT_TRUE(seq.Finish());
    }
    tqatest::Bytes bytes = tqatest::ReadFile(file);
    ASSERT_GE(bytes.size(), kFrames + 32);
    ASSERT_EQ(bytes[kFrames + 1], CSEQImagerFile::kFrameEntry);
    const uint32_t offset = Word(bytes, kFrames + 12), element = Word(bytes, kFrames + 16);
    ASSERT_EQ(uint64_t{offset} + uint64_t{element} * c.written, bytes.size());  // the frames end the file
    if (c.count != 0) PutWord(bytes, kFrames + 24, c.count);
    if (c.noSettings) bytes[kSettings] = bytes[kSettings + 1] = 0;
    if (c.tail == kPartOfOneMore) bytes.resize(bytes.size() + element - 8, 0x5A);
    if (c.tail == kLastCut) bytes.resize(bytes.size() - 8);
    tqatest::WriteFile(file, bytes);
    const std::wstring path = tqa::towide(file);
    const int before = c.written - (c.tail == kLastCut ? 1 : 0);
    {
      CSEQImagerFile seq;
      ASSERT_TRUE(seq.Open(Native(), path, 0));
      ASSERT_EQ(seq.numFrames(), uint32_t(before));
      std::shared_ptr<tqa::reduce::IReduceObject> record;
      if (c.update == kCorrection) {
        auto corr = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
        corr->Create(4, 2, 0, tqa::reduce::CCorrectionReduceObject::kGains | tqa::reduce::CCorrectionReduceObject::kOffsets |
                                  tqa::reduce::CCorrectionReduceObject::kBadPixels);
        record = corr;
      } else {
        auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
        fov->valid = true;
        fov->iHFov = 1.5;
        record = fov;
      }
      tqatest::LogCapture log;
      const bool updated = seq.UpdateReduceObject(record);
      const std::string lines = log.Take();
      EXPECT_EQ(updated, c.framesAfter >= 0) << lines;
      if (!updated) {
        EXPECT_NE(lines.find("would not keep the frames it holds; the recording is as it was"), std::string::npos)
            << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_EQ(tqatest::ReadFile(file), bytes);
        continue;
      }
      EXPECT_EQ(seq.numFrames(), uint32_t(c.framesAfter));
    }
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), path, 0));
    EXPECT_EQ(seq.numFrames(), uint32_t(c.framesAfter));
    CReduceObjectArray records;
    for (int k = 0; k < c.framesAfter; ++k) EXPECT_EQ(ReadFrame(seq, k, records).seed, k + 1);
    EXPECT_FALSE(ReadFrame(seq, c.framesAfter, records).ok);
    if (c.framesAfter == 0) continue;  // no frame, no records to read
    ASSERT_TRUE(seq.GetReduceObjects(records));
    if (c.update == kCorrection) {
      EXPECT_NE(records.GetObjectOfType<tqa::reduce::CCorrectionReduceObject>(0, false), nullptr);
    } else {
      const auto fov = records.GetObjectOfType<tqa::reduce::CFOVReduceObject>(0, false);
      ASSERT_NE(fov, nullptr);
      EXPECT_EQ(fov->iHFov, 1.5);
    }
  }
}

// A radiometric JPEG whose embedded SEQ-OSP recording has such an entry: the recording is
// refused, so no write-back reaches where the entry points (the fuzz target's first byte
// is its choice of updates).
TEST(SEQOSPWriteTest, ARadiometricJpegWithSuchAnEntryTakesNoWriteBack) {
  for (const char* name : {"imagewriteback-fov-entry-at-256MiB-3078b", "imagewriteback-fov-entry-past-end-3078b"}) {
    SCOPED_TRACE(name);
    tqatest::TempDir dir;
    tqatest::Bytes jpeg = tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + name));
    jpeg.erase(jpeg.begin());
    tqatest::WriteFile(dir.file("thermal.jpg"), jpeg);
    tqatest::LogCapture log;
    {
      tqa::file::CImageImagerFile image;
      if (image.Open(Native(), tqa::towide(dir.file("thermal.jpg")), 0)) {
        auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
        fov->valid = true;
        fov->iHFov = 1.5;
        EXPECT_FALSE(image.CanUpdateReduceObject(fov->GetTypeID()) && image.UpdateReduceObject(fov));
      }
    }
    EXPECT_NE(log.Take().find("CSEQImagerFile::Open: Error: a caller's stream is refused: entry"), std::string::npos);
    EXPECT_EQ(tqatest::ReadFile(dir.file("thermal.jpg")), jpeg);
  }
}

// ---- failed writes, full disks, kills and a second process ------------------------------

namespace {

// What each preset file of a set of presets 0 and 2 holds, the frames read through the
// set: per preset its field of view and correction tables, "unreadable" when the set does
// not open with the frames written (seeds 0 to 3, presets 0, 2, 0, 2).
std::vector<std::string> SetState(const std::string& dir) {
  CSEQImagerFile seq;
  if (!seq.Open(Native(), tqa::towide(dir + "/run-PS0.seq"), 0x2) || seq.numFrames() != 4) return {"unreadable"};
  CReduceObjectArray records;
  for (uint32_t f = 0; f < 4; ++f) {
    const SFrame got = ReadFrame(seq, f, records);
    if (got.seed != int(f) || got.preset != (f % 2) * 2) return {"unreadable"};
  }
  if (!seq.GetReduceObjects(records)) return {"unreadable"};
  std::vector<std::string> out;
  for (const int p : {0, 2}) {
    const auto& r = seq.presetRecord(p);
    std::string state = "fov " + std::to_string(r.fovFirstValid) + " " + std::to_string(r.fovFirst[0]);
    if (const auto c = records.GetObjectOfType<tqa::reduce::CCorrectionReduceObject>(p, false)) {
      state += " tables " + std::to_string(c->tableFlags);
      if (c->gains != nullptr) state += " gain " + std::to_string(c->gains[0]);
      if (c->badPixelFlags != nullptr) state += " bad " + std::to_string(c->badPixelFlags[1]);
    }
    out.push_back(state);
  }
  return out;
}

// Each file as it was or as changed, and all of them changed when the change said so.
void ExpectOldOrNew(const std::vector<std::string>& now, const std::vector<std::string>& before,
                    const std::vector<std::string>& after, bool changed) {
  ASSERT_EQ(now.size(), before.size()) << now[0];
  for (size_t k = 0; k < now.size(); ++k) {
    EXPECT_TRUE(now[k] == before[k] || now[k] == after[k]) << k << ": " << now[k];
    if (changed) {
      EXPECT_EQ(now[k], after[k]) << k;
    }
  }
}

// A set of presets 0 and 2, two frames each, preset 2 with a gain table.
struct SSetFixture {
  tqatest::TempDir dir;
  tqatest::Bytes ps0, ps2;
  SSetFixture() {
    SSource s(4, 2, {0, 2}, true);
    s.records.GetObjectOfTypeForStream<tqa::reduce::CCorrectionReduceObject>(0, 2, true)->Create(
        4, 2, 2, tqa::reduce::CCorrectionReduceObject::kGains);
    CSEQImagerFile seq;
    EXPECT_TRUE(seq.Create(Native(), tqa::towide(dir.file("run.seq")), s.records, 0));
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(s.Put(seq, static_cast<uint8_t>((k % 2) * 2), k));
    EXPECT_TRUE(seq.Finish());
    seq.Close();
    ps0 = tqatest::ReadFile(dir.file("run-PS0.seq"));
    ps2 = tqatest::ReadFile(dir.file("run-PS2.seq"));
  }
  void Put(const std::string& to) const {
    tqatest::WriteFile(to + "/run-PS0.seq", ps0);
    tqatest::WriteFile(to + "/run-PS2.seq", ps2);
  }
};

struct SOspChange {
  const char* what;
  std::function<bool(CSEQImagerFile&)> change;
};

std::vector<SOspChange> OspChanges() {
  using C = tqa::reduce::CCorrectionReduceObject;
  const auto correction = [](int preset, uint8_t mask) {
    auto c = std::make_shared<C>();
    c->Create(4, 2, preset, mask);
    if (c->gains != nullptr) c->gains[0] = 2.5f + preset;
    if (c->badPixelFlags != nullptr) c->badPixelFlags[1] = 1;
    return c;
  };
  return {
      {"a gain table added to preset 0", [=](CSEQImagerFile& s) { return s.UpdateReduceObject(correction(0, C::kGains)); }},
      {"preset 2's gains rewritten, bad pixels added",
       [=](CSEQImagerFile& s) { return s.UpdateReduceObject(correction(2, C::kGains | C::kBadPixels)); }},
      {"the field of view of every preset",
       [](CSEQImagerFile& s) {
         auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
         fov->valid = true;
         fov->iHFov = 44.0;
         return s.UpdateReduceObject(fov);
       }},
  };
}

}  // namespace

// Every single failed call and a full disk at every call of each change, a nearly full
// disk and a kill before each call: the change is reported only when every file holds it,
// each preset file is as it was or as changed, no working copy is left, and the object
// that made the change goes on handing out the frames the files hold.
TEST(SEQOSPWriteTest, EveryChangeUnderEveryFaultLeavesEachPresetFileAsItWasOrAsChanged) {
  const SSetFixture fx;
  tqatest::TempDir dir;
  const std::set<std::string> names{"run-PS0.seq", "run-PS2.seq"};
  for (const SOspChange& c : OspChanges()) {
    SCOPED_TRACE(c.what);
    const auto reset = [&] { fx.Put(dir.path()); };
    reset();
    const auto before = SetState(dir.path());
    ASSERT_EQ(before.size(), 2u) << before[0];
    bool objectRight = true;
    const auto run = [&] {
      CSEQImagerFile seq;
      if (!seq.Open(Native(), tqa::towide(dir.file("run-PS2.seq")), 0x2)) return false;
      const bool ok = c.change(seq);
      objectRight = seq.numFrames() == 4;
      CReduceObjectArray records;
      for (uint32_t f = 0; objectRight && f < 4; ++f) objectRight = ReadFrame(seq, f, records).seed == int(f);
      return ok;
    };
    ASSERT_TRUE(run());
    const auto after = SetState(dir.path());
    ASSERT_NE(after, before);
    for (const tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      const uint64_t calls = tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& f) {
        SCOPED_TRACE(f.call);
        EXPECT_TRUE(f.struck);
        EXPECT_FALSE(f.result);
        ExpectOldOrNew(SetState(dir.path()), before, after, false);
        EXPECT_TRUE(objectRight);
        EXPECT_EQ(tqatest::FolderNames(dir.path()), names);
      });
      EXPECT_GE(calls, 4u);
    }
    tqatest::SweepCapacities(dir.path(), {0, 1, int64_t(fx.ps0.size() / 2), int64_t(fx.ps0.size() + fx.ps2.size()) + 4096},
                             reset, run, [&](int64_t capacity, bool result, bool struck) {
                               SCOPED_TRACE(capacity);
                               EXPECT_EQ(result, !struck);
                               ExpectOldOrNew(SetState(dir.path()), before, after, result);
                               EXPECT_TRUE(objectRight);
                               EXPECT_EQ(tqatest::FolderNames(dir.path()), names);
                             });
    tqatest::SweepKills(dir.path(), reset, run, [&](uint64_t call) {
      SCOPED_TRACE(call);
      ExpectOldOrNew(SetState(dir.path()), before, after, false);
      // All a kill can leave is a copy linked under its hidden name; the next change removes it.
      for (const std::string& name : names) {
        tqa::CFileUpdate next;
        ASSERT_TRUE(next.Begin(nullptr, tqa::towide(dir.file(name)), nullptr));
      }
      EXPECT_EQ(tqatest::FolderNames(dir.path()), names);
    });
  }
  // A failure is in the log, naming what was changed and the file.
  fx.Put(dir.path());
  CSEQImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), tqa::towide(dir.file("run-PS2.seq")), 0x2));
  tqa::SIoFaultPlan plan;
  plan.nth = 1;
  plan.folder = dir.path();
  bool changed = true;
  const std::string lines = tqatest::LogOfFaultedRun(plan, [&] { return OspChanges()[2].change(seq); }, changed);
  EXPECT_FALSE(changed);
  EXPECT_NE(lines.find("CSEQImagerFile::UpdateReduceObject: Error: the field of view of \"" + dir.file("run-PS0.seq")),
            std::string::npos)
      << lines;
}

// A reader that has the set open goes on reading its frames while another object changes
// the files (a new table grows the index and moves every frame); the object that changed
// them reads the frames where they now lie, and so does one over a caller's stream.
TEST(SEQOSPWriteTest, AReaderBesideAChangeKeepsItsRecording) {
  const SSetFixture fx;
  fx.Put(fx.dir.path());
  CSEQImagerFile reader, writer;
  ASSERT_TRUE(reader.Open(Native(), tqa::towide(fx.dir.file("run-PS0.seq")), 0x2));
  ASSERT_TRUE(writer.Open(Native(), tqa::towide(fx.dir.file("run-PS0.seq")), 0x2));
  for (const SOspChange& c : OspChanges()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.change(writer));
    CReduceObjectArray a, b;
    for (uint32_t f = 0; f < 4; ++f) {
      EXPECT_EQ(ReadFrame(reader, f, a).seed, int(f)) << f;
      EXPECT_EQ(ReadFrame(writer, f, b).seed, int(f)) << f;
    }
  }
  auto stream = tqa::CMemFile::Create();
  stream->Write(fx.ps0.data(), static_cast<uint32_t>(fx.ps0.size()));
  tqa::CMemFile* raw = stream.get();
  CSEQImagerFile one;
  std::unique_ptr<tqa::IFile> f = std::move(stream);
  ASSERT_TRUE(one.Open(std::move(f), 0));
  ASSERT_TRUE(OspChanges()[0].change(one));
  EXPECT_GT(raw->size(), fx.ps0.size());
  CReduceObjectArray records;
  for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(ReadFrame(one, k, records).seed, int(2 * k)) << k;
  ASSERT_TRUE(one.GetReduceObjects(records));
  const auto c = records.GetObjectOfType<tqa::reduce::CCorrectionReduceObject>(0, false);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->gains[0], 2.5f);
}

// Two processes changing one set at once, each with it open from before the other's
// change: the second waits for the first and then refuses to undo its change. The files
// hold the changes that were reported, at least one of them, each whole in every file.
TEST(SEQOSPWriteTest, TwoProcessesChangingOneSetLeaveOneOrBothChanges) {
  const SSetFixture fx;
  const std::vector<SOspChange> changes = OspChanges();
  const std::wstring path = tqa::towide(fx.dir.file("run-PS2.seq"));
  // Each side's change on a set it opened before either change.
  const auto opener = [&](const SOspChange& c) {
    return [&path, &c]() -> std::function<bool()> {
      auto seq = std::make_shared<CSEQImagerFile>();
      if (!seq->Open(Native(), path, 0x2)) return {};
      return [seq, &c] { return c.change(*seq); };
    };
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    fx.Put(fx.dir.path());
    const tqatest::SRace race =
        tqatest::RaceInTwoProcesses(opener(changes[1]), opener(changes[2]), round % 2 == 1 ? 2000 : 0);
    const bool mine = race.mine, theirs = race.theirs;
    EXPECT_TRUE(mine || theirs);
    const auto now = SetState(fx.dir.path());
    ASSERT_EQ(now.size(), 2u) << now[0];
    EXPECT_EQ(now[0].find("fov 1 44.0") != std::string::npos, mine) << now[0];
    EXPECT_EQ(now[1].find("fov 1 44.0") != std::string::npos, mine) << now[1];
    EXPECT_EQ(now[1].find("bad 1") != std::string::npos, theirs) << now[1];
    EXPECT_EQ(Listing(fx.dir.path()), (std::set<std::string>{"run-PS0.seq", "run-PS2.seq"}));
  }
}

// A set written under every single failed call and a full disk: a failure is reported and
// logged, every frame reported written is counted in its file and reads back in order,
// nothing is counted that is not whole there, and a frame that failed takes no frame after
// it; a set that could not be started leaves no file.
TEST(SEQOSPWriteTest, ASetWrittenUnderEveryFaultCountsTheFramesReportedWritten) {
  tqatest::TempDir dir;
  SSource s(4, 2, {0, 2}, true);
  int reported = 0;
  const auto reset = [&] {
    for (const auto& name : Listing(dir.path())) ::unlink(dir.file(name).c_str());
  };
  const auto run = [&] {
    reported = 0;
    CSEQImagerFile seq;
    if (!seq.Create(Native(), tqa::towide(dir.file("run.seq")), s.records, 0)) return false;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      if (s.Put(seq, static_cast<uint8_t>((k % 2) * 2), k)) {
        ++reported;
        EXPECT_TRUE(ok) << "a frame taken after one that failed";
      } else {
        ok = false;
      }
    }
    return seq.Finish() && ok;
  };
  const auto check = [&](bool result, bool struck) {
    EXPECT_EQ(result, !struck);
    const auto names = Listing(dir.path());
    if (names.empty()) {
      EXPECT_EQ(reported, 0);
      return;
    }
    EXPECT_EQ(names, (std::set<std::string>{"run-PS0.seq", "run-PS2.seq"}));
    CSEQImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), tqa::towide(dir.file("run-PS0.seq")), 0x2));
    EXPECT_EQ(seq.numFrames(), static_cast<uint32_t>(reported));
    CReduceObjectArray records;
    for (uint32_t f = 0; f < seq.numFrames(); ++f) EXPECT_EQ(ReadFrame(seq, f, records).seed, int(f)) << f;
  };
  for (const tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& f) {
      SCOPED_TRACE(f.call);
      check(f.result, f.struck);
    });
  }
  tqatest::SweepCapacities(dir.path(), {0, 400, 1000, 2000, 3000, 100000}, reset, run,
                           [&](int64_t capacity, bool result, bool struck) {
                             SCOPED_TRACE(capacity);
                             check(result, struck);
                           });
  // Killed anywhere: what the files count is whole and in order.
  tqatest::SweepKills(dir.path(), reset, run, [&](uint64_t call) {
    SCOPED_TRACE(call);
    CSEQImagerFile seq;
    if (!seq.Open(Native(), tqa::towide(dir.file("run-PS0.seq")), 0x2)) return;
    CReduceObjectArray records;
    for (uint32_t f = 0; f < seq.numFrames(); ++f) {
      const SFrame got = ReadFrame(seq, f, records);
      EXPECT_TRUE(got.ok) << f;
      EXPECT_EQ(got.seed, int(f)) << f;
    }
  });
  // A frame that fails is in the log with its file.
  reset();
  tqa::SIoFaultPlan plan;
  plan.capacity = 2000;
  plan.folder = dir.path();
  bool result = true;
  const std::string lines = tqatest::LogOfFaultedRun(plan, run, result);
  EXPECT_FALSE(result);
  EXPECT_NE(lines.find("CSEQImagerFile::PutFrame: Error: frame "), std::string::npos) << lines;
  EXPECT_NE(lines.find(dir.file("run-PS")), std::string::npos) << lines;
}
