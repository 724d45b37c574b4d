// The format "ZRK", reading: recordings from an independent writer of the layout tables
// (Python struct, tests/peers/zrk_struct.py) probe, open, map their frames to presets and
// deliver the pixels numpy reads from the same bytes; their record objects carry what
// the tables say. Hostile counts stay bounded by the file.

#include "tqafile/zrkfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "support.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CZRKImagerFile;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::CTolvaneCameraInfoReduceObject;
using tqa::reduce::CTolvaneFactoryCalReduceObject;
using tqa::reduce::CTolvaneFrameInfoReduceObject;

namespace {

struct SFixtures {
  tqatest::TempDir dir;
  std::map<std::string, std::vector<std::string>> frames;  // case -> hex of each frame, in order
  std::wstring path(const std::string& name) const { return tqa::towide(dir.file(name)); }
};

SFixtures* fixtures = nullptr;

const SFixtures& Fixtures() {
  if (fixtures == nullptr) {
    fixtures = new SFixtures;
    std::istringstream in(tqatest::Peer("zrk_struct.py", {"write", fixtures->dir.path()}));
    std::string name, hex;
    for (size_t frame = 0; in >> name >> frame >> hex;) fixtures->frames[name].push_back(hex);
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

// The frame's pixels as hex, or "refused".
std::string FrameHex(CZRKImagerFile& zrk, uint32_t frame, uint8_t* preset = nullptr) {
  std::vector<uint16_t> pixels(size_t{zrk.width()} * zrk.height(), 0xDEAD);
  CReduceObjectArray records;
  uint8_t p = 0xEE;
  if (!zrk.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, zrk.width(), zrk.height()), frame, p, records)) {
    return "refused";
  }
  if (preset != nullptr) *preset = p;
  return tqatest::Hex(pixels.data(), pixels.size() * 2);
}

std::vector<bool> Available(CZRKImagerFile& zrk) {
  bool flags[8] = {};
  zrk.GetAvailablePresets(tqa::Span<bool>(flags, 8));
  return std::vector<bool>(flags, flags + 8);
}

}  // namespace

TEST(ZRK, ProbesTestTheSignatureAndTwoZeroBytes) {
  const SFixtures& f = Fixtures();
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"paged3.zrk", true}, {"sig_ZRK.zrk", true}, {"sig_ZRL.zrk", true}, {"byte3.zrk", false},
               {"byte4.zrk", false}, {"other.zrk", false},  {"tiny.zrk", false},   {"missing.zrk", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CZRKImagerFile::CanOpen(Native(), f.path(c.name), 0), c.accepted);
    CZRKImagerFile zrk;
    EXPECT_EQ(zrk.Open(Native(), f.path(c.name), 0), c.accepted);
    std::unique_ptr<tqa::IFile> file = Native()->OpenFile(f.path(c.name), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
    if (file == nullptr) continue;
    // The stream probe starts where the file stands and leaves it there.
    EXPECT_EQ(CZRKImagerFile::CanOpenFile(file.get(), 0), c.accepted);
    EXPECT_EQ(file->GetPosition(), 0);
    file->Seek(2, tqa::IFile::kBegin);
    EXPECT_FALSE(CZRKImagerFile::CanOpenFile(file.get(), 0));
    EXPECT_EQ(file->GetPosition(), 2);
  }
  // Switched off, the probes and Open by path refuse; Open of a stream does not ask.
  CZRKImagerFile::setEnabled(false);
  CZRKImagerFile zrk;
  EXPECT_FALSE(CZRKImagerFile::CanOpen(Native(), f.path("paged3.zrk"), 0));
  EXPECT_FALSE(zrk.Open(Native(), f.path("paged3.zrk"), 0));
  std::unique_ptr<tqa::IFile> file = Native()->OpenFile(f.path("paged3.zrk"), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
  EXPECT_FALSE(CZRKImagerFile::CanOpenFile(file.get(), 0));
  CZRKImagerFile::setEnabled(true);
  CZRKImagerFile::setEnabled(false);
  EXPECT_TRUE(zrk.Open(std::move(file), 0));
  CZRKImagerFile::setEnabled(true);
  EXPECT_EQ(zrk.numFrames(), 7u);
  EXPECT_EQ(zrk.GetFilename(0), L"");
  // A stream that is no ZRK file comes back to the caller.
  std::unique_ptr<tqa::IFile> other = Native()->OpenFile(f.path("byte3.zrk"), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
  EXPECT_FALSE(zrk.Open(std::move(other), 0));
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(zrk.file(), nullptr);
}

TEST(ZRK, TheMainHeaderAndTheFrameMap) {
  const SFixtures& f = Fixtures();
  struct Case {
    const char* path;
    uint32_t flags;
    bool paged, hasPages;
    uint32_t frames;
    std::vector<int> presets;  // GetPreset of every frame, then of one beyond
    std::vector<uint32_t> inMember;
    std::vector<bool> available;
    bool multi;
    uint32_t initial;
  };
  const std::vector<bool> p0 = {true, false, false, false, false, false, false, false};
  const std::vector<bool> none(8, false);
  const Case cases[] = {
      // Version 5: numPages, page records and page numbers are ignored.
      {"v5.zrk", 0, false, false, 3, {0, 0, 0, -1}, {0, 1, 2}, p0, false, 0},
      // Page numbers 1, 2, 3, 0, 5, 200: preset 4 is read though not available.
      {"paged3.zrk", 0, true, true, 7, {0, 1, 2, 0, 4, 1, 199, -1}, {0, 1, 2, 3, 4, 5, 6},
       {true, true, true, false, false, false, false, false}, true, 0},
      // Two pages without records (headerSize 3476).
      {"type7.zrk", 0, true, false, 2, {0, 1, -1}, {0, 1}, {true, true, false, false, false, false, false, false},
       true, 0},
      // Members _1 and _3 merged by frame counter, the tie (2) to the lower member.
      {"set_3.zrk", 2, false, false, 6, {0, 2, 0, 2, 0, 2, -1}, {0, 0, 1, 1, 2, 2},
       {true, false, true, false, false, false, false, false}, true, 2},
      // The same name without the set flag is one file, member 0, paged from version 6 on
      // (page 7 on every frame) with no page counted.
      {"set_3.zrk", 0, true, false, 3, {6, 6, 6, -1}, {0, 1, 2}, none, false, 0},
      // A set in other letter case finds its members; the extension keeps the caller's case.
      {"SET_3.ZRK", 2, false, false, 6, {0, 2, 0, 2, 0, 2, -1}, {0, 0, 1, 1, 2, 2},
       {true, false, true, false, false, false, false, false}, true, 2},
      // A claim of 100 frames over two, and of 2^32 - 1 over three.
      {"short.zrk", 0, true, false, 2, {0, 0, -1}, {0, 1}, none, false, 0},
      {"forged.zrk", 0, true, false, 3, {0, 0, 0, -1}, {0, 1, 2}, none, false, 0},
      // A set path none of whose members exist: open, no frames.
      {"none_2.zrk", 2, false, false, 0, {-1}, {}, none, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Open(Native(), f.path(c.path), c.flags));
    EXPECT_EQ(zrk.isPaged(), c.paged);
    EXPECT_EQ(zrk.hasPages(), c.hasPages);
    EXPECT_EQ(zrk.numFrames(), c.frames);
    EXPECT_EQ(zrk.IsPresetSequencing(), c.multi);
    EXPECT_EQ(zrk.IsSuperframing(), c.multi);
    EXPECT_EQ(zrk.GetInitialPreset(), static_cast<int>(c.initial));
    EXPECT_EQ(Available(zrk), c.available);
    EXPECT_EQ(zrk.dataType(), EDataType::UInt16);
    for (uint32_t i = 0; i < c.presets.size(); ++i) EXPECT_EQ(zrk.GetPreset(i), c.presets[i]) << "frame " << i;
    for (uint32_t i = 0; i < c.inMember.size(); ++i) EXPECT_EQ(zrk.GetPresetFrame(i), c.inMember[i]) << "frame " << i;
    // Beyond the last frame nothing is reachable and the map does not grow.
    EXPECT_EQ(zrk.GetPresetFrame(c.frames + 5), CZRKImagerFile::kNoFrame);
    EXPECT_EQ(zrk.GetPresetFrame(0xFFFFFFFE), CZRKImagerFile::kNoFrame);
    EXPECT_EQ(zrk.GetFirstPresetFrame(5), CZRKImagerFile::kNoFrame);
  }
}

TEST(ZRK, FileNamesSideFilesAndTheFileSet) {
  const SFixtures& f = Fixtures();
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), f.path("set_3.zrk"), 2));
  EXPECT_EQ(zrk.GetFilename(0), f.path("set_1.zrk"));
  EXPECT_EQ(zrk.GetFilename(1), L"");
  EXPECT_EQ(zrk.GetFilename(2), f.path("set_3.zrk"));
  EXPECT_EQ(zrk.GetFilename(-1), f.path("set_3.zrk"));
  EXPECT_EQ(zrk.GetFilename(4), f.path("set_3.zrk"));
  EXPECT_EQ(zrk.incPath(), f.path("set.inc"));
  ASSERT_TRUE(zrk.Open(Native(), f.path("SET_3.ZRK"), 2));
  EXPECT_EQ(zrk.GetFilename(0), f.path("SET_1.ZRK"));
  ASSERT_TRUE(zrk.Open(Native(), f.path("set_3.zrk"), 0));
  EXPECT_EQ(zrk.GetFilename(0), f.path("set_3.zrk"));
  EXPECT_EQ(zrk.GetFilename(1), L"");
  EXPECT_EQ(zrk.incPath(), f.path("set.inc"));
  ASSERT_TRUE(zrk.Open(Native(), f.path("paged3.zrk"), 2));
  EXPECT_EQ(zrk.incPath(), f.path("paged3.inc"));
  zrk.Close();
  EXPECT_EQ(zrk.numFrames(), 0u);
  EXPECT_EQ(zrk.GetFilename(-1), L"");

  const struct {
    const char* path;
    uint32_t flags;
    std::vector<std::string> names;
    bool result;
  } cases[] = {
      {"set_1.zrk", 2, {"set_1.zrk", "set_3.zrk", "set.inc"}, true},
      {"set_1.zrk", 0, {"set_1.zrk", "set.inc"}, true},
      {"paged3.zrk", 2, {"paged3.zrk", "paged3.inc"}, true},
      {"byte3.zrk", 0, {}, false},
      {"none_1.zrk", 2, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::wstring> names{L"stale"};
    EXPECT_EQ(CZRKImagerFile::GetFileSet(names, Native(), f.path(c.path), c.flags), c.result);
    std::vector<std::wstring> expected;
    for (const std::string& n : c.names) expected.push_back(f.path(n));
    EXPECT_EQ(names, expected);
  }
}

TEST(ZRK, FramesAreWhatNumpyReadsFromTheBytes) {
  const SFixtures& f = Fixtures();
  const struct {
    const char* name;
    const char* path;
    uint32_t flags;
  } cases[] = {{"v5", "v5.zrk", 0},       {"paged3", "paged3.zrk", 0}, {"type7", "type7.zrk", 0},
               {"set", "set_1.zrk", 2},   {"short", "short.zrk", 0},   {"mismatch", "mismatch.zrk", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Open(Native(), f.path(c.path), c.flags));
    const std::vector<std::string>& expected = f.frames.at(c.name);
    for (uint32_t i = 0; i < expected.size(); ++i) {
      if (std::string(c.name) == "paged3" && i == 6) continue;  // preset 199
      EXPECT_EQ(FrameHex(zrk, i), expected[i]) << "frame " << i;
    }
  }
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), f.path("mismatch.zrk"), 0));
  const tqa::file::SZRKFileHeader h = zrk.fileHeader(0);
  EXPECT_EQ(uint32_t{h.pixelsPerFrame}, 12u);
  EXPECT_EQ(uint32_t{h.frameWords}, 520u);
  EXPECT_EQ(uint16_t{h.significantBits}, 14);
  // The frame cut inside its pixels is refused rather than delivered half stale.
  ASSERT_TRUE(zrk.Open(Native(), f.path("short.zrk"), 0));
  EXPECT_EQ(FrameHex(zrk, 1), "refused");
  CReduceObjectArray records;
  uint8_t preset = 0;
  EXPECT_TRUE(zrk.GetReduceObjectsForFrame(1, preset, records));
}

TEST(ZRK, FramesRefused) {
  const SFixtures& f = Fixtures();
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), f.path("paged3.zrk"), 0));
  std::vector<uint8_t> buffer(4 * 3 * 8 + 64);
  CReduceObjectArray records;
  uint8_t preset = 0;
  const struct {
    const char* what;
    TypedImageView view;
    uint32_t frame;
  } cases[] = {
      {"float", TypedImageView(buffer.data(), EDataType::Flt32, 4, 3), 0},
      {"padded rows", TypedImageView(buffer.data(), EDataType::UInt16, 4, 3, 10), 0},
      {"narrower", TypedImageView(buffer.data(), EDataType::UInt16, 3, 3), 0},
      {"no memory", TypedImageView(nullptr, EDataType::UInt16, 4, 3), 0},
      {"beyond the last", TypedImageView(buffer.data(), EDataType::UInt16, 4, 3), 7},
      {"preset 199", TypedImageView(buffer.data(), EDataType::UInt16, 4, 3), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(zrk.GetFrame(c.view, c.frame, preset, records));
  }
  EXPECT_EQ(records.GetSize(), 0u);
  // Presets above 7 have no records: refused before any lookup.
  EXPECT_FALSE(zrk.GetReduceObjectsForFrame(6, preset, records));
  EXPECT_FALSE(zrk.GetReduceObjectsForFrame(7, preset, records));
  EXPECT_EQ(records.GetSize(), 0u);
  EXPECT_TRUE(zrk.GetReduceObjectsForFrame(4, preset, records));
  EXPECT_EQ(preset, 4);
}

TEST(ZRK, RecordObjectsOfTheRecording) {
  const SFixtures& f = Fixtures();
  struct Case {
    const char* path;
    uint32_t flags;
    std::vector<bool> available, calibrated;
    std::vector<uint32_t> numFrames;
    std::vector<double> intTime;
    std::vector<uint8_t> order;  // empty: no abatement configuration
    std::vector<uint16_t> low, high;
    uint32_t mask;
    double hfov, vfov;  // 0: no field of view
    const char* workspace;
  };
  const Case cases[] = {
      {"v5.zrk", 0, {true, false, false, false}, {false, false, false, false}, {3, 0, 0, 0}, {double(0.002f * 1000.0f)}, {}, {}, {},
       0, 0, 0, nullptr},
      {"paged3.zrk", 0, {true, true, true, false, false}, {true, true, false, false, false}, {7, 0, 0},
       {double(0.001f * 1000.0f), double(0.003f * 1000.0f), double(0.002f * 1000.0f)}, {1, 0}, {1000, 2000},
       {0x2345, 15000}, 333, 0.0125, 0.00875, "<settings unit=\"C\"/>\n"},
      {"equal.zrk", 0, {true, true, false}, {true, true, false}, {2, 0, 0},
       {double(0.001f * 1000.0f), double(0.002f * 1000.0f)}, {1, 0}, {5, 7}, {6, 8}, 333, 0, 0, nullptr},
      {"type7.zrk", 0, {true, true, false}, {false, false, false}, {2, 0, 0}, {}, {}, {}, {}, 0, 0, 0, nullptr},
      {"set_3.zrk", 2, {true, false, true, false}, {true, false, true, false}, {3, 0, 3, 0},
       {double(0.002f * 1000.0f), 0, double(0.004f * 1000.0f)}, {2, 0}, {1000, 0, 2000}, {0x2345, 0, 15000}, 333,
       1.5, 2.25, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Open(Native(), f.path(c.path), c.flags));
    zrk.setStreamOffset(1);
    CReduceObjectArray records;
    ASSERT_TRUE(zrk.GetReduceObjects(records));
    const auto info = records.GetSourceInfoForStream(1, false);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->valid);
    EXPECT_EQ(info->adBits, 14);
    EXPECT_EQ(info->camera, "Cam TQ");
    EXPECT_EQ(info->cameraSerial, "SN12345678");
    EXPECT_EQ(info->lens, "Lens 50 mm");
    EXPECT_EQ(info->filter, "Filter F1");
    EXPECT_EQ(info->dataType, EDataType::UInt16);
    EXPECT_EQ(info->pixelType, tqa::DataTypeToPixelType(EDataType::UInt16));
    EXPECT_EQ(info->imageWidth, 4);
    EXPECT_EQ(info->packetHeight, 3);
    for (uint32_t p = 0; p < 8; ++p) {
      SCOPED_TRACE(p);
      const bool available = p < c.available.size() && c.available[p];
      EXPECT_EQ(info->presets[p].available, available);
      if (!available) continue;
      EXPECT_EQ(info->presets[p].calibrated, c.calibrated[p]);
      EXPECT_EQ(info->presets[p].numFrames, c.numFrames[p]);
      if (p < c.intTime.size()) {
        EXPECT_EQ(info->presets[p].intTime, c.intTime[p]);
      }
      EXPECT_EQ(info->presets[p].frameRate, 1.0f / 0.02f);
      EXPECT_NE(records.GetFrameInfoForStream(1, static_cast<uint8_t>(p), false), nullptr);
      const auto frame = records.GetObjectOfTypeForStream<CTolvaneFrameInfoReduceObject>(1, int(p), false);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->presetNumber, static_cast<int16_t>(0xBEEF));
      const auto cal = records.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(1, int(p), false);
      EXPECT_EQ(cal != nullptr && cal->preset == p, c.calibrated[p]);
      if (c.calibrated[p]) {
        EXPECT_EQ(info->presets[p].maxTemp, cal->TMax);
        EXPECT_EQ(cal->StreamP2, 0.0f);  // left to the frames
      }
    }
    const auto abate = records.GetAbateCfgForStream(1, false);
    EXPECT_EQ(abate != nullptr, !c.order.empty());
    if (abate != nullptr) {
      EXPECT_TRUE(abate->valid);
      EXPECT_EQ(abate->source, 1);
      for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(abate->presetOrder[i], c.order[i]) << i;
      for (size_t p = 0; p < c.low.size(); ++p) {
        if (c.low[p] == 0) continue;
        EXPECT_EQ(abate->lowerLimits[p], c.low[p]) << p;
        EXPECT_EQ(abate->upperLimits[p], c.high[p]) << p;
      }
    }
    const auto parameters = records.GetObjectParametersForStream(1, false);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->source, 1);
    EXPECT_EQ(parameters->parameterFlags, c.mask);
    EXPECT_EQ(parameters->emissivity, 1.0f);
    const auto fov = records.GetFOVForStream(1, false);
    EXPECT_EQ(fov != nullptr, c.hfov != 0);
    if (fov != nullptr) {
      EXPECT_EQ(fov->iHFov, c.hfov);
      EXPECT_EQ(fov->iVFov, c.vfov);
    }
    const auto workspace = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, false);
    EXPECT_EQ(workspace != nullptr, c.workspace != nullptr);
    if (workspace != nullptr) {
      EXPECT_EQ(workspace->workspaceText, c.workspace);
    }
    const auto camera = records.GetObjectOfTypeForStream<CTolvaneCameraInfoReduceObject>(1, -1, false);
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->auxText, std::string(19, 'X').c_str());
    EXPECT_EQ(camera->auxByte, 0x5A);
    EXPECT_EQ(camera->auxInt, static_cast<int32_t>(0xCAFEBABE));
    uint32_t values[4];
    std::memcpy(values, camera->auxFloat, sizeof values);
    EXPECT_EQ(values[3], 0x44u);
    EXPECT_EQ(camera->auxBytes[0], 1);
    EXPECT_EQ(camera->auxBytes[3], 4);
    // The 17 entries are placeholders until a frame is read.
    const auto frameInfo = records.GetFrameInfoForStream(1, 0, false);
    ASSERT_NE(frameInfo, nullptr);
    ASSERT_EQ(frameInfo->NumEntries(), 4u + 17u);
    EXPECT_EQ(frameInfo->GetNameAt(4), "IntegrationTime");
    EXPECT_EQ(frameInfo->GetUnitAt(4), "us");
    EXPECT_EQ(frameInfo->GetValueAt(4), "");
    EXPECT_EQ(frameInfo->GetNameAt(20), "LockinMeanValue[3]");
  }
}

TEST(ZRK, RecordObjectsOfEachFrame) {
  const SFixtures& f = Fixtures();
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), f.path("paged3.zrk"), 0));
  struct Case {
    uint32_t frame;
    uint8_t preset;
    bool irig, withYear;
    const char* intTime;
    float seconds;
    float calTMax, streamP2;  // the calibration used: a page record's, or the main header's
  };
  const Case cases[] = {
      {0, 0, false, false, "1000", 0.001f, 400.0f, 0.25f},  // page record 0 is the main header's block
      {1, 1, true, true, "3000", 0.003f, 300.0f, 0.75f},
      {2, 2, true, false, "2000", 0.002f, 400.0f, 0.25f},  // page 2's model 4: the main header's block
      {3, 0, false, false, "2000", 0.002f, 400.0f, 0.25f},
  };
  for (const bool withPixels : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "frame " << c.frame << (withPixels ? " GetFrame" : ""));
      CReduceObjectArray records;
      uint8_t preset = 0xEE;
      std::vector<uint16_t> pixels(12);
      if (withPixels) {
        ASSERT_TRUE(zrk.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, 4, 3), c.frame, preset, records));
      } else {
        ASSERT_TRUE(zrk.GetReduceObjectsForFrame(c.frame, preset, records));
      }
      EXPECT_EQ(preset, c.preset);
      const auto info = records.GetFrameInfo(c.preset, false);
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->frame, c.frame);
      const tqa::CDateTime& t = info->frameTime;
      if (c.irig) {
        EXPECT_EQ(t.hour(), 13);
        EXPECT_EQ(t.second(), 15);
        EXPECT_EQ(t.millisecond(), 654);
        EXPECT_EQ(t.microsecond(), 321);
        EXPECT_EQ(t.dayInYear(), 200 + c.frame - 1);
        EXPECT_EQ(t.clock() == tqa::CDateTime::IrigNoYear, !c.withYear);
        if (c.withYear) {
          EXPECT_EQ(t.year(), 2021);
        }
      } else {
        EXPECT_EQ(t.year(), 2021);
        EXPECT_EQ(t.month(), 7);
        EXPECT_EQ(t.day(), 14);
        EXPECT_EQ(t.hour(), 12);
        EXPECT_EQ(t.minute(), 34);
        EXPECT_EQ(t.second(), 7);
        EXPECT_EQ(t.millisecond(), 568);
        EXPECT_EQ(t.microsecond(), 321);
      }
      EXPECT_EQ(t.timeZoneType(), tqa::CDateTime::Unknown);
      const std::map<std::string, std::string> values = {
          {"IntegrationTime", c.intTime},
          {"NumPresets", std::to_string(c.frame == 3 ? 0 : c.frame + 1)},
          {"DetectorTemp", std::vector<std::string>{"300.5", "301.5", "302.5", "303.5"}[c.frame]},
          {"SensorTemp[3]", "304.75"},
          {"PageIndex", "3"},
          {"LockinPeriod", "50000"},
          {"LockinMin", c.frame == 3 ? "T" : "F"},
          {"LockinMax", "T"},
          {"SignalNumber", "9"},
          {"LockinMeanValue[0]", std::to_string(10 + c.frame)},
      };
      ASSERT_EQ(info->NumEntries(), 4u + 17u);
      for (const auto& [name, value] : values) EXPECT_EQ(info->GetValue(name), value) << name;
      const auto frame = records.GetObjectOfType<CTolvaneFrameInfoReduceObject>(c.preset, false);
      ASSERT_NE(frame, nullptr);
      EXPECT_TRUE(frame->valid);
      EXPECT_EQ(frame->flags, 3u);
      EXPECT_EQ(frame->frame, c.frame);
      EXPECT_EQ(frame->frameCounter, c.frame);
      EXPECT_EQ(frame->timestamp, 0x0102030405060708u);
      EXPECT_EQ(frame->auxWord, 0x1234 + int(c.frame));
      EXPECT_EQ(frame->integrationTime, std::stoul(c.intTime));
      EXPECT_EQ(frame->irigFlags, c.irig ? (c.withYear ? 1 : 5) : 0);
      const auto cal = records.GetObjectOfType<CTolvaneFactoryCalReduceObject>(c.preset, false);
      ASSERT_NE(cal, nullptr);
      EXPECT_TRUE(cal->valid);
      EXPECT_EQ(cal->TMax, c.calTMax);
      EXPECT_EQ(cal->StreamP2, c.streamP2);
      EXPECT_EQ(cal->CameraTemp, 300.5f + float(c.frame));
      EXPECT_EQ(cal->IntTime, c.seconds * 1000000.0f);
    }
  }
  // Model 7: the frame's calibration record is made reset and not valid.
  ASSERT_TRUE(zrk.Open(Native(), f.path("type7.zrk"), 0));
  CReduceObjectArray records;
  uint8_t preset = 0;
  ASSERT_TRUE(zrk.GetReduceObjectsForFrame(1, preset, records));
  const auto cal = records.GetObjectOfType<CTolvaneFactoryCalReduceObject>(1, false);
  ASSERT_NE(cal, nullptr);
  EXPECT_FALSE(cal->valid);
  EXPECT_EQ(cal->TMax, 0.0f);
  std::vector<uint16_t> pixels(12);
  cal->valid = true;
  cal->TMax = 5.0f;
  ASSERT_TRUE(zrk.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, 4, 3), 1, preset, records));
  EXPECT_FALSE(cal->valid);
  EXPECT_EQ(cal->TMax, 0.0f);
}

TEST(ZRK, RegisteredAsTheEighthFormat) {
  const SFixtures& f = Fixtures();
  std::shared_ptr<tqa::file::IImagerFile> file = tqa::file::imagerFileFactory()->Open(Native(), f.path("paged3.zrk"), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->GetName(), "ZRK");
  CReduceObjectArray records;
  EXPECT_EQ(CZRKImagerFile::GetDefaultExtension(records, 0), L".zrk");
  EXPECT_EQ(file->stream(3), file->stream(0));
  EXPECT_EQ(file->stream(0)->numFrames(), 7u);
}
