// The format "SEQ-QRX", records: recordings and measurement blocks from an independent
// writer of the layout (Python struct, tests/peers/seqqrx_records.py) become record
// objects, ROIs and workspace settings; a big-endian recording gives the record objects
// of its little-endian twin; hostile measurement chains end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "container_checks.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "scratchmount.h"
#include "smallframes.h"
#include "support.h"
#include "tqa/iofaults.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/rcalfile.h"
#include "tqa/strings.h"
#include "tqa/xmlfile.h"
#include "tqafile/imagerfileobject.h"
#include "tqafile/seqqrxbasicdata.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/seqqrxmeasure.h"
#include "tqafile/seqqrxrecords.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/fusion.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/roilist.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

using tqa::file::CSEQQRXImagerFile;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::CRoiList;
using tqa::reduce::EIsothermUnit;
using tqa::reduce::ERoiType;
using tqa::reduce::SPointF;
using tqatest::Bytes;

namespace {

struct SFixtures {
  tqatest::TempDir dir;
  std::map<std::string, Bytes> blocks;
  std::map<std::string, int64_t> values;
  std::wstring path(const std::string& name) const { return tqa::towide(dir.file(name + ".seq")); }
};

SFixtures* fixtures = nullptr;

const SFixtures& Fixtures() {
  if (fixtures == nullptr) {
    fixtures = new SFixtures;
    for (const char* name : {"cal_points", "cal_coefficients", "cal_empty"}) {
      tqa::CRCalFile cal;
      const auto page = cal.AddPage();
      if (name == std::string("cal_points")) page->AddPoint(300.0, 1.0, 5000.0, true);
      const double coefficients[2] = {-7.2e-4, 6.44e-7};
      if (name == std::string("cal_coefficients")) cal.SetOverrideCoefficients(0, 1, coefficients, true);
      const std::string path = fixtures->dir.file(std::string(name) + ".rcal");
      if (auto f = tqa::fileSystem()->OpenFile(tqa::towide(path), tqa::EOpenMode::CreateAlways | tqa::EOpenMode::Write)) {
        EXPECT_TRUE(cal.Save(f.get(), 0));
      }
    }
    std::istringstream in(tqatest::Peer("seqqrx_records.py", {fixtures->dir.path()}));
    for (std::string kind, name; in >> kind >> name;) {
      if (kind == "block") {
        std::string hex;
        in >> hex;
        fixtures->blocks[name] = tqatest::FromHex(hex);
      } else {
        std::string key;
        int64_t v = 0;
        in >> key >> v;
        fixtures->values[name + " " + key] = v;
      }
    }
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

bool Read(const std::string& name, CReduceObjectArray& records) {
  CSEQQRXImagerFile seq;
  if (!seq.Open(tqa::fileSystem(), Fixtures().path(name), 0)) return false;
  return seq.GetReduceObjects(records);
}

template <class T>
std::shared_ptr<T> Get(CReduceObjectArray& records, int preset = -1) {
  return records.GetObjectOfTypeForStream<T>(0, preset, false);
}

// A record object as bytes: its stored form, and what it holds in memory only.
Bytes Content(const tqa::reduce::IReduceObject& record) {
  tqa::CMemFile f;
  Bytes out;
  if (record.Save(&f, 0)) out = tqatest::Contents(f);
  if (const auto* fusion = dynamic_cast<const tqa::reduce::CFusionReduceObject*>(&record))
    out.insert(out.end(), fusion->fusionData.begin(), fusion->fusionData.end());
  if (const auto* info = dynamic_cast<const tqa::reduce::CSourceInfoReduceObject*>(&record)) {
    out.push_back(info->gps.isValid() ? 1 : 0);
  }
  out.push_back(record.valid ? 1 : 0);
  return out;
}

std::vector<std::string> Names(const CReduceObjectArray& records) {
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r->GetName());
  return names;
}

TEST(SEQQRXRecordsTest, BothByteOrdersGiveEqualRecordObjects) {
  for (const char* stem : {"full", "one"}) {
    SCOPED_TRACE(stem);
    CReduceObjectArray le, be;
    ASSERT_TRUE(Read(std::string(stem) + "_le", le));
    ASSERT_TRUE(Read(std::string(stem) + "_be", be));
    ASSERT_EQ(Names(le), Names(be));
    for (uint32_t k = 0; k < le.GetSize(); ++k) EXPECT_EQ(Content(*le.GetAt(k)), Content(*be.GetAt(k))) << le.GetAt(k)->GetName();
    // Frame by frame too.
    CSEQQRXImagerFile a, b;
    ASSERT_TRUE(a.Open(tqa::fileSystem(), Fixtures().path(std::string(stem) + "_le"), 0));
    ASSERT_TRUE(b.Open(tqa::fileSystem(), Fixtures().path(std::string(stem) + "_be"), 0));
    for (uint32_t frame = 0; frame < a.numFrames(); ++frame) {
      CReduceObjectArray x, y;
      uint8_t px = 9, py = 9;
      ASSERT_TRUE(a.GetReduceObjectsForFrame(frame, px, x));
      ASSERT_TRUE(b.GetReduceObjectsForFrame(frame, py, y));
      ASSERT_EQ(Names(x), Names(y));
      for (uint32_t k = 0; k < x.GetSize(); ++k) EXPECT_EQ(Content(*x.GetAt(k)), Content(*y.GetAt(k)));
    }
  }
  // The records are made in their order, the first container's before the workspace.
  CReduceObjectArray records;
  ASSERT_TRUE(Read("full_le", records));
  EXPECT_EQ(Names(records), (std::vector<std::string>{"SourceInfo", "BrevixFactoryCal", "ObjectParameters",
                                                      "BrevixCameraInfo", "FrameInfo", "Fusion", "Correction",
                                                      "FOV", "Workspace"}));
}

TEST(SEQQRXRecordsTest, TheSourceInfoOfTheFirstFrame) {
  CReduceObjectArray records;
  // Fields the record does not give keep what they held.
  const auto info = records.GetSourceInfoForStream(0, true);
  info->bandpassValid = true;
  info->baseTempType = tqa::ETempType::Fahrenheit;
  info->presets[2].available = true;
  ASSERT_TRUE(Read("full_le", records));
  EXPECT_EQ(info->adBits, 16);
  EXPECT_EQ(info->camera, "XQ-640 rev 2");
  EXPECT_EQ(info->cameraModel, "XQ-640 rev 2");
  EXPECT_EQ(info->cameraPartNumber, "PN-77");
  EXPECT_EQ(info->cameraSerial, "SN123456");
  EXPECT_EQ(info->lens + "|" + info->lensPartNumber + "|" + info->lensSerial, "Lens 25|L-PN|L-SN");
  EXPECT_EQ(info->filter + "|" + info->filterPartNumber + "|" + info->filterSerial, "Filter NB|F-PN|F-SN");
  EXPECT_TRUE(info->presets[0].available);
  EXPECT_EQ(info->presets[0].frameRate, 30.0f);
  EXPECT_EQ(info->presets[0].numFrames, 3u);
  EXPECT_EQ(info->presets[0].minTemp, 253.5);
  EXPECT_EQ(info->presets[0].maxTemp, 423.25);
  EXPECT_FALSE(info->presets[2].available);
  EXPECT_EQ(info->pixelType, tqa::kPixelTypeGrayscaleUInt16);
  EXPECT_EQ(info->imageWidth, 64);
  EXPECT_EQ(info->packetHeight, 48);
  EXPECT_TRUE(info->timeValid);
  EXPECT_EQ(info->time.asTimestampUnix(), 1700000000);
  EXPECT_EQ(info->time.millisecond(), 250);
  EXPECT_EQ(info->time.timeZoneBias(), 120);
  EXPECT_TRUE(info->bandpassValid);
  EXPECT_EQ(info->baseTempType, tqa::ETempType::Fahrenheit);
  // Time 0 in zone 60, and a model of 32 characters without a zero byte.
  CReduceObjectArray one;
  ASSERT_TRUE(Read("one_le", one));
  const auto first = Get<tqa::reduce::CSourceInfoReduceObject>(one);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->time.asTimestampFiletime(), 116444736000000000);
  EXPECT_EQ(first->time.timeZoneType(), tqa::CDateTime::Utc);
  EXPECT_EQ(first->time.timeZoneBias(), -60);
  EXPECT_EQ(first->cameraModel, std::string(32, 'M'));
  EXPECT_EQ(first->presets[0].numFrames, 1u);
}

TEST(SEQQRXRecordsTest, TablesFieldOfViewAndFusionOfTheFirstContainer) {
  using tqa::reduce::CCorrectionReduceObject;
  using tqa::reduce::CFOVReduceObject;
  const struct {
    const char* name;
    int mask;  // -1: no Correction object
    int fov;   // -1: no FOV object, else 1 first flag | 2 second flag
    double pairs[4];
  } cases[] = {
      {"full_le", 7, 3, {1.25, 1.5, 2.5, 3.0}},
      {"one_le", 1, 2, {0, 0, 4.0, 5.0}},
      {"bare", -1, -1, {}},
      {"bad_gain", -1, 1, {1.0, 2.0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CReduceObjectArray records;
    ASSERT_TRUE(Read(c.name, records));
    const auto correction = records.GetCorrectionForStream(0, 0, false);
    ASSERT_EQ(correction == nullptr, c.mask < 0);
    if (correction != nullptr) {
      EXPECT_TRUE(correction->valid);
      EXPECT_EQ(correction->tableFlags, c.mask);
      EXPECT_EQ(correction->width, 64u);
      EXPECT_EQ(correction->offsets == nullptr, (c.mask & 2) == 0);
    }
    const auto fov = records.GetFOVForStream(0, false);
    ASSERT_EQ(fov == nullptr, c.fov < 0);
    if (fov != nullptr) {
      EXPECT_EQ(fov->valid, (c.fov & 1) != 0);
      EXPECT_EQ(fov->cameraIFovValid, (c.fov & 2) != 0);
      EXPECT_EQ((std::vector<double>{fov->iHFov, fov->iVFov, fov->cameraIHFov, fov->cameraIVFov}),
                std::vector<double>(c.pairs, c.pairs + 4));
    }
  }
  // The tables hold the writer's values.
  CReduceObjectArray records;
  ASSERT_TRUE(Read("full_le", records));
  const auto correction = records.GetCorrectionForStream(0, 0, false);
  ASSERT_NE(correction, nullptr);
  uint32_t bits = 0;
  std::memcpy(&bits, correction->gains, 4);
  EXPECT_EQ(bits, Fixtures().values.at("full gain"));
  EXPECT_EQ(correction->offsets[0], Fixtures().values.at("full offset"));
  int64_t flagged = 0;
  for (uint32_t k = 0; k < 64 * 48; ++k) flagged += correction->badPixelFlags[k];
  EXPECT_EQ(flagged, Fixtures().values.at("full badpixels"));
  // The fusion record of the first frame, as stored.
  const auto fusion = records.GetObjectOfType<tqa::reduce::CFusionReduceObject>(0, false);
  ASSERT_NE(fusion, nullptr);
  EXPECT_TRUE(fusion->valid);
  EXPECT_EQ(tqa::file::fusion::level(fusion->fusionData), 1000u);
  EXPECT_EQ(tqa::file::fusion::pipRight(fusion->fusionData), 20);
  EXPECT_EQ(tqa::file::fusion::hcfAlpha(fusion->fusionData), 2.25f);
}

// The calibration document of the first container, when it calibrates: by its points, or
// by coefficients given without them (the user units then come from those).
TEST(SEQQRXRecordsTest, TheCalibrationOfTheFirstContainerWhenItHasPointsOrCoefficients) {
  CReduceObjectArray records;
  ASSERT_TRUE(Read("cal_points", records));
  const auto cal = Get<tqa::reduce::CRCalReduceObject>(records);
  ASSERT_NE(cal, nullptr);
  EXPECT_TRUE(cal->valid);
  ASSERT_EQ(cal->calFile.pageCount(), 1u);
  EXPECT_EQ(cal->calFile.pages[0]->pointCount(), 1u);
  CReduceObjectArray coefficients;
  ASSERT_TRUE(Read("cal_coefficients", coefficients));
  const auto byCoefficients = Get<tqa::reduce::CRCalReduceObject>(coefficients);
  ASSERT_NE(byCoefficients, nullptr);
  EXPECT_TRUE(byCoefficients->valid);
  std::vector<double> k;
  ASSERT_TRUE(byCoefficients->calFile.GetCoefficients(0, k));
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[1], 6.44e-7);
  CReduceObjectArray empty;
  ASSERT_TRUE(Read("cal_empty", empty));
  EXPECT_EQ(Get<tqa::reduce::CRCalReduceObject>(empty), nullptr);
}

TEST(SEQQRXRecordsTest, FrameRecordsAndMarks) {
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(tqa::fileSystem(), Fixtures().path("full_le"), 0));
  // frame, Mark, MarkStart, MarkStop ("" when the frame's marks are not valid)
  const struct {
    uint32_t frame;
    const char* marks[3];
  } cases[] = {{0, {"", "", ""}}, {1, {"T", "T", "F"}}, {2, {"F", "F", "T"}}};
  CReduceObjectArray records;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    uint8_t preset = 7;
    ASSERT_TRUE(seq.GetReduceObjectsForFrame(c.frame, preset, records));
    EXPECT_EQ(preset, 0);
    const auto info = records.GetFrameInfoForStream(0, 0, false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->frame, c.frame);
    EXPECT_EQ(info->frameExtra.GetValue("Mark"), c.marks[0]);
    EXPECT_EQ(info->frameExtra.GetValue("MarkStart"), c.marks[1]);
    EXPECT_EQ(info->frameExtra.GetValue("MarkStop"), c.marks[2]);
  }
  EXPECT_EQ(Names(records), (std::vector<std::string>{"FrameInfo", "ObjectParameters", "BrevixFactoryCal",
                                                      "BrevixCameraInfo"}));
  // A frame that is not there still leaves the records in the array.
  CReduceObjectArray none;
  uint8_t preset = 0;
  EXPECT_FALSE(seq.GetReduceObjectsForFrame(3, preset, none));
  EXPECT_EQ(none.GetSize(), 4u);
}

std::string ListXml(const CRoiList& list) {
  tqa::CXMLFile xml;
  list.SaveXml(xml, CRoiList::kAll);
  return xml.SaveToString();
}

CRoiList Rois(const std::string& block) {
  CRoiList list;
  list.SetImageSize(64, 48);
  tqa::file::measure::AddMeasurementRois(Fixtures().blocks.at(block), 64, 48, list);
  return list;
}

TEST(SEQQRXRecordsTest, MeasurementFunctionsBecomeRois) {
  const CRoiList list = Rois("shapes_le");
  // The unknown type, the isotherm of kind 3 and the polyline of 4-byte points are skipped.
  const struct {
    const char* name;
    ERoiType type;
    std::vector<SPointF> points;
  } cases[] = {
      {"Sp12", ERoiType::Cursor, {{10, 20}}},
      {"Bx3", ERoiType::Rect, {{5, 6}, {15, 6}, {15, 10}, {5, 10}}},
      {"El7", ERoiType::Ellipse, {{40, 45}, {60, 45}, {60, 35}, {40, 35}}},
      {"Li2", ERoiType::Line, {{1, 2}, {30, 40}}},
      {"Is4", ERoiType::Isotherm, {}},
      {"Is5", ERoiType::Isotherm, {}},
      {"Is6", ERoiType::Isotherm, {}},
      {"Pl10", ERoiType::MultiLine, {{1, 1}, {20, 5}, {30, 25}, {-3, 40}}},
      {"Pg11", ERoiType::Polygon, {{10, 10}, {40, 10}, {25, 35}}},
  };
  ASSERT_EQ(list.size(), std::size(cases) + 1);
  for (uint32_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.name);
    const auto roi = list.at(k + 1);
    EXPECT_EQ(roi->name, c.name);
    EXPECT_EQ(roi->type, c.type);
    EXPECT_EQ(roi->points, c.points);
    EXPECT_EQ(roi->paletteIndex, static_cast<int32_t>(k));
    EXPECT_EQ(roi->imageWidth, 64u);
    EXPECT_EQ(roi->imageHeight, 48u);
    EXPECT_EQ(roi->useEmissivity, k == 0);
    EXPECT_EQ(roi->emissivity, k == 0 ? 0.5 : 0.875);
    EXPECT_EQ(roi->distance, k == 0 ? 7.25 : 3.5);
    EXPECT_FALSE(roi->useDistance);
  }
  // Isotherm limits: Kelvin in four temperature units, counts as counts.
  const auto unit = [](EIsothermUnit u) { return static_cast<size_t>(u); };
  const auto kelvin = list.at(5);
  EXPECT_TRUE(kelvin->useMin && kelvin->useMax);
  const struct {
    EIsothermUnit unit;
    float min, max;
  } limits[] = {{EIsothermUnit::TemperatureK, 300.0f, 310.0f},
                {EIsothermUnit::TemperatureC, 26.85f, 36.85f},
                {EIsothermUnit::TemperatureF, 80.33f, 98.33f},
                {EIsothermUnit::TemperatureR, 540.0f, 558.0f}};
  for (const auto& l : limits) {
    EXPECT_EQ(kelvin->isothermMin[unit(l.unit)], static_cast<double>(l.min));
    EXPECT_EQ(kelvin->isothermMax[unit(l.unit)], static_cast<double>(l.max));
    EXPECT_FALSE(kelvin->isothermDirty[unit(l.unit)]);
  }
  EXPECT_TRUE(kelvin->isothermDirty[unit(EIsothermUnit::Counts)]);
  const auto counts = list.at(6);
  EXPECT_TRUE(counts->useMin);
  EXPECT_FALSE(counts->useMax);
  EXPECT_EQ(counts->isothermMin[unit(EIsothermUnit::Counts)], 1000.0);
  EXPECT_EQ(counts->isothermMax[unit(EIsothermUnit::Counts)], 2000.0);
  EXPECT_FALSE(counts->isothermDirty[unit(EIsothermUnit::Counts)]);
  EXPECT_TRUE(counts->isothermDirty[unit(EIsothermUnit::TemperatureK)]);
  EXPECT_FALSE(list.at(7)->useMin);
  EXPECT_TRUE(list.at(7)->useMax);
  // A big-endian block gives the same regions.
  for (const char* stem : {"shapes", "short", "long"}) {
    SCOPED_TRACE(stem);
    EXPECT_EQ(ListXml(Rois(std::string(stem) + "_be")), ListXml(Rois(std::string(stem) + "_le")));
  }
}

TEST(SEQQRXRecordsTest, MeasurementChainsEndAndShortRecordsReadZeros) {
  const struct {
    const char* block;
    uint32_t rois;
  } cases[] = {
      {"selflink", 1},  {"loop", 2},       {"outside", 1},  {"first_outside", 0},
      {"many", 256},    {"huge_count", 1}, {"short_le", 1}, {"long_le", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    const CRoiList list = Rois(c.block);
    EXPECT_EQ(list.size(), c.rois + 1);
  }
  // The seventeenth region takes palette index 0 again.
  const CRoiList many = Rois("many");
  EXPECT_EQ(many.at(16)->paletteIndex, 15);
  EXPECT_EQ(many.at(17)->paletteIndex, 0);
  // Of 65,535 points only the one that reaches into the block (the record's name) is made.
  EXPECT_EQ(Rois("huge_count").at(1)->points.size(), 1u);
  // A header of 20 bytes has no emissivity or distance; a box of 2 data bytes only x.
  const auto box = Rois("short_le").at(1);
  EXPECT_EQ(box->name, "Bx1");
  EXPECT_EQ(box->points, (std::vector<SPointF>{{9, 0}, {9, 0}, {9, 0}, {9, 0}}));
  EXPECT_EQ(box->emissivity, 0.0);
  EXPECT_EQ(box->distance, 0.0);
  // A header of 40 bytes: the 36 read, the data behind all 40.
  const auto spot = Rois("long_le").at(1);
  EXPECT_EQ(spot->points, (std::vector<SPointF>{{3, 4}}));
  EXPECT_EQ(spot->emissivity, 0.875);
}

// The workspace text of a recording, and its root parsed.
std::string WorkspaceText(const std::string& name) {
  CReduceObjectArray records;
  EXPECT_TRUE(Read(name, records));
  const auto workspace = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, false);
  EXPECT_NE(workspace, nullptr);
  if (workspace == nullptr) return "";
  EXPECT_TRUE(workspace->valid);
  return workspace->workspaceText;
}

std::string Attribute(const std::string& text, const std::string& path) {
  tqa::CXMLFile xml;
  if (!xml.LoadFromString(text)) return "unreadable";
  return tqa::GetValue(xml.root, path, "absent");
}

TEST(SEQQRXRecordsTest, WorkspaceSettingsFromTheMeasurementBlockAndTheFusionRecord) {
  // recording, mode, levelAndSpanValue min and max ("absent" outside fusion mode)
  const struct {
    const char* name;
    const char* mode;
    const char* min;
    const char* max;
  } cases[] = {
      // Level and span go with sub-mode 7 whatever the mode.
      {"full_le", "Fusion", "850", "1150"},  {"one_le", "PIP", "850", "1150"},
      {"fusion_mode_1_0_2", "Thermal", "absent", "absent"},
      {"fusion_mode_1_0_1", "Blending", "absent", "absent"},
      {"fusion_mode_1_0_0", "Visible", "absent", "absent"},
      {"fusion_mode_3", "QLT", "850", "1150"},
      {"fusion_mode_9", "Thermal", "850", "1150"},
      {"fusion_mode_1_5", "Thermal", "absent", "absent"},
      // Half the span above the level: the lower end stays at 0.
      {"fusion_span_3000", "Fusion", "0", "2500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = WorkspaceText(c.name);
    EXPECT_EQ(Attribute(text, "qltFusionOptions/@mode"), c.mode);
    EXPECT_EQ(Attribute(text, "qltFusionOptions/@blend"), "0.5");
    EXPECT_EQ(Attribute(text, "qltFusionOptions/@hcfAlpha"), "2.25");
    EXPECT_EQ(Attribute(text, "qltFusionOptions/pip/@top") + " " + Attribute(text, "qltFusionOptions/pip/@left") +
                  " " + Attribute(text, "qltFusionOptions/pip/@bottom") + " " +
                  Attribute(text, "qltFusionOptions/pip/@right"),
              "6 5 31 21");
    EXPECT_EQ(Attribute(text, "qltFusionOptions/levelAndSpanValues/levelAndSpanValue/@min"), c.min);
    EXPECT_EQ(Attribute(text, "qltFusionOptions/levelAndSpanValues/levelAndSpanValue/@max"), c.max);
  }
  const std::string full = WorkspaceText("full_le");
  EXPECT_EQ(Attribute(full, "qltFusionOptions/levelAndSpanValues/@scaledMax"), "1");
  EXPECT_EQ(Attribute(full, "qltFusionOptions/levelAndSpanValues/levelAndSpanValue/@unit"), "Counts");
  // The ROI list of the last frame's block, read back through the list's own XML.
  tqa::CXMLFile xml;
  ASSERT_TRUE(xml.LoadFromString(full));
  ASSERT_TRUE(xml.FindFirst("workspaceFileSettings") && xml.FindFirstChild("roiList"));
  CRoiList back;
  back.SetImageSize(64, 48);
  ASSERT_TRUE(back.LoadXml(xml));
  EXPECT_EQ(ListXml(back), ListXml(Rois("shapes_le")));
  // The big-endian twin writes the same text.
  EXPECT_EQ(WorkspaceText("full_be"), full);
  EXPECT_EQ(WorkspaceText("one_be"), WorkspaceText("one_le"));
}

TEST(SEQQRXRecordsTest, SavedWorkspacesAndRecordingsWithoutMeasurements) {
  // A saved workspace wins over the measurement block.
  EXPECT_EQ(WorkspaceText("saved"), "<workspaceFileSettings saved=\"1\"/>");
  // Without entries 33 and 42, and with a saved workspace cut short or whose text runs past
  // its entry: the root and a list of the whole-image region alone, no fusion options;
  // a saved workspace that does not load says so.
  for (const char* name : {"bare", "saved_cut", "saved_unloadable", "fusion_first"}) {
    SCOPED_TRACE(name);
    tqatest::LogCapture log;
    const std::string text = WorkspaceText(name);
    if (std::string(name) == "saved_unloadable") {
      EXPECT_NE(log.Take().find("the saved workspace does not load"), std::string::npos);
    }
    EXPECT_EQ(Attribute(text, "qltFusionOptions/@mode"), "absent");
    tqa::CXMLFile xml;
    ASSERT_TRUE(xml.LoadFromString(text));
    ASSERT_TRUE(xml.FindFirst("workspaceFileSettings") && xml.FindFirstChild("roiList"));
    CRoiList back;
    ASSERT_TRUE(back.LoadXml(xml));
    EXPECT_EQ(back.size(), 1u);
  }
  // The fusion record of the first frame is still read when the last has none.
  CReduceObjectArray records;
  ASSERT_TRUE(Read("fusion_first", records));
  EXPECT_NE(records.GetObjectOfType<tqa::reduce::CFusionReduceObject>(0, false), nullptr);
}

TEST(SEQQRXRecordsTest, TheFieldOfViewRecordBothWays) {
  tqa::reduce::CFOVReduceObject fov;
  fov.valid = false;
  fov.iHFov = 1.5;
  fov.iVFov = 2.5;
  fov.cameraIFovValid = true;
  fov.cameraIHFov = 3.5;
  fov.cameraIVFov = 4.5;
  CSEQQRXImagerFile::SSourceInfo r;
  tqa::file::FOVToSourceInfo(fov, r);
  EXPECT_EQ(r.spare, 1u);
  EXPECT_EQ(r.fovFirstValid, 0u);
  EXPECT_EQ(r.fovSecondValid, 1u);
  EXPECT_TRUE(tqa::file::HasFieldOfView(r));
  tqa::reduce::CFOVReduceObject back;
  back.valid = true;
  tqa::file::SourceInfoToFOV(r, back);
  EXPECT_FALSE(back.valid);
  EXPECT_TRUE(back.cameraIFovValid);
  EXPECT_EQ((std::vector<double>{back.iHFov, back.iVFov, back.cameraIHFov, back.cameraIVFov}),
            (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
}

TEST(SEQQRXRecordsTest, NamedBasicDataFields) {
  namespace bd = tqa::file::basicdata;
  tqa::SBasicData r;
  std::memset(r.bytes, 0xAB, sizeof r.bytes);
  bd::SetFrameGeometry(r, 320, 240);
  EXPECT_EQ(r.Get<uint16_t>(12), 319);
  EXPECT_EQ(bd::geometry.lastY(r), 239);
  bd::cameraInfo.cameraModel.set(r, "short");
  EXPECT_EQ(bd::cameraInfo.cameraModel(r), "short");
  EXPECT_EQ(r.bytes[212 + 31], 0);
  EXPECT_EQ(r.bytes[244], 0xAB);
  bd::filterInfo.serial.set(r, std::string(20, 'S'));
  EXPECT_EQ(bd::filterInfo.serial(r), std::string(16, 'S'));
  const auto time = tqa::CDateTime::FromTimestampFiletime(116444736000000000 + 12345678, tqa::CDateTime::Utc, 0);
  bd::SetFrameTime(r, time);
  EXPECT_EQ(bd::presentInfo.timeSeconds(r), 1u);
  EXPECT_EQ(bd::presentInfo.timeMilliseconds(r), 234u);
}

}  // namespace

namespace {

// A workspace record whose text holds size bytes of note, and a gain table of the
// fixtures' frame size: the records the in-place and working-copy changes below add.
std::shared_ptr<tqa::reduce::CWorkspaceReduceObject> SizedWorkspace(size_t size) {
  auto w = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
  w->valid = true;
  w->workspaceText = "<workspaceFileSettings note=\"" + std::string(size, 'n') + "\"/>";
  return w;
}

std::shared_ptr<tqa::reduce::CCorrectionReduceObject> GainTable() {
  auto gain = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
  gain->Create(64, 48, 0, tqa::reduce::CCorrectionReduceObject::kGains);
  gain->valid = true;
  return gain;
}

}  // namespace

namespace {

// Attaching a recording applies the ROIs its measurement block gave.
TEST(SEQQRXRecordsTest, AttachingAppliesTheMeasurementRois) {
  auto seq = std::make_shared<CSEQQRXImagerFile>();
  ASSERT_TRUE(seq->Open(tqa::fileSystem(), Fixtures().path("full_le"), 0));
  tqa::file::CImagerFile object;
  ASSERT_TRUE(object.Attach(seq));
  std::vector<std::string> names;
  for (const auto& roi : object.rois()) names.push_back(roi->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Image", "Sp12", "Bx3", "El7", "Li2", "Is4", "Is5", "Is6", "Pl10",
                                             "Pg11"}));
}

}  // namespace

// Record changes of recordings another writer made, on a disk with room for a few times
// the record and not for a copy of the recording: what leaves the frames where they are
// (the field of view rewritten, a saved workspace grown at the end of the last container)
// goes in place and reads back after a reopen; a gain table added to the first container,
// which moves every frame, needs room for a copy, and a disk without it leaves the
// recording as it was.
TEST(SEQQRXRecordsTest, ChangesThatLeaveTheFramesNeedRoomForTheirRecordOnly) {
  tqatest::TempDir dir;
  const std::string path = dir.file("r.seq");
  const auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
  fov->valid = true;
  fov->iHFov = 33.5;
  fov->iVFov = 25.0;
  const auto workspace = SizedWorkspace;
  const auto gain = GainTable();
  struct SCase {
    const char* what;
    const char* fixture;
    std::shared_ptr<tqa::reduce::IReduceObject> first;  // made before, with room enough
    std::shared_ptr<tqa::reduce::IReduceObject> change;
    bool fits;
  };
  const SCase cases[] = {
      {"the field of view rewritten", "full_le", nullptr, fov, true},
      {"a saved workspace grown", "full_le", workspace(40), workspace(400), true},
      {"a gain table added", "bare", nullptr, gain, false},
  };
  constexpr int64_t kRoom = 3000;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = tqatest::ReadFile(tqa::toutf8(Fixtures().path(c.fixture)));
    ASSERT_GT(before.size(), 4 * static_cast<size_t>(kRoom));
    tqatest::WriteFile(path, before);
    Bytes start = before;
    bool changed = false;
    {
      CSEQQRXImagerFile seq;
      ASSERT_TRUE(seq.Open(tqa::fileSystem(), tqa::towide(path), 0));
      if (c.first != nullptr) {
        ASSERT_TRUE(seq.UpdateReduceObject(c.first));
        start = tqatest::ReadFile(path);
      }
      tqa::SIoFaultPlan plan;
      plan.capacity = kRoom;
      plan.folder = dir.path();
      tqa::SetIoFaultPlan(plan);
      changed = seq.UpdateReduceObject(c.change);
      tqa::ClearIoFaultPlan();
    }
    EXPECT_EQ(changed, c.fits);
    EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"r.seq"});
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(tqa::fileSystem(), tqa::towide(path), 0));
    ASSERT_EQ(seq.numFrames(), c.fixture == std::string("bare") ? 2u : 3u);
    CReduceObjectArray records;
    ASSERT_TRUE(seq.GetReduceObjects(records));
    if (!c.fits) {
      EXPECT_EQ(tqatest::ReadFile(path), start);
      continue;
    }
    if (const auto w = std::dynamic_pointer_cast<tqa::reduce::CWorkspaceReduceObject>(c.change)) {
      const auto saved = Get<tqa::reduce::CWorkspaceReduceObject>(records);
      ASSERT_NE(saved, nullptr);
      EXPECT_EQ(saved->workspaceText, w->workspaceText);
    } else {
      const auto read = records.GetFOV(false);
      ASSERT_NE(read, nullptr);
      EXPECT_TRUE(read->valid);
      EXPECT_EQ(read->iHFov, 33.5);
    }
  }
}

namespace {

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every frame's pixels of an open recording, as hashes.
std::string FramePixels(CSEQQRXImagerFile& seq) {
  std::ostringstream out;
  std::vector<uint16_t> pixels(size_t{seq.width()} * seq.height());
  for (uint32_t k = 0; k < seq.numFrames(); ++k) {
    uint8_t preset = 0;
    CReduceObjectArray frameRecords;
    const bool read = seq.GetFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, seq.width(), seq.height()),
                                   k, preset, frameRecords);
    const std::string_view bytes(reinterpret_cast<const char*>(pixels.data()), pixels.size() * 2);
    out << "; frame " << k << (read ? " " + std::to_string(std::hash<std::string_view>()(bytes)) : " unread");
  }
  return out.str();
}

// What an open recording shows: its frame table, the saved workspace and field of view,
// the first container's calibration points, and every frame's pixels.
std::string Shown(CSEQQRXImagerFile& seq) {
  std::ostringstream out;
  out << seq.numFrames() << " frames " << seq.width() << "x" << seq.height() << ":";
  for (const auto& m : seq.frames()) out << " " << m.offset << "+" << m.size;
  out << "; calibration pages " << seq.calibration().pageCount() << "; gps "
      << std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(&seq.gps()), sizeof seq.gps()));
  CReduceObjectArray records;
  if (seq.GetReduceObjects(records)) {
    if (const auto w = Get<tqa::reduce::CWorkspaceReduceObject>(records)) out << "; workspace " << w->workspaceText;
    if (const auto f = records.GetFOV(false); f != nullptr && f->valid) out << "; fov " << f->iHFov;
    if (const auto c = Get<tqa::reduce::CCorrectionReduceObject>(records, 0); c != nullptr && c->gains != nullptr)
      out << "; gains " << c->gains[0];
  }
  return out.str() + FramePixels(seq);
}

}  // namespace

// A run of changes of one open recording, some made in place (the field of view rewritten,
// the saved workspace added, grown, shrunk and removed), some in a working copy (tables
// added to the first container, which move the frames): after each the open object shows
// what a fresh open of the file shows.
TEST(SEQQRXRecordsTest, AfterEachChangeTheOpenRecordingShowsWhatTheFileHolds) {
  tqatest::TempDir dir;
  const std::string path = dir.file("r.seq");
  const auto fov = [](double h) {
    auto f = std::make_shared<tqa::reduce::CFOVReduceObject>();
    f->valid = true;
    f->iHFov = h;
    f->iVFov = 25.0;
    return f;
  };
  const auto workspace = SizedWorkspace;
  const auto gain = GainTable();
  const std::function<bool(CSEQQRXImagerFile&)> changes[] = {
      [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(fov(31.0)); },
      [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(workspace(40)); },
      [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(workspace(900)); },
      [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(fov(32.5)); },
      [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(workspace(10)); },
      [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(gain); },
      [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(workspace(300)); },
      [&](CSEQQRXImagerFile& s) { return s.RemoveReduceObject(0, tqa::reduce::CWorkspaceReduceObject::typeID, -1); },
      [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(fov(20.0)); },
  };
  for (const char* fixture : {"full_le", "bare"}) {
    SCOPED_TRACE(fixture);
    tqatest::WriteFile(path, tqatest::ReadFile(tqa::toutf8(Fixtures().path(fixture))));
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(tqa::fileSystem(), tqa::towide(path), 0));
    std::string before = Shown(seq);
    for (size_t k = 0; k < std::size(changes); ++k) {
      SCOPED_TRACE("change " + std::to_string(k));
      ASSERT_TRUE(changes[k](seq));
      CSEQQRXImagerFile fresh;
      ASSERT_TRUE(fresh.Open(tqa::fileSystem(), tqa::towide(path), 0));
      const std::string shown = Shown(seq);
      EXPECT_EQ(shown, Shown(fresh));
      EXPECT_NE(shown, before);
      before = shown;
    }
  }
}

namespace {

// The bytes of a recording after change, made on the recording before opened by path (a
// file at path) or through a caller's stream; empty where it does not open.
Bytes ChangedBytes(const Bytes& before, const std::string& path, bool byPath,
                   const std::function<void(CSEQQRXImagerFile&)>& change) {
  CSEQQRXImagerFile seq;
  tqatest::WriteFile(path, before);
  if (!(byPath ? seq.Open(tqa::fileSystem(), tqa::towide(path), 0) : seq.Open(tqatest::OwnedFileOf(before), 0))) {
    ADD_FAILURE() << "the recording does not open";
    return {};
  }
  change(seq);
  if (byPath) {
    seq.Close();
    return tqatest::ReadFile(path);
  }
  std::unique_ptr<tqa::IFile> out = seq.ReleaseFile();
  Bytes after(out != nullptr ? static_cast<size_t>(out->GetSize()) : 0);
  EXPECT_TRUE(out != nullptr && out->Seek(0, tqa::IFile::kBegin) == 0 &&
              out->Read(after.data(), static_cast<uint32_t>(after.size())) == after.size());
  return after;
}

}  // namespace

// Recordings found by fuzzing whose second frame stands behind a damaged container, found
// only by stepping over it by the first frame's length. A change that resizes the first
// container (a field of view or a gain table added, the correction tables removed) would
// move that frame where the step no longer lands: it is refused with one line and the
// recording stays byte for byte, by path and through a caller's stream. Changes that keep
// the first container's length (a field of view rewritten, a gain table of the same size)
// and changes of the last container go in, and both frames stay.
TEST(SEQQRXRecordsTest, AChangeThatWouldLeaveAFrameUnfoundIsRefused) {
  using tqa::reduce::CCorrectionReduceObject;
  const auto fov = [] {
    auto f = std::make_shared<tqa::reduce::CFOVReduceObject>();
    f->valid = true;
    f->iHFov = 21.5;
    return f;
  };
  const auto gain = [](float value) {
    auto c = std::make_shared<CCorrectionReduceObject>();
    c->Create(4, 3, 0, CCorrectionReduceObject::kGains);
    c->valid = true;
    for (int i = 0; i < 12; ++i) c->gains[i] = value;
    return c;
  };
  const struct {
    const char* what;
    const char* file;
    std::function<bool(CSEQQRXImagerFile&)> change;
    bool refused;
  } cases[] = {
      {"a field of view added", "seqqrx-frame2-behind-damaged-7836b.seq",
       [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(fov()); }, true},
      {"a gain table added", "seqqrx-frame2-behind-damaged-7836b.seq",
       [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(gain(1.5f)); }, true},
      {"a workspace added to the last frame", "seqqrx-frame2-behind-damaged-7836b.seq",
       [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(SizedWorkspace(30)); }, false},
      {"the correction tables removed", "seqqrx-ours-frame2-behind-damaged-9418b.seq",
       [&](CSEQQRXImagerFile& s) { return s.RemoveReduceObject(0, CCorrectionReduceObject::typeID, 0); }, true},
      {"a field of view added", "seqqrx-ours-frame2-behind-damaged-9418b.seq",
       [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(fov()); }, false},
      {"the workspace of the last frame removed", "seqqrx-ours-frame2-behind-damaged-9418b.seq",
       [&](CSEQQRXImagerFile& s) { return s.RemoveReduceObject(0, tqa::reduce::CWorkspaceReduceObject::typeID, -1); },
       false},
  };
  tqatest::TempDir dir;
  const std::string path = dir.file("r.seq");
  for (const auto& c : cases) {
    const Bytes before = tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + c.file));
    for (const bool byPath : {true, false}) {
      SCOPED_TRACE(std::string(c.file) + ": " + c.what + (byPath ? ", by path" : ", a caller's stream"));
      tqatest::LogCapture log;
      bool changed = false;
      const Bytes after = ChangedBytes(before, path, byPath, [&](CSEQQRXImagerFile& seq) {
        EXPECT_EQ(seq.numFrames(), 2u);
        changed = c.change(seq);
        EXPECT_EQ(seq.numFrames(), 2u);
      });
      const std::string lines = log.Take();
      EXPECT_EQ(changed, !c.refused) << lines;
      if (c.refused) {
        EXPECT_EQ(after, before);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_NE(lines.find(" would leave frames of the recording unfound; the recording is as it was."),
                  std::string::npos)
            << lines;
      }
      CSEQQRXImagerFile again;
      ASSERT_TRUE(again.Open(tqatest::OwnedFileOf(after), 0));
      EXPECT_EQ(again.numFrames(), 2u);
    }
  }
}

// Recordings followed by bytes that are no container, with a bare container header or a
// copy of the last frame where the frame table's walk would land once the last container
// were resized and the bytes behind it moved. Every record change, by path and through a
// caller's stream, either goes in with the recording's frames as they were (their number
// and pixels, the frame table after a fresh open the object's own) or is refused with the
// file byte for byte as it was and no journal left; the object reads its frames on.
TEST(SEQQRXRecordsTest, EveryChangeOfARecordingWithBytesBehindItsLastFrameKeepsItsFrames) {
  using tqa::reduce::CCorrectionReduceObject;
  using tqa::reduce::CWorkspaceReduceObject;
  const auto fov = [] {
    auto f = std::make_shared<tqa::reduce::CFOVReduceObject>();
    f->valid = true;
    f->iHFov = 21.5;
    f->iVFov = 17.0;
    return f;
  };
  const auto gain = [](uint32_t w, uint32_t h) {
    auto c = std::make_shared<CCorrectionReduceObject>();
    c->Create(w, h, 0, CCorrectionReduceObject::kGains);
    c->valid = true;
    for (uint32_t i = 0; i < w * h; ++i) c->gains[i] = 1.25f;
    return c;
  };
  // The note length of a saved workspace that grows the last container by as much as
  // puts the container header or frame behind it where the walk lands after the change.
  size_t landing = 0;
  const struct {
    const char* what;
    std::function<bool(CSEQQRXImagerFile&)> change;
    bool landing = false;
    // Whether what a fresh open shows (Shown) holds the record as the change saved it.
    std::function<bool(const std::string&)> saved;
  } changes[] = {
      {"a workspace that lands the walk on the bytes behind",
       [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(SizedWorkspace(landing)); }, true,
       [&](const std::string& shown) { return Holds(shown, "; workspace " + SizedWorkspace(landing)->workspaceText); }},
      {"a small workspace saved", [](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(SizedWorkspace(30)); }, false,
       [](const std::string& shown) { return Holds(shown, "; workspace " + SizedWorkspace(30)->workspaceText); }},
      {"a large workspace saved", [](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(SizedWorkspace(700)); },
       false, [](const std::string& shown) { return Holds(shown, "; workspace " + SizedWorkspace(700)->workspaceText); }},
      {"the workspace saved twice at one size",
       [](CSEQQRXImagerFile& s) {
         const bool first = s.UpdateReduceObject(SizedWorkspace(50));
         return s.UpdateReduceObject(SizedWorkspace(50)) && first;
       },
       false, [](const std::string& shown) { return Holds(shown, "; workspace " + SizedWorkspace(50)->workspaceText); }},
      // (Without one saved, the workspace read is made from the measurement block.)
      {"the workspace removed",
       [](CSEQQRXImagerFile& s) { return s.RemoveReduceObject(0, CWorkspaceReduceObject::typeID, -1); }, false,
       [](const std::string& shown) { return !Holds(shown, "note=\""); }},
      {"a field of view saved", [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(fov()); }, false,
       [](const std::string& shown) { return Holds(shown, "; fov 21.5"); }},
      {"the field of view removed",
       [](CSEQQRXImagerFile& s) { return s.RemoveReduceObject(0, tqa::reduce::CFOVReduceObject::typeID, -1); }, false,
       [](const std::string& shown) { return !Holds(shown, "; fov "); }},
      {"a gain table saved",
       [&](CSEQQRXImagerFile& s) { return s.UpdateReduceObject(gain(s.width(), s.height())); }, false,
       [](const std::string& shown) { return Holds(shown, "; gains 1.25"); }},
      {"the correction tables removed",
       [](CSEQQRXImagerFile& s) { return s.RemoveReduceObject(0, CCorrectionReduceObject::typeID, 0); }, false,
       [](const std::string& shown) { return !Holds(shown, "; gains "); }},
  };
  const char* const files[] = {
      "seqqrx-tail/le-3-frames-stray-header-behind-ws-update-unopenable-11168b.seq",
      "seqqrx-tail/one-frame-stray-header-at-2L-plus-248-ws-update-unopenable-6986b.seq",
      "seqqrx-tail/one-frame-with-workspace-stray-header-ws-removal-unopenable-7114b.seq",
      "seqqrx-tail/one-frame-copy-at-2L-plus-248-ws-update-2-frames-10253b.seq",
      "seqqrx-tail/crash-fuzzer-min-ws-update-false-unopenable-7004b",
      "seqqrx-tail/crash-fuzzer-found-ws-update-2-frames-9721b",
      // The same with what lies behind cut short by the end of the file: a container
      // header whose index is cut, or a frame whose workspace is.
      "seqqrx-cut/one-frame-cut-header-at-2L-plus-248-ws-update-unopenable-7074b.seq",
      "seqqrx-cut/one-frame-cut-header-at-2L-plus-1050-correction-update-unopenable-7876b.seq",
      "seqqrx-cut/le-3-frames-cut-header-behind-ws-update-unopenable-11256b.seq",
      "seqqrx-cut/one-frame-cut-frame-at-2L-plus-248-ws-update-2-frames-10451b.seq",
      "seqqrx-cut/le-3-frames-cut-frame-behind-ws-update-4-frames-14633b.seq",
      "seqqrx-cut/crash-fuzzer-found-correction-update-false-unopenable-9929b",
      "seqqrx-cut/crash-fuzzer-found-r2-fov-update-false-unopenable-8907b",
      "seqqrx-cut/one-frame-workspace-cut-50-registry-refuses-3533b.seq",
      "seqqrx-cut/crash-fuzzer-found-probe-refuses-open-takes-5692b",
      "seqqrx-cut/le-3-frames-workspace-cut-50-registry-opens-control-8296b.seq",
  };
  tqatest::TempDir dir;
  const std::string path = dir.file("r.seq");
  for (const char* file : files) {
    const Bytes before = tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + file));
    std::string frames;
    int64_t end = 0, last = 0;
    {
      CSEQQRXImagerFile seq;
      ASSERT_TRUE(seq.Open(tqatest::OwnedFileOf(before), 0)) << file;
      frames = FramePixels(seq);
      end = seq.frames().back().offset + seq.frames().back().size;
      last = seq.frames().back().size;
    }
    // How much a workspace of a note of n bytes grows the recording without its tail.
    const auto growth = [&](size_t n) -> int64_t {
      CSEQQRXImagerFile seq;
      if (!seq.Open(tqatest::OwnedFileOf(Bytes(before.begin(), before.begin() + end)), 0) ||
          !seq.UpdateReduceObject(SizedWorkspace(n)))
        return -1;
      std::unique_ptr<tqa::IFile> out = seq.ReleaseFile();
      return out != nullptr ? out->GetSize() - end : -1;
    };
    // A container header or frame behind: the walk lands on the first that a growth of
    // what lies between it and the recording's end, less the last frame's length, reaches.
    const std::string_view tail(reinterpret_cast<const char*>(before.data()) + end, before.size() - end);
    const int64_t base = growth(100);
    // A recording whose last container the end of the file cuts short takes no change.
    const bool cutShort = base < 0;
    landing = 0;
    for (size_t at = tail.find(std::string_view("QRX\0", 4)); landing == 0 && at != std::string_view::npos;
         at = tail.find(std::string_view("QRX\0", 4), at + 1)) {
      const int64_t wanted = static_cast<int64_t>(at) - last;
      if (cutShort || wanted + 100 < base) continue;
      landing = static_cast<size_t>(wanted + 100 - base);
      ASSERT_EQ(growth(landing), wanted) << file;
    }
    for (const auto& c : changes) {
      if (c.landing && landing == 0) continue;  // no header within a growth's reach
      for (const bool byPath : {true, false}) {
        SCOPED_TRACE(std::string(file) + ": " + c.what + (byPath ? ", by path" : ", a caller's stream"));
        tqatest::LogCapture log;
        bool changed = false;
        std::string shown;
        const Bytes after = ChangedBytes(before, path, byPath, [&](CSEQQRXImagerFile& seq) {
          changed = c.change(seq);
          // The object reads the recording the file now holds, whatever the change said.
          EXPECT_EQ(FramePixels(seq), frames);
          shown = Shown(seq);
        });
        const std::string lines = log.Take();
        EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"r.seq"});
        if (!changed) {
          EXPECT_EQ(after, before) << lines;
          // One line a refusal (after the open's warning of a container cut short).
          const char* const refused = cutShort
                                          ? "a recording whose last frame's container is cut short takes no change"
                                          : " would leave frames of the recording unfound; the recording is as it was.";
          size_t refusals = 0;
          for (size_t at = lines.find(refused); at != std::string::npos; at = lines.find(refused, at + 1)) ++refusals;
          EXPECT_GE(refusals, 1u) << lines;
          EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<std::ptrdiff_t>(refusals + cutShort))
              << lines;
          continue;
        }
        EXPECT_FALSE(cutShort) << lines;
        CSEQQRXImagerFile again;
        ASSERT_TRUE(again.Open(tqatest::OwnedFileOf(after), 0)) << lines;
        EXPECT_EQ(FramePixels(again), frames) << lines;
        // What the change saved is what a fresh open reads.
        EXPECT_EQ(Shown(again), shown) << lines;
        EXPECT_TRUE(c.saved(shown)) << shown;
      }
    }
  }
}

namespace {

// The bytes this process has handed to write(2), pwrite(2) and the kernel's copies so far,
// or taken from read(2) and pread(2) (/proc/self/io); -1 where the kernel does not count
// them.
int64_t BytesMoved(const std::string& which) {
  std::ifstream io("/proc/self/io");
  std::string key;
  for (int64_t value = 0; io >> key >> value;) {
    if (key == which + ":") return value;
  }
  return -1;
}
int64_t BytesWritten() { return BytesMoved("wchar"); }
int64_t BytesRead() { return BytesMoved("rchar"); }

}  // namespace

namespace {

// A recording of frames small frames at path, made in a moment: two written, then the
// second's container again and again. Empty where it cannot be made.
Bytes LongRecording(const std::string& path, uint32_t frames) {
  constexpr uint32_t kW = tqatest::small::kW, kH = tqatest::small::kH;
  {
    CReduceObjectArray r;
    tqatest::small::BrevixCounts(r);
    CSEQQRXImagerFile seq;
    if (!seq.Create(tqa::fileSystem(), tqa::towide(path), r, 0)) return {};
    std::vector<uint16_t> p(size_t{kW} * kH);
    for (uint16_t n = 0; n < 2; ++n) {
      std::fill(p.begin(), p.end(), static_cast<uint16_t>(1000 + n));
      if (!seq.PutFrame(tqa::TypedImageView(p.data(), tqa::EDataType::UInt16, kW, kH), 0, r)) return {};
    }
    if (!seq.Finish()) return {};
  }
  Bytes bytes = tqatest::ReadFile(path);
  CSEQQRXImagerFile seq;
  if (!seq.Open(tqatest::OwnedFileOf(bytes), 0) || seq.numFrames() != 2) return {};
  const auto second = seq.frames()[1];
  if (second.offset + second.size != static_cast<int64_t>(bytes.size())) return {};
  const Bytes frame(bytes.begin() + second.offset, bytes.end());
  for (uint32_t k = 2; k < frames; ++k) bytes.insert(bytes.end(), frame.begin(), frame.end());
  tqatest::WriteFile(path, bytes);
  return bytes;
}

// A stream over bytes that counts its reads and the jumps among them (a read that does
// not start where the one before ended), and may give at most a few bytes a read.
class CCountedReads : public tqa::CMemFile {
 public:
  uint32_t most = UINT32_MAX;
  int reads = 0, jumps = 0;
  uint32_t Read(void* data, uint32_t count) override {
    const int64_t at = GetPosition();
    ++reads;
    if (at != end_) ++jumps;
    const uint32_t got = CMemFile::Read(data, std::min(count, most));
    end_ = at + got;
    return got;
  }

 private:
  int64_t end_ = 0;
};

}  // namespace

// The walk of a long recording's containers reads the file forwards in long runs: a few
// transfers for thousands of small frames and no jump among them, the probe's one; short
// transfers give the same frames.
TEST(SEQQRXRecordsTest, TheWalkReadsALongRecordingForwardsInFewTransfers) {
  tqatest::TempDir dir;
  constexpr uint32_t kFrames = 4000;
  const Bytes bytes = LongRecording(dir.file("long.seq"), kFrames);
  ASSERT_FALSE(bytes.empty());
  std::vector<CSEQQRXImagerFile::SMulti> table;
  for (const uint32_t most : {UINT32_MAX, 1000u}) {
    SCOPED_TRACE(most);
    auto f = std::make_unique<CCountedReads>();
    tqatest::Fill(*f, bytes);
    f->most = most;
    CCountedReads& counted = *f;
    ASSERT_TRUE(CSEQQRXImagerFile::CanOpenFile(f.get(), 0));
    EXPECT_LE(counted.reads, most == UINT32_MAX ? 1 : 70);
    counted.reads = counted.jumps = 0;
    f->Seek(0, tqa::IFile::kBegin);
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(std::move(f), 0));
    ASSERT_EQ(seq.numFrames(), kFrames);
    if (most == UINT32_MAX) {
      // The first container's records, and one run a mebibyte.
      EXPECT_LE(counted.reads, static_cast<int>(bytes.size() >> 20) + 4) << bytes.size() << " bytes";
      EXPECT_LE(counted.jumps, 3);
      table = seq.frames();
    } else {
      EXPECT_TRUE(std::equal(table.begin(), table.end(), seq.frames().begin(), seq.frames().end(),
                             [](const auto& a, const auto& b) { return a.offset == b.offset && a.size == b.size; }));
    }
  }
}

// The first field of view of a long recording adds an entry to the first container and
// moves every frame behind it: the working copy is written once, in order, the entry in
// its place, not copied and then moved, and the recording is read once. Every frame stays, each where it was moved to.
// The changes made in place then (the field of view rewritten, a workspace saved at the
// end) read their container, not every frame's, to prove the frames where they were.
TEST(SEQQRXRecordsTest, ALongRecordingIsWrittenOnceByItsFirstFieldOfViewAndReadInPartByLaterChanges) {
  if (BytesWritten() < 0) GTEST_SKIP() << "the kernel counts no bytes written (/proc/self/io)";
  tqatest::TempDir dir;
  const std::string path = dir.file("long.seq");
  constexpr uint32_t kFrames = 3000;
  ASSERT_FALSE(LongRecording(path, kFrames).empty());
  const int64_t size = static_cast<int64_t>(tqatest::ReadFile(path).size());
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(tqa::fileSystem(), tqa::towide(path), 0));
  ASSERT_EQ(seq.numFrames(), kFrames);
  const std::string frames = FramePixels(seq);
  auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
  fov->valid = true;
  fov->iHFov = 30.5;
  const int64_t before = BytesWritten(), readBefore = BytesRead();
  ASSERT_TRUE(seq.UpdateReduceObject(fov));
  const int64_t written = BytesWritten() - before;
  // Read once: the copy's check proves the frames behind the first container by what the
  // copy knows of its bytes, and the table follows from the check.
  const int64_t read = BytesRead() - readBefore;
  EXPECT_LE(static_cast<double>(read), 1.5 * static_cast<double>(size)) << read << " bytes read for a file of " << size;
  const int64_t grown = static_cast<int64_t>(tqatest::ReadFile(path).size());
  EXPECT_GT(grown, size);
  EXPECT_GE(written, grown);
  EXPECT_LE(static_cast<double>(written), 1.5 * static_cast<double>(size)) << written << " bytes for a file of " << size;
  EXPECT_EQ(FramePixels(seq), frames);
  fov->iHFov = 31.5;
  for (const std::shared_ptr<tqa::reduce::IReduceObject>& change :
       std::vector<std::shared_ptr<tqa::reduce::IReduceObject>>{fov, SizedWorkspace(200), SizedWorkspace(200)}) {
    const int64_t read = BytesRead();
    ASSERT_TRUE(seq.UpdateReduceObject(change));
    EXPECT_LT(BytesRead() - read, size / 8) << change->GetName();
  }
  CSEQQRXImagerFile again;
  ASSERT_TRUE(again.Open(tqa::fileSystem(), tqa::towide(path), 0));
  EXPECT_EQ(FramePixels(again), frames);
  EXPECT_EQ(again.frames().size(), size_t{kFrames});
}

// On the cards recordings are carried on (exFAT and FAT32 through FUSE), where the working
// copy has a hidden name and is read back before it takes the file's place, the first
// field of view reads the recording once and the copy once for its check, and writes the
// copy once: nothing else, no scratch file of the check. Every frame stays, after a
// remount as well.
TEST(SEQQRXRecordsTest, AFirstFieldOfViewOnACardWritesItsCopyOnceAndReadsTheRecordingAndItsCopyOnce) {
  if (BytesWritten() < 0) GTEST_SKIP() << "the kernel counts no bytes written (/proc/self/io)";
  constexpr uint32_t kFrames = 3000;
  for (const tqatest::MountKind kind : {tqatest::MountKind::Exfat, tqatest::MountKind::Fat32}) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) continue;  // it has said why on the output
    // Made beside the card and copied onto it, as a card is filled.
    tqatest::TempDir dir;
    const std::string path = mount.file("long.seq"), made = dir.file("long.seq");
    ASSERT_FALSE(LongRecording(made, kFrames).empty());
    ASSERT_EQ(std::system(("cp '" + made + "' '" + path + "' && sync").c_str()), 0);
    ASSERT_TRUE(std::filesystem::remove(made));
    const auto size = static_cast<double>(tqatest::ReadFile(path).size());
    std::string frames;
    {
      CSEQQRXImagerFile seq;
      ASSERT_TRUE(seq.Open(tqa::fileSystem(), tqa::towide(path), 0));
      frames = FramePixels(seq);
      auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
      fov->valid = true;
      fov->iHFov = 30.5;
      const int64_t written = BytesWritten(), read = BytesRead();
      tqatest::LogCapture log;
      ASSERT_TRUE(seq.UpdateReduceObject(fov)) << log.Take();
      EXPECT_LE(static_cast<double>(BytesRead() - read), 2.25 * size) << "bytes read for a file of " << size;
      EXPECT_LE(static_cast<double>(BytesWritten() - written), 1.1 * size) << "bytes written for a file of " << size;
      EXPECT_EQ(FramePixels(seq), frames);
    }
    ASSERT_TRUE(mount.Remount()) << mount.reason();
    CSEQQRXImagerFile again;
    ASSERT_TRUE(again.Open(tqa::fileSystem(), tqa::towide(path), 0));
    EXPECT_EQ(FramePixels(again), frames);
    EXPECT_EQ(again.frames().size(), size_t{kFrames});
  }
}
