// The format "KVMOV", record objects and backgrounds: the records of recordings an
// independent writer made (tests/peers/kvmov_records.py) hold what Python reads of their
// keys field by field, the Ospren windows as single precision and x86 truncation give
// them; backgrounds equal numpy's conversion of the background file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "memfilesystem.h"
#include "peer_frames.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/normfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/rcalfile.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqafile/kvmovbackground.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/correction.h"
#include "tqareduce/fennikcal.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::file::CBGFile;
using tqa::file::CKVMOVImagerFile;
using tqa::file::kFlagWholeFileSet;
using tqa::reduce::CReduceObjectArray;

namespace {

// Holds the directory by reference, so a copy costs nothing but stays usable only as long as the
// TempDir it was made from.
struct SFixtures {
  const tqatest::TempDir& dir;
  std::wstring path(const std::string& name) const { return tqa::towide(dir.file(name)); }
  // The peer's "field=value" lines of a fixture.
  std::map<std::string, std::string> fields(const std::string& name) const {
    // The split is at the first '=', so a line "a=b=c" gives the key "a" and the value "b=c". A
    // line without '=' is skipped, and a key that comes twice keeps its last value.
    std::map<std::string, std::string> values;
    std::istringstream in(tqatest::ReadText(dir.file(name + ".fields")));
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }
};

SFixtures Fixtures() { return {tqatest::PeerFrames::Get("kvmov_records.py").dir()}; }

// Opens name and fills records from it.
void Records(CKVMOVImagerFile& file, const std::string& name, uint32_t flags, CReduceObjectArray& records) {
  // ASSERT_TRUE returns from this helper alone, not from the test that called it. After a failed
  // open the caller runs on with an empty record array, which is why the tests check the first
  // record they fetch for null before using it.
  ASSERT_TRUE(file.Open(tqa::fileSystem(), Fixtures().path(name), flags)) << name;
  EXPECT_TRUE(file.GetReduceObjects(records));
}

// Joins the first count slots of the preset order with commas, so an order that starts 2, 0 gives
// "2,0" for a count of 2, the form in which the peer writes its "order" field. The count must not
// exceed the length of presetOrder.
std::string Order(const tqa::reduce::CAbateCfgReduceObject& abate, size_t count) {
  std::string text;
  for (size_t k = 0; k < count; ++k) text += (k ? "," : "") + std::to_string(abate.presetOrder[k]);
  return text;
}

// A recording of frames 16-bit counts written by the class itself, one data file without
// preset sequencing or a set of presets with it; closed, so that it is opened anew.
void WriteRecording(const std::wstring& path, uint32_t presets) {
  CReduceObjectArray records;
  // The array starts empty, so the true argument is what makes the record here. Create takes the
  // image size, pixel type and presets of the new recording from it, so it has to be filled before
  // that call.
  auto info = records.GetSourceInfo(true);
  info->valid = true;
  info->imageWidth = 2;
  info->imageHeight = 2;
  info->dataType = EDataType::UInt16;
  // One preset gives false and a single data file, two give true and a set with one member per
  // preset. The callers rely on this when they open "one.kvmov" in the first case and
  // "two-PS1.kvmov" in the second.
  info->presetSequencing = presets > 1;
  info->numPresets = static_cast<uint8_t>(presets);
  for (uint32_t p = 0; p < presets; ++p) info->presets[p].available = true;
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), path, records, 0));
  // Each preset gets two frames, and the four pixels of frame n all hold 100 + n. With two presets
  // that is 100, 101, 102, 103 going to presets 0, 1, 0, 1.
  for (uint32_t n = 0; n < 2 * presets; ++n) {
    std::vector<uint16_t> pixels(4, static_cast<uint16_t>(100 + n));
    const auto preset = static_cast<uint8_t>(n % presets);
    // PutFrame is handed the records, so the frame info of the preset it writes must exist and
    // carry a time by then. All frames share the same time, since no test here looks at it.
    records.GetFrameInfo(preset, true)->frameTime = tqa::CDateTime::ParseIrig("001:00:00:00.000000");
    ASSERT_TRUE(file.PutFrame(tqa::TypedImageView(pixels.data(), EDataType::UInt16, 2, 2), preset, records));
  }
  ASSERT_TRUE(file.Finish());
}

// The coefficients of the calibration document a fresh open of path gives, page by page:
// the radiance polynomial's, then the temperature polynomial's.
std::vector<std::vector<double>> Coefficients(const tqa::CRCalFile& document) {
  // Page p fills entries 2p and 2p + 1, and an entry is pushed even when its polynomial is empty.
  // Two documents therefore compare equal only if they agree in page count and in both polynomials
  // of each page.
  std::vector<std::vector<double>> pages;
  for (size_t p = 0; p < document.pageCount(); ++p) {
    std::vector<double> k, t;
    document.GetCoefficients(static_cast<int>(p), k);
    document.GetTempCoefficients(static_cast<int>(p), t);
    pages.push_back(k);
    pages.push_back(t);
  }
  return pages;
}

// Keeps three outcomes apart. A failed open or read gives {{-1.0}}, which no document can give
// because Coefficients returns an even number of entries; a recording without a document gives an
// empty list; otherwise the polynomials come back. A document without pages would look the same as
// none.
std::vector<std::vector<double>> DocumentCoefficients(const std::wstring& path) {
  CKVMOVImagerFile file;
  CReduceObjectArray records;
  if (!file.Open(tqa::fileSystem(), path, kFlagWholeFileSet) || !file.GetReduceObjects(records)) return {{-1.0}};
  const auto rcal = records.GetObjectOfTypeForStream<tqa::reduce::CRCalReduceObject>(0, -1, false);
  return rcal != nullptr ? Coefficients(rcal->calFile) : std::vector<std::vector<double>>{};
}

TEST(KVMOVRecords, UnitsAndBits) {
  const struct {
    const char* name;
    tqa::EUnit unit;
    tqa::ETempType scale;
    int32_t bits;
  } cases[] = {
      {"unit_eu8.kvmov", tqa::EUnit::TemperatureUser, tqa::ETempType::Kelvin, 16},
      {"unit_raw8.kvmov", tqa::EUnit::Counts, tqa::ETempType::Celsius, 16},
      {"unit_rgb24.kvmov", tqa::EUnit::RGB24, tqa::ETempType::Celsius, 8},
      {"unit_u16.kvmov", tqa::EUnit::Counts, tqa::ETempType::Celsius, 16},
      {"unit_bits10.kvmov", tqa::EUnit::RadianceUser, tqa::ETempType::Celsius, 10},
  };
  for (const auto& c : cases) {
    CKVMOVImagerFile file;
    CReduceObjectArray records;
    Records(file, c.name, 0, records);
    // With false the lookup makes nothing: a record that GetReduceObjects did not fill comes back
    // as null. With true it would be created, and the check below would pass for nothing.
    const auto info = records.GetSourceInfoForStream(0, false);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(info->baseUnit, c.unit) << c.name;
    EXPECT_EQ(info->baseTempType, c.scale) << c.name;
    EXPECT_EQ(info->adBits, c.bits) << c.name;
    // The expected type comes from the open file rather than from the table, so this line and the
    // next check that record and file agree, not which type the recording has.
    EXPECT_EQ(info->dataType, file.dataType()) << c.name;
    EXPECT_EQ(info->pixelType, tqa::DataTypeToPixelType(file.dataType())) << c.name;
  }
}

TEST(KVMOVRecords, SourceInfoTolvaneAbatementAndWorkspace) {
  const std::map<std::string, std::string> peer = Fixtures().fields("src");
  // The at() call throws when the peer wrote no such key, so a field missing from the fixture
  // fails the test instead of being compared with some default.
  const auto number = [&](const std::string& key) { return std::stod(peer.at(key)); };
  CKVMOVImagerFile file;
  CReduceObjectArray records;
  Records(file, "src-PS0.kvmov", kFlagWholeFileSet, records);
  const auto info = records.GetSourceInfoForStream(0, false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->camera, peer.at("camera"));
  EXPECT_EQ(info->classification, peer.at("classification"));
  EXPECT_EQ(info->adBits, number("adBits"));
  EXPECT_TRUE(info->presetSequencing);
  EXPECT_FALSE(info->superframing);
  EXPECT_EQ(info->imageWidth, 2);
  EXPECT_EQ(info->packetHeight, 2);
  // The set holds presets 0 and 2 with a gap between them. A reader that numbered presets by their
  // position in the set would fill slot 1 instead of slot 2 and fail here and in the loop over 1,
  // 3 and 7.
  for (const int p : {0, 2}) {
    const std::string n = std::to_string(p);
    const auto& slot = info->presets[p];
    EXPECT_TRUE(slot.available) << p;
    EXPECT_TRUE(slot.frameRateValid && slot.intTimeValid) << p;
    // The peer's text is parsed as a double and narrowed to float before the exact comparison.
    // Without the cast a rate such as 0.1 would differ from its single precision value although it
    // was read correctly.
    EXPECT_EQ(slot.frameRate, static_cast<float>(number("rate" + n))) << p;
    EXPECT_EQ(slot.intTime, number("time" + n)) << p;
    EXPECT_EQ(slot.numFrames, number("frames" + n)) << p;
    EXPECT_TRUE(slot.calibrated) << p;
    EXPECT_EQ(slot.minTemp, number("min" + n)) << p;
    EXPECT_EQ(slot.maxTemp, number("max" + n)) << p;
    const auto uv = records.GetObjectOfTypeForStream<tqa::reduce::CTolvaneFactoryCalReduceObject>(0, p, false);
    ASSERT_NE(uv, nullptr) << p;
    EXPECT_TRUE(uv->valid);
    EXPECT_EQ(uv->preset, p);
    EXPECT_EQ(uv->TMax, static_cast<float>(number("max" + n)));
    // The record is a copy of the block in every data field, under its own preset.
    const auto& block = file.tolvaneBlock(p);
    // Fields of different types are widened to double so that one loop can compare them. That
    // loses nothing, as a double holds every float and every 32-bit integer exactly. A data field
    // added to the record has to be added here too, or it goes unchecked.
    const std::pair<double, double> same[] = {
        {uv->TypeID, block.TypeID},       {uv->A, block.A},         {uv->B, block.B},
        {uv->C, block.C},                 {uv->D, block.D},         {uv->E, block.E},
        {uv->F, block.F},                 {uv->StreamP2, block.StreamP2}, {uv->Underflow, block.Underflow},
        {uv->Overflow, block.Overflow},   {uv->TMin, block.TMin},   {uv->TMax, block.TMax},
        {uv->CameraTemp, block.CameraTemp}, {uv->IntTime, block.IntTime},
    };
    for (size_t k = 0; k < std::size(same); ++k) EXPECT_EQ(same[k].first, same[k].second) << p << " field " << k;
    // 70000 lies above the 16-bit limit of 65535. Had the count passed through a 16-bit field on
    // its way, it would arrive as 70000 - 65536 = 4464.
    EXPECT_EQ(uv->Underflow, p == 0 ? 70000u : 100u);
    EXPECT_EQ(uv->stream, 0);
  }
  for (const int p : {1, 3, 7}) EXPECT_FALSE(info->presets[p].available) << p;

  // Slot 0 the preset of "uvTMax" 40; each window from its own preset's limits.
  const auto abate = records.GetAbateCfgForStream(0, false);
  ASSERT_NE(abate, nullptr);
  EXPECT_TRUE(abate->valid);
  EXPECT_EQ(Order(*abate, 2), peer.at("order"));
  for (const int p : {0, 2}) {
    // The limits are indexed by preset number, whereas presetOrder is indexed by slot and holds
    // preset numbers. A change that put the limits in slot order would mix up the windows of the
    // two presets.
    EXPECT_EQ(abate->lowerLimits[p], number("low" + std::to_string(p))) << p;
    EXPECT_EQ(abate->upperLimits[p], number("high" + std::to_string(p))) << p;
  }
  const auto parameters = records.GetObjectParametersForStream(0, false);
  ASSERT_NE(parameters, nullptr);
  EXPECT_EQ(parameters->parameterFlags, number("mask"));
  EXPECT_EQ(parameters->emissivity, static_cast<float>(number("emissivity")));
  EXPECT_EQ(parameters->distance, static_cast<float>(number("distance")));
  EXPECT_EQ(parameters->source, 1);

  const auto fov = records.GetFOV(false);
  ASSERT_NE(fov, nullptr);
  EXPECT_EQ(fov->iHFov, 20.5);
  EXPECT_EQ(fov->iVFov, 15.4);
  // The workspace file is named after the recording without its member suffix.
  const auto workspace = records.GetObjectOfTypeForStream<tqa::reduce::CWorkspaceReduceObject>(0, -1, false);
  ASSERT_NE(workspace, nullptr);
  EXPECT_EQ(workspace->workspaceText, "<workspace>src</workspace>");
  EXPECT_EQ(records.GetObjectOfTypeForStream<tqa::reduce::CRCalReduceObject>(0, -1, false), nullptr);

  // Run again, the same records are updated rather than added.
  const uint32_t size = records.GetSize();
  EXPECT_TRUE(file.GetReduceObjects(records));
  EXPECT_EQ(records.GetSize(), size);
}

TEST(KVMOVRecords, FennikAndOsprenAbatement) {
  {
    // This block has its own file and records, so nothing of the first recording can reach the
    // checks on the second one below.
    const std::map<std::string, std::string> peer = Fixtures().fields("fen");
    CKVMOVImagerFile file;
    CReduceObjectArray records;
    Records(file, "fen-PS0.kvmov", kFlagWholeFileSet, records);
    const auto abate = records.GetAbateCfgForStream(0, false);
    ASSERT_NE(abate, nullptr);
    // A single slot is compared here, and the limits are then read at index 2, the preset number,
    // not at slot 0.
    EXPECT_EQ(Order(*abate, 1), peer.at("order"));
    EXPECT_EQ(abate->lowerLimits[2], std::stoi(peer.at("low2")));
    EXPECT_EQ(abate->upperLimits[2], std::stoi(peer.at("high2")));
    EXPECT_EQ(records.GetObjectParametersForStream(0, false)->parameterFlags, std::stoul(peer.at("mask")));
    const auto info = records.GetSourceInfoForStream(0, false);
    EXPECT_EQ(info->presets[2].minTemp, std::stod(peer.at("min2")));
    EXPECT_EQ(info->presets[2].maxTemp, std::stod(peer.at("max2")));
    const auto wfc = records.GetObjectOfTypeForStream<tqa::reduce::CFennikFactoryCalReduceObject>(0, 2, false);
    ASSERT_NE(wfc, nullptr);
    EXPECT_TRUE(wfc->valid);
    EXPECT_EQ(wfc->maxCounts, 16000);
    EXPECT_EQ(wfc->lutSize, 0);
  }
  const std::map<std::string, std::string> peer = Fixtures().fields("osp");
  CKVMOVImagerFile file;
  CReduceObjectArray records;
  Records(file, "osp.kvmov", 0, records);
  const auto abate = records.GetAbateCfgForStream(0, false);
  ASSERT_NE(abate, nullptr);
  EXPECT_EQ(Order(*abate, 2), peer.at("order"));
  for (const int p : {0, 1}) {
    // The comparison is exact to one count. A product that falls just below a whole number in one
    // precision and on it in another truncates to counts that differ by one, so a window worked
    // out in double precision can fail here.
    EXPECT_EQ(abate->lowerLimits[p], std::stoi(peer.at("low" + std::to_string(p)))) << p;
    EXPECT_EQ(abate->upperLimits[p], std::stoi(peer.at("high" + std::to_string(p)))) << p;
  }
  EXPECT_EQ(records.GetObjectParametersForStream(0, false)->parameterFlags, std::stoul(peer.at("mask")));
  const auto ofc = records.GetObjectOfTypeForStream<tqa::reduce::COsprenFactoryCalReduceObject>(0, 0, false);
  ASSERT_NE(ofc, nullptr);
  // The f suffix matters: the nearest float to 373.15 is about 373.149994, so comparing with the
  // double 373.15 would fail on a correct value.
  EXPECT_EQ(ofc->calTempMax, 373.15f);
}

TEST(KVMOVRecords, DocumentFieldOfViewAndPlaceholders) {
  CKVMOVImagerFile file;
  CReduceObjectArray records;
  Records(file, "doc.kvmov", 0, records);
  // Pages without points give no abatement entry: the record is reset, the mask 0.
  const auto rcal = records.GetObjectOfTypeForStream<tqa::reduce::CRCalReduceObject>(0, -1, false);
  ASSERT_NE(rcal, nullptr);
  EXPECT_EQ(rcal->calFile.pageCount(), file.calibration().pageCount());
  const auto abate = records.GetAbateCfgForStream(0, false);
  ASSERT_NE(abate, nullptr);
  // The expected state comes from Default() itself, so the test follows the class if its reset
  // values change. The memcmp then covers every slot of the order, not just the first few.
  tqa::reduce::CAbateCfgReduceObject reset;
  reset.Default();
  EXPECT_EQ(abate->valid, reset.valid);
  EXPECT_EQ(std::memcmp(abate->presetOrder, reset.presetOrder, sizeof reset.presetOrder), 0);
  EXPECT_EQ(records.GetObjectParametersForStream(0, false)->parameterFlags, 0u);
  EXPECT_EQ(records.GetFOV(false), nullptr);  // "IHFOV" alone
  // "TIME" and "DptNum" get no placeholder; the others their unit and class.
  const auto info = records.GetFrameInfo(0, false);
  ASSERT_NE(info, nullptr);
  // The two values are "Extra" and "Emiss", both looked up below. The count is also what shows
  // that "DptNum" was left out, since only "TIME" is searched for by name.
  EXPECT_EQ(info->frameExtra.nValues(), 2);
  EXPECT_EQ(info->frameExtra.FindValue("TIME"), -1);
  EXPECT_EQ(info->frameExtra.GetUnit("Extra"), "K");
  EXPECT_EQ(info->frameExtra.GetType("Extra"), "Unclassified");
  EXPECT_GE(info->frameExtra.FindValue("Emiss"), 0);
}

TEST(KVMOVRecords, CorrectionTables) {
  const uint16_t w = 2, h = 2;
  const float gains[] = {1.0f, 1.5f, 2.0f, 0.5f};
  const short offsets[] = {-3, 0, 7, 100};
  // Both tables have to lie in the fixture directory before corr_good.kvmov is opened, because the
  // correction record is filled from them while Records runs.
  ASSERT_TRUE(tqa::CNormFile::SaveGainTable(tqa::fileSystem(), Fixtures().path("good.kqg"), w, h, 0, gains));
  ASSERT_TRUE(tqa::CNormFile::SaveOffsetTable(tqa::fileSystem(), Fixtures().path("good.kqo"), w, h, 0, offsets));
  {
    CKVMOVImagerFile file;
    CReduceObjectArray records;
    Records(file, "corr_good.kvmov", 0, records);
    const auto correction = records.GetCorrectionForStream(0, 0, false);
    ASSERT_NE(correction, nullptr);
    EXPECT_TRUE(correction->valid);
    EXPECT_EQ(correction->preset, 0);
    ASSERT_NE(correction->gains, nullptr);
    ASSERT_NE(correction->offsets, nullptr);
    // The record holds bare pointers without a length, so the 2 x 2 = 4 entries are copied into
    // vectors to be compared. The sample gains are all exact in binary, which lets the float
    // comparison be an exact one.
    EXPECT_EQ(std::vector<float>(correction->gains, correction->gains + 4), std::vector<float>(gains, gains + 4));
    EXPECT_EQ(std::vector<short>(correction->offsets, correction->offsets + 4),
              std::vector<short>(offsets, offsets + 4));
    EXPECT_EQ(correction->badPixelMap, nullptr);
  }
  // A gain file that does not load takes the record with it, good offsets or not.
  CKVMOVImagerFile file;
  CReduceObjectArray records;
  Records(file, "corr_bad.kvmov", 0, records);
  // The record must be absent altogether, not present with valid set to false.
  EXPECT_FALSE(records.HasObjectOfTypeForStream(tqa::reduce::CCorrectionReduceObject::classTypeID(), 0, false));
}

// A calibration document of the user's kind (coefficients of its pages, no points) given
// as an update reads back after a fresh open with those coefficients, in a single file and
// in a set of presets, over a recording without a document, over one updated once, and
// over one whose include file holds the polynomials of an earlier document; a removal
// after it leaves no document.
TEST(KVMOVRecords, ACalibrationUpdateWithoutPointsReadsBack) {
  const auto document = [](std::vector<std::vector<double>> pages) {
    auto r = std::make_shared<tqa::reduce::CRCalReduceObject>();
    r->valid = true;
    r->calFile.SetSpectralResponseTophat(8, 14, 0.05);
    r->calFile.SetOverrideBandpass(8, 14, true);
    for (size_t p = 0; p < pages.size(); ++p) {
      r->calFile.AddPage();
      // The second argument is the order, one less than the number of coefficients: {1e-3, 2e-6,
      // 3e-9} has three and so order 2. A page therefore needs at least one coefficient, as an
      // empty one would ask for order -1.
      r->calFile.SetOverrideCoefficients(static_cast<int>(p), static_cast<int>(pages[p].size()) - 1,
                                         pages[p].data(), true);
    }
    return r;
  };
  const struct {
    const char* name;
    uint32_t presets;
    const char* opened;
    bool earlier;  // the include file holds an earlier document's polynomials
    // The two updates are applied one after the other, and some differ in shape on purpose. Going
    // from order 2 to order 1 would show a third coefficient left behind, and going from one page
    // to two shows whether the second update can add a page.
    std::vector<std::vector<double>> first, second;
  } cases[] = {
      {"one file, one page", 1, "one.kvmov", false, {{-7.2e-4, 6.44e-7}}, {{-7.0e-4, 7.0e-7}}},
      {"a set of two, one page", 2, "two-PS1.kvmov", false, {{-7.2e-4, 6.44e-7}}, {{-7.0e-4, 7.0e-7}}},
      {"a set of two, two pages, order 2", 2, "pages-PS0.kvmov", false, {{1e-3, 2e-6, 3e-9}, {4e-3, 5e-6, 6e-9}},
       {{-1e-3, 2e-6}, {-4e-3, 5e-6}}},
      {"one file, earlier polynomials", 1, "old.kvmov", true, {{-7.2e-4, 6.44e-7}}, {{-7.0e-4, 7.0e-7}}},
      {"a set of two, earlier polynomials", 2, "older-PS0.kvmov", true, {{-7.2e-4, 6.44e-7}},
       {{-7.0e-4, 7.0e-7}, {1e-3, 2e-6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tqatest::TempDir dir;
    // The stem is the name up to the first '-' or '.', so "two-PS1.kvmov" gives "two" and
    // "one.kvmov" gives "one". The recording is written under the stem and then opened through the
    // member, so a case name must not have either character in its stem.
    const std::string stem = std::string(c.opened).substr(0, std::string(c.opened).find_first_of("-."));
    WriteRecording(tqa::towide(dir.file(stem + ".kvmov")), c.presets);
    if (c.earlier) {
      tqa::CSAFFile include;
      ASSERT_TRUE(include.Load(tqa::towide(dir.file(stem + ".inc"))));
      // These leave a first page of order 1 (0.5, 0.25), a second of order 2 (1, 2, 3) and a
      // temperature polynomial (273, 4). The first update has one page and sets no temperature
      // polynomial, so a tag it failed to replace or drop would show up as an extra page or extra
      // coefficients.
      for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
               {"PolyOrder", "1"}, {"Coeff0", "0.5"}, {"Coeff1", "0.25"}, {"PolyOrder_1", "2"}, {"Coeff0_1", "1"},
               {"Coeff1_1", "2"}, {"Coeff2_1", "3"}, {"TempPolyOrder_0", "1"}, {"TempCoeff0_0", "273"},
               {"TempCoeff1_0", "4"}})
        include.SetTagValue(name, value);
      ASSERT_TRUE(include.Save());
    }
    const std::wstring path = tqa::towide(dir.file(c.opened));
    // The order matters: the first update meets the recording as written, the second one meets a
    // recording that already holds an updated document.
    for (const auto* pages : {&c.first, &c.second}) {
      const auto update = document(*pages);
      {
        // The file object ends with this block, so the reading below goes through a new object and
        // sees what the update left on disk, not what this one still has in memory.
        CKVMOVImagerFile file;
        ASSERT_TRUE(file.Open(tqa::fileSystem(), path, kFlagWholeFileSet));
        ASSERT_TRUE(file.UpdateReduceObject(update));
      }
      EXPECT_EQ(DocumentCoefficients(path), Coefficients(update->calFile));
    }
    {
      CKVMOVImagerFile file;
      ASSERT_TRUE(file.Open(tqa::fileSystem(), path, kFlagWholeFileSet));
      ASSERT_TRUE(file.RemoveReduceObject(0, tqa::reduce::CRCalReduceObject::typeID, -1));
    }
    // An empty list also proves that the recording still opens and gives its records, since a
    // failure of either would return {{-1.0}}.
    EXPECT_EQ(DocumentCoefficients(path), std::vector<std::vector<double>>{});
  }
}

// The workspace settings of a set live under the writer's name ("rec.skvset"); one under
// the set's own name ("rec-PSX.skvset", which updates once wrote) is read first. An
// update reads back and leaves one file; a removal leaves none, and nothing older
// comes back.
TEST(KVMOVRecords, WorkspaceUpdatesAndRemovalsAgreeWithTheWriter) {
  // Fills a new record array on each call, so the text comes from the file and not from an earlier
  // reading. "no records" and "none" keep a failed read apart from a recording that has no
  // workspace.
  const auto workspace = [](CKVMOVImagerFile& file) {
    CReduceObjectArray records;
    if (!file.GetReduceObjects(records)) return std::string("no records");
    const auto w = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, false);
    return w != nullptr ? w->workspaceText : std::string("none");
  };
  const struct {
    const char* name;
    uint32_t presets;
    const char* opened;
    // These are written after the recording and before it is opened. The last case has none, so
    // there the update has to create the settings file rather than replace one.
    std::vector<std::pair<std::string, std::string>> files;  // workspace files before
    const char* reads;
  } cases[] = {
      {"a set, the writer's file", 2, "a-PS1.kvmov", {{"a.skvset", "<written/>"}}, "<written/>"},
      {"a set, an earlier update's file too", 2, "b-PS0.kvmov",
       {{"b.skvset", "<written/>"}, {"b-PSX.skvset", "<updated/>"}}, "<updated/>"},
      {"one file", 1, "c.kvmov", {{"c.skvset", "<written/>"}}, "<written/>"},
      {"a set, none", 2, "d-PS0.kvmov", {}, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tqatest::TempDir dir;
    const std::string stem = std::string(c.opened).substr(0, std::string(c.opened).find_first_of("-."));
    WriteRecording(tqa::towide(dir.file(stem + ".kvmov")), c.presets);
    for (const auto& [name, text] : c.files) tqatest::WriteFile(dir.file(name), text);
    const std::wstring path = tqa::towide(dir.file(c.opened));
    {
      CKVMOVImagerFile file;
      ASSERT_TRUE(file.Open(tqa::fileSystem(), path, kFlagWholeFileSet));
      EXPECT_EQ(workspace(file), c.reads);
      auto update = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
      update->valid = true;
      update->workspaceText = "<changed/>";
      ASSERT_TRUE(file.UpdateReduceObject(update));
    }
    EXPECT_EQ(tqatest::ReadText(dir.file(stem + ".skvset")), "<changed/>");
    // In the case with both files a leftover under the set's own name would be read ahead of the
    // one just written and hide the update.
    EXPECT_FALSE(tqa::fileSystem()->FileExists(tqa::towide(dir.file(stem + "-PSX.skvset"))));
    {
      CKVMOVImagerFile file;
      ASSERT_TRUE(file.Open(tqa::fileSystem(), path, kFlagWholeFileSet));
      EXPECT_EQ(workspace(file), "<changed/>");
      // A removal that took only one of two files would bring the other's text back, which is why
      // the reopened recording must say "none" and not merely something other than "<changed/>".
      ASSERT_TRUE(file.RemoveReduceObject(0, tqa::reduce::CWorkspaceReduceObject::typeID, -1));
    }
    CKVMOVImagerFile file;
    ASSERT_TRUE(file.Open(tqa::fileSystem(), path, kFlagWholeFileSet));
    EXPECT_EQ(workspace(file), "none");
    EXPECT_FALSE(tqa::fileSystem()->FileExists(tqa::towide(dir.file(stem + ".skvset"))));
  }
}

// The file set of a recording lists every side file there is, point tables and workspace
// settings among them (hosts copy a recording as a unit by it), each once.
TEST(KVMOVRecords, TheFileSetHoldsEverySideFile) {
  const struct {
    const char* name;
    uint32_t presets;
    const char* listed;
    std::vector<std::string> workspaces;
  } cases[] = {
      {"a set", 2, "s-PS0.kvmov", {"s.skvset"}},
      {"a set with an earlier update's settings", 2, "t-PS1.kvmov", {"t.skvset", "t-PSX.skvset"}},
      {"one file", 1, "o.kvmov", {"o.skvset"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tqatest::TempDir dir;
    const std::string stem = std::string(c.listed).substr(0, std::string(c.listed).find_first_of("-."));
    WriteRecording(tqa::towide(dir.file(stem + ".kvmov")), c.presets);
    // Only the presence of these files counts here; their text is never read back.
    for (const std::string& name : c.workspaces) tqatest::WriteFile(dir.file(name), "<w/>");
    std::vector<std::wstring> files;
    ASSERT_TRUE(CKVMOVImagerFile::GetFileSet(files, tqa::fileSystem(), tqa::towide(dir.file(c.listed)),
                                             kFlagWholeFileSet));
    std::vector<std::string> listed;
    // dir.file("") is the directory with its separator, so cutting off its length leaves the bare
    // name: with "/tmp/x/" the path "/tmp/x/s.skvset" becomes "s.skvset". The listed paths must
    // start with that same spelling of the directory.
    for (const std::wstring& f : files) listed.push_back(tqa::toutf8(f).substr(dir.file("").size()));
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> there;
    // The expected names are whatever lies on disk, not a fixed list, so a new kind of side file
    // that GetFileSet does not know fails the test. Iteration order is unspecified, hence the
    // sorting of both sides; duplicates are kept, so a file listed twice fails as well.
    for (const auto& entry : std::filesystem::directory_iterator(dir.file(""))) there.push_back(entry.path().filename().string());
    std::sort(there.begin(), there.end());
    EXPECT_EQ(listed, there);
  }
}

TEST(KVMOVBackground, Kinds) {
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Open(tqa::fileSystem(), Fixtures().path("bg.kvmov"), 0));
  // The expectation file is raw doubles in the machine's own layout, 32 bytes for the four pixels.
  // They are copied with memcpy because the string's buffer need not be aligned for doubles.
  const std::vector<double> good = [] {
    const std::string bytes = tqatest::ReadText(Fixtures().dir.file("good.bgimg.expect"));
    std::vector<double> v(bytes.size() / sizeof(double));
    std::memcpy(v.data(), bytes.data(), bytes.size());
    return v;
  }();
  ASSERT_EQ(good.size(), 4u);
  const struct {
    int preset;
    bool result;
    std::vector<double> values;
  } cases[] = {
      {0, true, {12.5, 12.5, 12.5, 12.5}},  // "fix" 12.5
      {1, true, {0, 0, 0, 0}},              // "Fix" without a value
      {2, true, {0, 0, 0, 0}},              // "None"
      {3, true, {0, 0, 0, 0}},              // another kind
      {4, false, {0, 0, 0, 0}},             // a background file of another width
      {5, false, {0, 0, 0, 0}},             // a background file of two frames
      {6, true, good},                      // no correction: the frame, clipped to 2^12 - 1
      {7, false, {0, 0, 0, 0}},             // "File" without a name
  };
  for (const auto& c : cases) {
    // The -1 filling shows what was really written. intGetBackground has to set the whole buffer
    // to zero even where it returns false, so a caller that ignores the result subtracts nothing
    // rather than stale values.
    std::vector<double> values(4, -1.0);
    EXPECT_EQ(file.intGetBackground(values.data(), c.preset), c.result) << c.preset;
    EXPECT_EQ(values, c.values) << c.preset;
  }

  CBGFile background;
  ASSERT_TRUE(background.Open(tqa::fileSystem(), Fixtures().path("two.bgimg")));
  std::vector<double> values(4, -1.0);
  EXPECT_FALSE(background.GetBackground(values.data(), 2, 2));
  // Unlike intGetBackground, the file class leaves the buffer alone when it refuses, so the -1
  // values are still there.
  EXPECT_EQ(values, std::vector<double>(4, -1.0));
  ASSERT_TRUE(background.Open(tqa::fileSystem(), Fixtures().path("good.bgimg")));
  // A height of 1 does not match the stored 2 rows and is refused. The refusal must not spoil the
  // open file, since the next call on the same object has to succeed.
  EXPECT_FALSE(background.GetBackground(values.data(), 2, 1));
  EXPECT_TRUE(background.GetBackground(values.data(), 2, 2));
  EXPECT_EQ(values, good);
}

// A background file is read at the first lookup of an opened set and kept: lookups of a
// recording's backgrounds (one per preset and frame, in a host) cost no open of their own.
// The next set the object opens reads its own.
TEST(KVMOVBackground, AFileIsReadOncePerOpenedSet) {
  tqatest::MemFileSystem fs;
  const std::string head = "HdSize auto\r\nKeyWrd IMG\r\nxPixls 2\r\nyPixls 2\r\nDaType Int16\r\nqdzCameraName c\r\n";
  // The length is given because the bytes contain zeros; without it the string would end at the
  // first one.
  const std::string frame("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
  fs.Put(L"/d/r.kvmov", head + "BGType_0 File\r\nBGFile_0 r.bgimg\r\nDATA\r\n" + frame);
  fs.Put(L"/d/r.bgimg", head + "DATA\r\n" + frame);
  // Counts how often the background's exact path was opened so far. The test compares differences
  // of this count, so opens made by Open itself do not matter.
  const auto opens = [&] { return std::count(fs.opened.begin(), fs.opened.end(), std::wstring(L"/d/r.bgimg")); };
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Open(&fs, L"/d/r.kvmov", 0));
  const auto before = opens();
  std::vector<double> values(4, -1.0);
  ASSERT_TRUE(file.intGetBackground(values.data(), 0));
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4}));
  const auto once = opens();
  // Asks for more opens, not exactly one more, because the first lookup is free to open the file
  // several times. What is fixed is that the count then stands still over the ten lookups below.
  EXPECT_GT(once, before);
  for (int k = 0; k < 10; ++k) {
    std::vector<double> again(4, -1.0);
    // These lookups pass -2 where the first passed 0 and must give the same values. The buffer is
    // new each time, so a call that wrote nothing would leave -1 and fail.
    ASSERT_TRUE(file.intGetBackground(again.data(), -2));
    EXPECT_EQ(again, values);
  }
  EXPECT_EQ(opens(), once);
  file.Close();
  ASSERT_TRUE(file.Open(&fs, L"/d/r.kvmov", 0));
  ASSERT_TRUE(file.intGetBackground(values.data(), 0));
  // The growing count is the proof that Close or the new Open dropped the kept background. The
  // values would not show it, as the buffer still holds the same numbers from the first lookup.
  EXPECT_GT(opens(), once);
}

}  // namespace
