// The format "KVMOV", creation: the score by the record set, the keys, include file and
// data-file headers Create and CreatePreset write for a synthetic recording (against texts
// kept in tests/data/kvmov/, and float texts against Python's shortest forms), the naming
// and calibration rules, and refusals that would leave a set that does not read back.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/kvmov/kvmovplatformkeys.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/typedbuffer.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::file::CKVMOVImagerFile;
using tqa::reduce::CReduceObjectArray;
using Score = tqa::file::IImagerFile::ECanCreateResult;
namespace kvmov = tqa::file::kvmov;
namespace reduce = tqa::reduce;

namespace {

// A source info with this pixel type lowers the score to Partial, whereas the same records without
// it give Full.
const tqa::SGuid kBayerGRBG{0x7525DAE9, 0x627A, 0x4550, {0x85, 0xDC, 0x23, 0xB7, 0x54, 0x1A, 0xE7, 0xCC}};

// Fetches the record of type T, creating it where there is none, and returns a pointer shared with
// the array, so fields set afterwards are seen by Create. Preset -1 stands for a record that
// applies to all presets. A record with valid false is left out of account.
template <class T>
std::shared_ptr<T> Add(CReduceObjectArray& records, int preset = -1, bool valid = true) {
  auto record = records.GetObjectOfType<T>(preset, true);
  record->valid = valid;
  return record;
}

// Describes a recording of three presets, 4 by 3 pixels each. The array owns the object, so the
// returned reference lasts as long as the array does. Later calls of GetSourceInfo(false) rely on
// this having run first.
reduce::CSourceInfoReduceObject& Source(CReduceObjectArray& records) {
  auto info = records.GetSourceInfo(true);
  info->valid = true;
  info->imageWidth = 4;
  info->imageHeight = 3;
  info->dataType = EDataType::UInt16;
  info->presetSequencing = true;
  info->numPresets = 3;
  info->adBits = 14;
  info->camera = "cam A";
  for (uint32_t p = 0; p < 3; ++p) {
    // Preset hands out a const reference, so the cast is needed to fill in the fields.
    auto& preset = const_cast<reduce::CSourceInfoReduceObject::SPresetInfo&>(info->Preset(p));
    preset.available = true;
    preset.frameRate = 30.0f + static_cast<float>(p);
    // Preset 2 has values, 32 and 0.003, but both are marked as not valid. A writer that ignored
    // the marks would put them into the keys, where the comparison with the kept text would show
    // them.
    preset.frameRateValid = p != 2;
    preset.intTime = 0.001 * (p + 1);
    preset.intTimeValid = p != 2;
  }
  return *info;
}

// Pages of calibration points, one background of each kind, polynomials and tags.
void AddCalibration(CReduceObjectArray& records, uint32_t pages = 2) {
  // Made for preset -1, so one calibration document serves the whole recording and its pages stand
  // for the presets.
  auto rcal = Add<reduce::CRCalReduceObject>(records);
  tqa::CRCalFile& doc = rcal->calFile;
  doc.SetSpectralResponseTophat(8, 14, 0.05);
  doc.SetRange(12.5, true);
  doc.SetFOV(20.0, 15.0, true);
  doc.SetTag("Operator", "lab 3");
  for (uint32_t k = 0; k < pages; ++k) {
    auto page = doc.AddPage();
    // Every page gets slightly different points: the first is 5 at 900 on page 0 and 6 at 910 on
    // page 1. Pages mixed up on the way to the keys would thus change the result.
    page->AddPoint(5.0 + k, 0.98, 900 + 10.0 * k, true);
    page->AddPoint(60, 0.98, 3000 + 40.0 * k, true);
    page->AddPoint(120, 0.98, 5600 + 25.0 * k, true);
    doc.SetTag(static_cast<int>(k), "Lens", "f/" + std::to_string(k + 1));
  }
  // Sets the background of page 1, so a caller has to ask for at least two pages.
  doc.SetBackgroundType(1, tqa::CRCalFile::EBackgroundType::value);
  doc.SetBackgroundValue(1, 12.5);
}

// Lists the keys by index and not by name, so the comparison with the kept text fixes their order
// as well as their values.
std::string Keys(const CKVMOVImagerFile& file) {
  std::string text;
  for (uint32_t i = 0; i < file.nTags(); ++i) text += file.GetTagName(i) + "=" + file.GetTagValue(i) + "\n";
  return text;
}

// Reads a kept text from the source tree's test data, whose folder the build passes in as a macro.
std::string Golden(const std::string& name) { return tqatest::ReadText(std::string(TQA_TEST_DATA) + "/kvmov/" + name); }

TEST(KVMOVCreate, ScoreByTheRecordSet) {
  enum Extra { kNone, kOspren, kBrevix, kCorrectionCamera, kRCalCamera, kTolvaneCal, kFennik, kBayer, kInvalidOspren,
               kCorrectionCameraOspren, kSecondStream, kNoSource };
  struct Case {
    const char* what;
    Extra extra;
    uint32_t flags;
    Score expected;
  };
  // The rows also fix the order of the rules. 0x208 gives None although it contains 0x08, so the
  // single-stream rule comes first; 0x08 alone gives Full even with an Ospren record, which
  // otherwise means Partial. A correction or a calibration together with a camera gives Full, but
  // an Ospren record beside them takes it down to Partial again.
  const Case cases[] = {
      {"no source info", kNoSource, 0, Score::None},
      {"single stream before abated", kNone, 0x208, Score::None},
      {"abated whatever the records", kOspren, 0x08, Score::Full},
      {"two streams", kSecondStream, 0, Score::None},
      {"Ospren", kOspren, 0, Score::Partial},
      {"Brevix", kBrevix, 0, Score::Partial},
      {"correction and camera", kCorrectionCamera, 0, Score::Full},
      {"calibration and camera", kRCalCamera, 0, Score::Full},
      {"correction, camera and Ospren", kCorrectionCameraOspren, 0, Score::Partial},
      {"Tolvane calibration", kTolvaneCal, 0, Score::Partial},
      {"Fennik", kFennik, 0, Score::Full},
      {"Bayer stream", kBayer, 0, Score::Partial},
      {"another pixel type", kNone, 0, Score::Full},
      {"an invalid record is ignored", kInvalidOspren, 0, Score::Full},
  };
  for (const Case& c : cases) {
    CReduceObjectArray records;
    // Without a source info the array stays empty, the one case where the score has nothing to go
    // by.
    if (c.extra != kNoSource) Source(records);
    switch (c.extra) {
      case kOspren: Add<reduce::COsprenFactoryCalReduceObject>(records); break;
      case kInvalidOspren: Add<reduce::COsprenFactoryCalReduceObject>(records, -1, false); break;
      case kBrevix: Add<reduce::CBrevixFactoryCalReduceObject>(records); break;
      // Falls through on purpose, so this case has the correction and the camera as well as the
      // Ospren record.
      case kCorrectionCameraOspren: Add<reduce::COsprenFactoryCalReduceObject>(records); [[fallthrough]];
      case kCorrectionCamera:
        Add<reduce::CCorrectionReduceObject>(records);
        Add<reduce::CTolvaneCameraInfoReduceObject>(records);
        break;
      case kRCalCamera:
        Add<reduce::CRCalReduceObject>(records);
        Add<reduce::CTolvaneCameraInfoReduceObject>(records);
        break;
      case kTolvaneCal: Add<reduce::CTolvaneFactoryCalReduceObject>(records); break;
      case kFennik: Add<reduce::CFennikFactoryCalReduceObject>(records); break;
      // Changes the source info made above instead of creating one; the pointer is set because
      // only kNoSource skips that step.
      case kBayer: records.GetSourceInfo(false)->pixelType = kBayerGRBG; break;
      // The info of stream 1 must be created and marked valid to count as a second stream.
      case kSecondStream: records.GetSourceInfoForStream(1, true)->valid = true; break;
      default: break;
    }
    // The score is a static question about records and flags: no object is set up and no file is
    // written.
    EXPECT_EQ(CKVMOVImagerFile::CanCreate(records, c.flags), c.expected) << c.what;
  }
}

// A recording of three presets with correction tables for preset 0, a calibration of two
// pages, a field of view, a Fennik calibration of preset 1 and workspace settings.
struct SRecording {
  // Each test declares the recording before the file object, so the records outlive it.
  CReduceObjectArray records;
  SRecording() {
    Source(records);
    AddCalibration(records);
    auto fov = Add<reduce::CFOVReduceObject>(records);
    fov->iHFov = 24.5;
    fov->iVFov = 18.25;
    // Belongs to preset 1 alone, so its keys may appear with the suffix of that preset only.
    auto fennik = Add<reduce::CFennikFactoryCalReduceObject>(records, 1);
    fennik->polyOrder = 2;
    // All seven places are filled although the order is 2. The products also test the number
    // texts: 0.1 * 3 is 0.30000000000000004 as a double, and the kept text has to show such digits
    // as they are.
    for (int i = 0; i < 7; ++i) fennik->coeff[i] = 0.1 * (i + 1);
    fennik->R = 1234.5;
    fennik->B = 1428.0;
    fennik->F = 1.0;
    // A float field: 0.1f is not the same number as the double 0.1, so its text shows which of the
    // two was written.
    fennik->minTemp = 0.1f;
    fennik->maxTemp = 150.0f;
    fennik->maxCounts = 16383;
    fennik->atmX = 1.9;
    auto correction = Add<reduce::CCorrectionReduceObject>(records, 0);
    // Tables of the image's size, for gains and offsets but not for bad pixels. That is why the
    // first creation test expects "rec-PS0.kqg" and "rec-PS0.kqo" but no "rec-PS0.kbp".
    correction->Create(4, 3, 0, reduce::CCorrectionReduceObject::kGains | reduce::CCorrectionReduceObject::kOffsets);
    correction->valid = true;
    Add<reduce::CWorkspaceReduceObject>(records)->workspaceText = "<workspace/>";
  }
};

TEST(KVMOVCreate, KeysIncludeFileAndHeadersAsKept) {
  tqatest::TempDir dir;
  SRecording recording;
  CKVMOVImagerFile file;
  // Create alone already writes the include file, the calibration document, the correction tables
  // and the settings; the data files wait for CreatePreset.
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("rec.kvmov")), recording.records, 0));
  EXPECT_TRUE(file.isCreated());
  EXPECT_EQ(Keys(file), Golden("create_keys.txt"));
  EXPECT_EQ(tqatest::ReadText(dir.file("rec.inc")), Golden("create_include.inc"));
  EXPECT_EQ(tqatest::ReadText(dir.file("rec.skvset")), "<workspace/>");
  // Preset 0 has its tables, the others none; no data file exists before a preset's first.
  for (const char* name : {"rec-PS0.kqg", "rec-PS0.kqo", "rec.cal"}) EXPECT_TRUE(tqa::fileSystem()->IsFile(tqa::towide(dir.file(name)))) << name;
  for (const char* name : {"rec-PS0.kbp", "rec-PS1.kqg", "rec-PS0.kvmov", "rec.msk"}) EXPECT_FALSE(tqa::fileSystem()->IsFile(tqa::towide(dir.file(name)))) << name;

  // Has to come before CreatePreset, which writes this text at the start of the preset's point
  // table file.
  file.SetPODHeader("HdSize auto\r\nDATA\r\n");
  ASSERT_TRUE(file.CreatePreset(0));
  ASSERT_TRUE(file.CreatePreset(1));
  const std::string header0 = tqatest::ReadText(dir.file("rec-PS0.kvmov"));
  EXPECT_EQ(header0, Golden("create_header_ps0.txt"));
  EXPECT_EQ(tqatest::ReadText(dir.file("rec-PS1.pod")), "HdSize auto\r\nDATA\r\n");
  // A second call leaves the file as it is; the header reads back, with the frames'
  // place after its reserve.
  ASSERT_TRUE(file.CreatePreset(0));
  EXPECT_EQ(tqatest::ReadText(dir.file("rec-PS0.kvmov")), header0);
  for (uint32_t p : {0u, 1u}) {
    tqa::CSAFFile saf;
    const std::string name = dir.file("rec-PS" + std::to_string(p) + ".kvmov");
    ASSERT_TRUE(saf.Load(tqa::fileSystem(), tqa::towide(name)));
    // No frame has been written yet, so the place of the data, the reported header size and the
    // length of the file must all be the same number. Being above 2048, it includes the reserve
    // kept free behind the keys.
    EXPECT_EQ(saf.GetDataPosition(), file.headerSize(p));
    EXPECT_EQ(tqatest::ReadText(name).size(), file.headerSize(p));
    EXPECT_GT(file.headerSize(p), 2048u);
    EXPECT_EQ(saf.GetTagValue("SUBFRAME"), std::to_string(p));
    // The include file is named without its folder, so the set can be moved as a whole.
    EXPECT_EQ(saf.GetTagValue("Include"), "rec.inc");
    // Keys the dictionary places in the include file stay out of the data files.
    EXPECT_EQ(saf.GetTagValue("qdzCameraName"), std::nullopt);
  }
  file.Close();
}

// The recording's classification has a key of its own in the header, as the camera's name
// does: written where one header line holds it; a text of several lines stays out and the
// set is made all the same.
TEST(KVMOVCreate, TheClassificationGoesIntoItsKeyWhereOneLineHoldsIt) {
  // The last row gives its length, because a text built from the literal alone would end at the
  // zero byte and read "cut". With it the text has 7 characters and a zero byte in the middle,
  // which a header line cannot hold.
  const std::pair<std::string, std::string> cases[] = {
      {"Unclassified", "Unclassified"}, {"", ""}, {"two\r\nlines", ""}, {std::string("cut\0off", 7), ""}};
  for (const auto& [given, key] : cases) {
    SCOPED_TRACE(given);
    tqatest::TempDir dir;
    SRecording recording;
    // Set on the source info the recording already made, and before Create, which reads it.
    recording.records.GetSourceInfo(false)->classification = given;
    CKVMOVImagerFile file;
    ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("rec.kvmov")), recording.records, 0));
    // An empty result may mean an empty key or none; the row with an empty text and the rows left
    // out are not told apart here.
    EXPECT_EQ(file.GetTagValue("Class", -1), key);
    file.Close();
  }
}

TEST(KVMOVCreate, PresetMinusOneIsPresetZeroAndBadPresetsAreRefused) {
  tqatest::TempDir a, b;
  std::string bytes[2];
  // The first pass creates preset -1 and the second preset 0. Both use the same file names in
  // folders of their own, so the bytes can be compared directly.
  for (int which = 0; which < 2; ++which) {
    SRecording recording;
    CKVMOVImagerFile file;
    const tqatest::TempDir& dir = which == 0 ? a : b;
    ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("rec.kvmov")), recording.records, 0));
    ASSERT_TRUE(file.CreatePreset(which == 0 ? -1 : 0));
    // Refused although the set is created: 8 lies beyond the last preset, and -1 is the only
    // negative number with a meaning.
    EXPECT_FALSE(file.CreatePreset(8));
    EXPECT_FALSE(file.CreatePreset(-2));
    file.Close();
    bytes[which] = tqatest::ReadText(dir.file("rec-PS0.kvmov"));
  }
  // The whole files are compared, so -1 must also be written as preset 0 inside the header and not
  // only in the file's name.
  EXPECT_EQ(bytes[0], bytes[1]);

  // Without preset sequencing every preset names the one file: only the first is made.
  tqatest::TempDir dir;
  SRecording recording;
  // Without sequencing the name gets no preset suffix, so "one.kvmov" would be the file of every
  // preset.
  recording.records.GetSourceInfo(false)->presetSequencing = false;
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("one.kvmov")), recording.records, 0));
  // The first preset created takes the file, whichever number it has.
  ASSERT_TRUE(file.CreatePreset(1));
  const std::string first = tqatest::ReadText(dir.file("one.kvmov"));
  // Another preset would overwrite the header just written, so the call is refused and the bytes
  // must be unchanged. Asking for the same preset twice, as in the test of the kept headers,
  // succeeds instead.
  EXPECT_FALSE(file.CreatePreset(2));
  EXPECT_EQ(tqatest::ReadText(dir.file("one.kvmov")), first);
  // An object on which Create never ran has no records or names to write from, so it refuses as
  // well.
  EXPECT_FALSE(CKVMOVImagerFile().CreatePreset(0)) << "not created";
}

TEST(KVMOVCreate, NamingCalibrationAndUnitRules) {
  // Each value is handled twice below: the first switch changes the records, name or flags before
  // Create, and the second checks the outcome. A new value needs a check there and a place in the
  // loop's list.
  enum Change { kNoExtension, kUnitsOnly, kPageThreeOnly, kTenPages, kOrderMinusOne, kUInt64, kSInt8, kBackgroundImage,
                kNoSource };
  for (Change change : {kNoExtension, kUnitsOnly, kPageThreeOnly, kTenPages, kOrderMinusOne, kUInt64, kSInt8,
                        kBackgroundImage, kNoSource}) {
    SCOPED_TRACE(static_cast<int>(change));
    // A new folder for each case, so the checks for files cannot find those of the case before.
    tqatest::TempDir dir;
    CReduceObjectArray records;
    std::string name = "rec.kvmov";
    uint32_t flags = 0;
    if (change != kNoSource) Source(records);
    switch (change) {
      case kNoExtension: name = "rec"; break;
      case kUnitsOnly: {
        AddCalibration(records);
        auto info = records.GetSourceInfo(false);
        info->baseUnit = tqa::EUnit::TemperatureUser;
        info->baseTempType = tqa::ETempType::Kelvin;
        // With 0x20 only the unit is recorded: the calibration in the records is left out, both as
        // polynomial keys and as a document.
        flags = 0x20;
        break;
      }
      case kPageThreeOnly: {
        auto rcal = Add<reduce::CRCalReduceObject>(records);
        // Pages 0 to 2 stay empty and only page 3 gets points. The keys carry the page's own
        // number, so the polynomial must appear as "PolyOrder_3" and not as the first one with
        // data.
        for (int k = 0; k < 4; ++k) {
          auto page = rcal->calFile.AddPage();
          if (k == 3) {
            page->AddPoint(5.0, 0.98, 900, true);
            page->AddPoint(60, 0.98, 3000, true);
          }
        }
        break;
      }
      // Ten pages are more than the eight presets: the keys stop at number 7, while the
      // calibration document is still written and named.
      case kTenPages: AddCalibration(records, 10); break;
      case kOrderMinusOne: {
        AddCalibration(records);
        // Order -1 takes exactly two coefficients, so the array has that length.
        const double line[2] = {0.25, 0.5};
        auto& doc = records.GetObjectOfType<reduce::CRCalReduceObject>(-1, false)->calFile;
        doc.SetOverrideCoefficients(0, -1, line, true);
        // An order without coefficients: the null pointer must lead to a written order and no
        // coefficient keys.
        doc.SetOverrideTempCoefficients(0, -1, nullptr, true);
        break;
      }
      case kBackgroundImage: {
        // Preset 0 has an image of the recording's size, preset 1 only one of another.
        AddCalibration(records);
        auto& doc = records.GetObjectOfType<reduce::CRCalReduceObject>(-1, false)->calFile;
        for (int page = 0; page < 2; ++page) {
          // Twelve pixels fit 4 by 3 as well as 3 by 4. The second image thus has the right number
          // of pixels and can only be told apart by its width and height.
          auto image = tqa::AllocTypedBuffer(EDataType::UInt16, 12);
          for (uint32_t i = 0; i < 12; ++i) image->uint16()[i] = static_cast<uint16_t>(100 + i);
          doc.SetBackgroundType(page, tqa::CRCalFile::EBackgroundType::file);
          doc.AddBackgroundFile(page, page == 0 ? 4 : 3, page == 0 ? 3 : 4, image);
        }
        break;
      }
      // The format has no name for this type. Create still succeeds and leaves the type key empty.
      case kUInt64: records.GetSourceInfo(false)->dataType = EDataType::UInt64; break;
      // The signed type must be written as "SInt8", because "Int8" reads back as the unsigned one.
      case kSInt8: records.GetSourceInfo(false)->dataType = EDataType::Int8; break;
      default: break;
    }
    CKVMOVImagerFile file;
    const bool made = file.Create(tqa::fileSystem(), tqa::towide(dir.file(name)), records, flags);
    // Looks in this case's own folder for files that Create made or must not have made.
    const auto has = [&](const char* n) { return tqa::fileSystem()->IsFile(tqa::towide(dir.file(n))); };
    // Asks the created file for a key; an absent one reads as empty, which is how the checks below
    // show that nothing was written.
    const auto key = [&](const char* k) { return file.GetTagValue(k, -1); };
    switch (change) {
      case kNoExtension:
        ASSERT_TRUE(made);
        // The usual extension is added, and all eight presets get names, although the recording
        // has only three.
        for (uint32_t p = 0; p < 8; ++p)
          EXPECT_EQ(file.dataFileName(p), tqa::towide(dir.file("rec-PS" + std::to_string(p) + ".kvmov")));
        EXPECT_TRUE(has("rec.inc"));
        break;
      case kUnitsOnly:
        ASSERT_TRUE(made);
        EXPECT_EQ(key("EuRaw"), "EU");
        // The number and the unit text go together: for a temperature in Kelvin they are 8 and
        // "K".
        EXPECT_EQ(key("StdUnt"), "8");
        EXPECT_EQ(key("DaUnit"), "K");
        EXPECT_EQ(key("PolyOrder_0"), "");
        EXPECT_FALSE(has("rec.cal"));
        EXPECT_EQ(key("CAFile"), "");
        break;
      case kPageThreeOnly:
        ASSERT_TRUE(made);
        EXPECT_NE(key("PolyOrder_3"), "");
        EXPECT_EQ(key("PolyOrder_0"), "");
        EXPECT_FALSE(has("rec.cal"));
        EXPECT_EQ(key("CAFile"), "");
        // The path kept in the object must agree with the keys: no document, so no name.
        EXPECT_TRUE(file.calFile().empty());
        break;
      case kTenPages:
        ASSERT_TRUE(made);
        EXPECT_NE(key("PolyOrder_7"), "");
        EXPECT_EQ(key("PolyOrder_8"), "");
        EXPECT_EQ(key("CAFile"), "rec.cal");
        EXPECT_TRUE(has("rec.cal"));
        break;
      case kOrderMinusOne:
        ASSERT_TRUE(made);
        EXPECT_EQ(key("PolyOrder_0"), "-1");
        EXPECT_EQ(key("Coeff0_0"), "0.25");
        EXPECT_EQ(key("Coeff1_0"), "0.5");
        // Order -1 ends after two coefficients, so a third key would be one too many.
        EXPECT_EQ(key("Coeff2_0"), "");
        EXPECT_EQ(key("TempPolyOrder_0"), "-1");
        EXPECT_EQ(key("TempCoeff0_0"), "");
        break;
      case kUInt64:
        EXPECT_TRUE(made);
        EXPECT_EQ(key("DaType"), "");
        break;
      case kSInt8:
        EXPECT_TRUE(made);
        EXPECT_EQ(key("DaType"), "SInt8");
        break;
      case kBackgroundImage: {
        ASSERT_TRUE(made);
        EXPECT_EQ(key("BgType_0"), "file");
        // With an image as background the value key is still written, as 0.
        EXPECT_EQ(key("BgValu_0"), "0");
        EXPECT_EQ(key("BgFile_0"), "rec-PS0.bgimg");
        // The image of the other size is dropped and the background of preset 1 is written as
        // "none"; Create does not fail because of it.
        EXPECT_EQ(key("BgType_1"), "none");
        EXPECT_EQ(key("BgFile_1"), "");
        EXPECT_FALSE(has("rec-PS1.bgimg"));
        // The background image is written with a key header like the data files, so the same
        // reader can check its size.
        tqa::CSAFFile image;
        ASSERT_TRUE(image.Load(tqa::fileSystem(), tqa::towide(dir.file("rec-PS0.bgimg"))));
        EXPECT_EQ(image.GetTagValue("xPixls"), "4");
        EXPECT_EQ(image.GetTagValue("yPixls"), "3");
        break;
      }
      case kNoSource:
        EXPECT_FALSE(made);
        // Without a source info Create gives up before it writes the include file.
        EXPECT_FALSE(has("rec.inc"));
        break;
    }
  }
}

TEST(KVMOVCreate, AFailedIncludeOrCalibrationFailsCreate) {
  tqatest::TempDir dir;
  SRecording recording;
  CKVMOVImagerFile file;
  // The folder does not exist: neither the calibration document nor the include file can
  // be written, and every data-file header would name them.
  EXPECT_FALSE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("missing/rec.kvmov")), recording.records, 0));
  // A failed Create must leave the object as not created, so that CreatePreset cannot go on to
  // make data files for an incomplete set.
  EXPECT_FALSE(file.isCreated());
  EXPECT_FALSE(file.CreatePreset(0));
}

TEST(KVMOVCreate, PlatformKeysOfEveryPresetInTheirTextForms) {
  tqatest::TempDir dir;
  CReduceObjectArray records;
  Source(records);
  // Field values of every kind, from their bits, so that each text form is exercised.
  auto tolvane = Add<reduce::CTolvaneFactoryCalReduceObject>(records, 1);
  // The three records cover both kinds of scope: Tolvane belongs to preset 1 and Ospren to preset
  // 2, while Fennik is made for -1 and so must be written for all eight.
  auto ospren = Add<reduce::COsprenFactoryCalReduceObject>(records, 2);
  auto fennik = Add<reduce::CFennikFactoryCalReduceObject>(records);
  // A fixed start makes every run use the same values, so a failure can be repeated.
  uint32_t seed = 12345;
  // Relies on unsigned arithmetic wrapping at 32 bits, which the language defines.
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // Goes through a key table and writes a value into each field through its address. As that
  // address has no type, the local value must have exactly the field's size, or memcpy would reach
  // into the neighbouring field.
  const auto fill = [&](auto keys, auto& record) {
    for (const auto& k : keys) {
      void* at = k.at(record);
      switch (k.field) {
        case kvmov::EPlatformField::Double: {
          // Dividing by a power of two, at most 1 << 19, is exact in a double, so the values get
          // many binary places without any rounding.
          const double v = static_cast<double>(static_cast<int32_t>(next())) / (1 << (next() % 20));
          std::memcpy(at, &v, sizeof v);
          break;
        }
        case kvmov::EPlatformField::Widened:
        case kvmov::EPlatformField::Float: {
          // The shift leaves 24 bits, which a float holds exactly, so only the division by 1000
          // rounds. The result needs the shortest float text to come out right.
          const float v = static_cast<float>(static_cast<int32_t>(next() >> 8)) / 1000.0f;
          std::memcpy(at, &v, sizeof v);
          break;
        }
        case kvmov::EPlatformField::Int32: {
          // Gives 0, -1 or -2, so the sign is part of the test.
          const int32_t v = -static_cast<int32_t>(next() % 3);
          std::memcpy(at, &v, sizeof v);
          break;
        }
        case kvmov::EPlatformField::UInt32: {
          const uint32_t v = next();
          std::memcpy(at, &v, sizeof v);
          break;
        }
        case kvmov::EPlatformField::UInt16: {
          const uint16_t v = static_cast<uint16_t>(next());
          std::memcpy(at, &v, sizeof v);
          break;
        }
      }
    }
  };
  fill(kvmov::TolvaneKeys(), *tolvane);
  // The key table works on the plain base struct, so the record is passed as that base.
  fill(kvmov::OsprenKeys(), static_cast<reduce::SOsprenFactoryCal&>(*ospren));
  fill(kvmov::FennikKeys(), static_cast<reduce::SFennikFactoryCal&>(*fennik));
  CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("rec.kvmov")), records, 0));

  // Each key's text against Python: repr of the double (widened floats as doubles), the
  // shortest text of the float32 for the float form; integers in decimal.
  std::string lines;
  // Writes one line for each key: name, kind, the field's bits as a decimal number, and the text
  // from the file, separated by tabs. The script can rebuild the exact value from the bits without
  // any rounding on the way.
  const auto list = [&](auto keys, auto& record, uint32_t preset) {
    for (const auto& k : keys) {
      const std::string name = std::string(k.name) + "_" + std::to_string(preset);
      // Only an optional key may be empty. Inside a lambda ASSERT leaves just the lambda, so a
      // missing key ends the list of this block while the test goes on to the next.
      ASSERT_TRUE(file.GetTagValue(name, -1) != "" || !k.optional) << name;
      const void* at = k.at(record);
      std::string kind, bits;
      switch (k.field) {
        case kvmov::EPlatformField::Double: {
          uint64_t b;
          std::memcpy(&b, at, 8);
          kind = "d", bits = std::to_string(b);
          break;
        }
        case kvmov::EPlatformField::Widened:
        case kvmov::EPlatformField::Float: {
          uint32_t b;
          std::memcpy(&b, at, 4);
          // Both kinds are 4 bytes in the record but differ in text: "f" expects the shortest text
          // of the float, "w" that of the same number widened to a double.
          kind = k.field == kvmov::EPlatformField::Float ? "f" : "w", bits = std::to_string(b);
          break;
        }
        case kvmov::EPlatformField::Int32: {
          int32_t v;
          std::memcpy(&v, at, 4);
          kind = "i", bits = std::to_string(v);
          break;
        }
        case kvmov::EPlatformField::UInt32: {
          uint32_t v;
          std::memcpy(&v, at, 4);
          kind = "i", bits = std::to_string(v);
          break;
        }
        case kvmov::EPlatformField::UInt16: {
          uint16_t v;
          std::memcpy(&v, at, 2);
          kind = "i", bits = std::to_string(v);
          break;
        }
      }
      lines += name + "\t" + kind + "\t" + bits + "\t" + file.GetTagValue(name, -1) + "\n";
    }
  };
  // The preset numbers must be those the records were made with, because they become the suffix of
  // each key.
  list(kvmov::TolvaneKeys(), *tolvane, 1);
  list(kvmov::OsprenKeys(), static_cast<reduce::SOsprenFactoryCal&>(*ospren), 2);
  // One record for all presets: each of the eight suffixes must show the same field values.
  for (uint32_t p = 0; p < 8; ++p) list(kvmov::FennikKeys(), static_cast<reduce::SFennikFactoryCal&>(*fennik), p);
  // Records of one preset write only that preset.
  EXPECT_EQ(file.GetTagValue("uvA_0", -1), "");
  EXPECT_EQ(file.GetTagValue("ofcR_1", -1), "");
  tqatest::WriteFile(dir.file("keys.txt"), lines);
  // The script's output is expected to be empty; anything it prints appears in the failure
  // message.
  EXPECT_EQ(tqatest::Peer("kvmov_float_texts.py", {dir.file("keys.txt")}), "");

  // Reading each text back gives the field's bits.
  for (const auto& k : kvmov::OsprenKeys()) {
    // A new struct for each key, of which only this key's field is then read in and compared.
    reduce::SOsprenFactoryCal back;
    ASSERT_TRUE(kvmov::ReadPlatformKey(k, file.GetTagValue(std::string(k.name) + "_2", -1), back)) << k.name;
    // Compares the texts and not the fields, since the fields have different types. As each text
    // is the shortest that still identifies its value, equal texts mean equal values.
    EXPECT_EQ(kvmov::PlatformKeyText(k, back), kvmov::PlatformKeyText(k, static_cast<const reduce::SOsprenFactoryCal&>(*ospren))) << k.name;
  }
}

TEST(KVMOVCreate, PlatformFieldsRefuseTextsOutsideTheirType) {
  struct Case {
    // The rows sit on the limits: 65535 is the last value for 16 bits and 65536 the first refused.
    // For floats, 3.5e38 lies above the greatest finite value, and 1e-50 is so small that it would
    // turn into 0, so it is refused rather than silently changed. Blanks around a number are
    // accepted, trailing letters and an empty text are not.
    kvmov::EPlatformField field;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {kvmov::EPlatformField::UInt16, "65535", true},  {kvmov::EPlatformField::UInt16, "65536", false},
      {kvmov::EPlatformField::UInt16, "-1", false},    {kvmov::EPlatformField::Int32, "-2147483648", true},
      {kvmov::EPlatformField::Int32, "2147483648", false}, {kvmov::EPlatformField::UInt32, "4294967295", true},
      {kvmov::EPlatformField::Float, "3.4028235e38", true}, {kvmov::EPlatformField::Float, "3.5e38", false},
      {kvmov::EPlatformField::Widened, "1e-50", false},
      {kvmov::EPlatformField::Widened, "1.401298464324817e-45", true},  // the least float, as written  {kvmov::EPlatformField::Double, "1e400", false},
      {kvmov::EPlatformField::Double, " 2.5 ", true},   {kvmov::EPlatformField::Double, "2.5x", false},
      {kvmov::EPlatformField::Float, "", false},
  };
  for (const Case& c : cases) {
    // Eight bytes are enough for the widest field, a double, and the pattern makes a write
    // visible.
    uint64_t storage = 0x5A5A5A5A5A5A5A5Aull;
    const uint64_t before = storage;
    EXPECT_EQ(kvmov::ReadPlatformField(c.field, c.text, &storage), c.ok) << c.text;
    if (!c.ok) {
      // A refused text must leave the field exactly as it was, without a partial or clamped value.
      EXPECT_EQ(storage, before) << c.text;
    }
  }
}

}  // namespace
