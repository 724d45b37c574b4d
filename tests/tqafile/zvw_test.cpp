// The format "ZVW": files from an independent writer of the header table (Python struct)
// open, refuse and describe themselves as the layout says; the frame is read whole at
// open, and only when the file holds it.

#include "tqafile/zvwfile.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "bytes.h"
#include "memfilesystem.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using tqa::EDataType;
using tqa::EUnit;
using tqa::TypedImageView;
using tqa::file::CZVWImagerFile;

namespace {

// Ties a scratch directory to the peer script's output. A fixture is known by its bare name:
// path("t2_f32") gives the wide path of t2_f32.zvw in that directory, and pixels holds the
// expected frame under the same name. path() only builds the string, so an unknown name shows up
// later, as a failed open.
struct SFixtures {
  tqatest::TempDir dir;
  std::map<std::string, std::string> pixels;  // name -> hex of the stored pixel bytes
  std::wstring path(const std::string& name) const { return tqa::towide(dir.file(name + ".zvw")); }
};

// Null before the first Fixtures() call and again after TearDown; SCleanup does the deleting.
SFixtures* fixtures = nullptr;

// Builds the set on first use, so the peer script runs once and the tests share its files
// read-only. The object has to exist before the script runs, because the script is handed the path
// of its directory.
const SFixtures& Fixtures() {
  if (fixtures == nullptr) {
    fixtures = new SFixtures;
    std::istringstream in(tqatest::Peer("zvw_struct.py", {fixtures->dir.path()}));
    // Extraction splits on whitespace, so each name needs a non-empty second word, even for a file
    // that must be refused. A missing word would pair the following names and values wrongly.
    for (std::string name, hex; in >> name >> hex;) fixtures->pixels[name] = hex;
  }
  return *fixtures;
}

// The test main wants the scratch folder empty at exit.
struct SCleanup : testing::Environment {
  // Deleting null does nothing, so a filtered run that never asked for fixtures passes through
  // here too. Resetting the pointer makes a later Fixtures() call build a new set instead of using
  // freed memory.
  void TearDown() override {
    delete fixtures;
    fixtures = nullptr;
  }
};
// Registration happens during static initialisation, before any test runs. googletest takes
// ownership of the environment, so it must not be deleted here.
[[maybe_unused]] testing::Environment* const cleanup = testing::AddGlobalTestEnvironment(new SCleanup);

// Reads frame 0 into a tightly packed buffer and returns its bytes as hex, comparable with
// SFixtures::pixels, or "refused" if GetFrame fails. For t0_i16 the buffer is 4 * 3 * 2 = 24
// bytes, giving 48 hex digits.
std::string FrameHex(CZVWImagerFile& zvw) {
  // Widening width first makes the whole product 64-bit.
  tqatest::Bytes frame(uint64_t{zvw.width()} * zvw.height() * static_cast<uint64_t>(tqa::DataTypeWidth(zvw.dataType())));
  tqa::reduce::CReduceObjectArray records;
  // Starts at a value other than 0, so the check below proves that GetFrame set it.
  uint8_t preset = 7;
  if (!zvw.GetFrame(TypedImageView(frame.data(), zvw.dataType(), zvw.width(), zvw.height()), 0, preset, records)) {
    return "refused";
  }
  EXPECT_EQ(preset, 0);
  return tqatest::Hex(frame.data(), frame.size());
}

}  // namespace

TEST(ZVW, TheCasesOfTheHeader) {
  struct Case {
    const char* name;
    bool opens;
    EDataType type = EDataType::None;
    EUnit unit = EUnit::Counts;
    uint32_t width = 0, height = 0;
  };
  const Case cases[] = {
      {"t0_i16", true, EDataType::Int16, EUnit::TemperatureFactory, 4, 3},
      {"t2_f32", true, EDataType::Flt32, EUnit::TemperatureFactory, 3, 2},
      {"t4_i32", true, EDataType::Int32, EUnit::ObjectSignal, 5, 1},
      {"t5_f64", true, EDataType::Flt64, EUnit::ObjectSignal, 2, 2},
      {"nomodel", true, EDataType::Flt32, EUnit::TemperatureFactory, 3, 2},
      {"fullslot", true, EDataType::Flt32, EUnit::TemperatureFactory, 3, 2},
      {"type1", false}, {"type3", false}, {"format4", false},
      // One byte short of the frame, a text with characters before its NUL, and a header
      // claiming 32 GiB over 16 bytes: refused before any frame memory is taken.
      {"short", false}, {"suffix", false}, {"huge", false},
  };
  const SFixtures& f = Fixtures();
  // The script's list and this table must have equal length, so a fixture added on one side alone
  // fails here.
  ASSERT_EQ(f.pixels.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZVWImagerFile zvw;
    // The probe asks what the open does of the header and the file's length.
    EXPECT_EQ(CZVWImagerFile::CanOpen(tqa::fileSystem(), f.path(c.name), 0), c.opens);
    // Fatal on a mismatch, since the checks below only make sense for the expected outcome.
    ASSERT_EQ(zvw.Open(tqa::fileSystem(), f.path(c.name), 0), c.opens);
    if (!c.opens) {
      EXPECT_EQ(zvw.GetFilename(0), L"No File");
      continue;
    }
    EXPECT_EQ(zvw.dataType(), c.type);
    EXPECT_EQ(zvw.baseUnit(), c.unit);
    EXPECT_EQ(zvw.baseTempType(), tqa::ETempType::Kelvin);
    EXPECT_EQ(zvw.width(), c.width);
    EXPECT_EQ(zvw.height(), c.height);
    EXPECT_EQ(zvw.numFrames(), 1u);
    EXPECT_EQ(zvw.GetFilename(0), f.path(c.name));
    EXPECT_EQ(FrameHex(zvw), f.pixels.at(c.name));
  }
}

TEST(ZVW, RecordObjectsFromTheHeader) {
  const SFixtures& f = Fixtures();
  CZVWImagerFile zvw;
  ASSERT_TRUE(zvw.Open(tqa::fileSystem(), f.path("t2_f32"), 0));
  // Moves this file's records to stream 2, which is why the lookups below ask for 2. The offset
  // survives the later Open calls on the same object.
  zvw.setStreamOffset(2);
  tqa::reduce::CReduceObjectArray records;
  ASSERT_TRUE(zvw.GetReduceObjects(records));
  const auto info = records.GetSourceInfoForStream(2, false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->adBits, 32);
  EXPECT_EQ(info->camera, "Cam 640");
  EXPECT_EQ(info->cameraModel, "Cam 640");
  EXPECT_EQ(info->cameraPartNumber, "PN-1");
  EXPECT_EQ(info->cameraSerial, "SN-42");
  EXPECT_EQ(info->lens, "Lens 25 mm");
  EXPECT_EQ(info->lensPartNumber, "LPN");
  EXPECT_EQ(info->lensSerial, "LSN");
  EXPECT_EQ(info->filter, "Filter A");
  EXPECT_EQ(info->filterPartNumber, "FPN");
  EXPECT_EQ(info->filterSerial, "FSN");
  EXPECT_EQ(info->dataType, EDataType::Flt32);
  EXPECT_EQ(info->pixelType, tqa::kPixelTypeGrayscaleUInt16);
  EXPECT_EQ(info->baseUnit, EUnit::TemperatureFactory);
  EXPECT_EQ(info->baseTempType, tqa::ETempType::Kelvin);
  EXPECT_EQ(info->imageWidth, 3);
  EXPECT_EQ(info->packetHeight, 2);
  EXPECT_TRUE(info->presets[0].available);
  EXPECT_TRUE(info->presets[0].calibrated);
  EXPECT_EQ(info->presets[0].minTemp, -20.0);
  EXPECT_EQ(info->presets[0].maxTemp, 120.5);
  for (int p = 1; p < 4; ++p) EXPECT_FALSE(info->presets[p].available) << p;
  EXPECT_TRUE(info->timeValid);
  // Only the low bits of each date field count.
  const tqa::CDateTime& t = info->time;
  EXPECT_EQ(t.year(), 2024);
  EXPECT_EQ(t.month(), 5);
  EXPECT_EQ(t.day(), 0x11);
  EXPECT_EQ(t.hour(), 13);
  EXPECT_EQ(t.minute(), 45);
  EXPECT_EQ(t.second(), 30);
  EXPECT_EQ(t.millisecond(), 250);
  EXPECT_EQ(t.microsecond(), 0);
  EXPECT_EQ(t.timeZoneType(), tqa::CDateTime::Unknown);
  EXPECT_FALSE(t.timeZoneBias().has_value());

  const auto parameters = records.GetObjectParametersForStream(2, false);
  ASSERT_NE(parameters, nullptr);
  EXPECT_EQ(parameters->source, 1);
  EXPECT_EQ(parameters->emissivity, 0.95f);
  EXPECT_EQ(parameters->distance, 3.5f);
  EXPECT_EQ(parameters->reflectedTemp, 290.25f);
  EXPECT_EQ(parameters->atmosphereTemp, 288.5f);
  EXPECT_EQ(parameters->relativeHumidity, 0.45f);
  EXPECT_EQ(parameters->atmosphericTransmission, 0.875f);
  EXPECT_EQ(parameters->estAtmosphericTransmission, 0.75f);
  EXPECT_EQ(parameters->extOpticsTemp, 300.5f);
  EXPECT_EQ(parameters->extOpticsTransmission, 0.625f);
  EXPECT_EQ(parameters->parameterFlags, 0u);

  // The frame's record: the header's time, frame and preset 0; only frame 0 exists.
  uint8_t preset = 5;
  EXPECT_FALSE(zvw.GetReduceObjectsForFrame(1, preset, records));
  ASSERT_TRUE(zvw.GetReduceObjectsForFrame(0, preset, records));
  EXPECT_EQ(preset, 0);
  const auto frame = records.GetFrameInfoForStream(2, 0, false);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->valid);
  EXPECT_EQ(frame->frame, 0u);
  EXPECT_EQ(frame->preset, 0);
  // t still refers to the time inside the source info, so this ties the frame's time to the
  // header's.
  EXPECT_EQ(frame->frameTime.asTimestampFiletime(), t.asTimestampFiletime());
  EXPECT_EQ(frame->frameTime.timeZoneType(), tqa::CDateTime::Unknown);

  // An empty camera model: the camera text is the unknown one, the model stays empty.
  ASSERT_TRUE(zvw.Open(tqa::fileSystem(), f.path("nomodel"), 0));
  tqa::reduce::CReduceObjectArray other;
  ASSERT_TRUE(zvw.GetReduceObjects(other));
  EXPECT_EQ(other.GetSourceInfoForStream(2, false)->camera, "Unknown Camera");
  EXPECT_EQ(other.GetSourceInfoForStream(2, false)->cameraModel, "");
  // A text filling its slot stops at the slot's end.
  ASSERT_TRUE(zvw.Open(tqa::fileSystem(), f.path("fullslot"), 0));
  // The array already holds stream 2's record from the previous file; the lookup must now give the
  // new one.
  ASSERT_TRUE(zvw.GetReduceObjects(other));
  // The text is 32 characters with no NUL inside the slot, so a reader that looked only for a NUL
  // would run on into the following bytes.
  EXPECT_EQ(other.GetSourceInfoForStream(2, false)->lens, std::string(32, 'L'));
}

TEST(ZVW, FramesViewsAndCopies) {
  const SFixtures& f = Fixtures();
  CZVWImagerFile zvw;
  ASSERT_TRUE(zvw.Open(tqa::fileSystem(), f.path("t0_i16"), 0));
  const std::string stored = f.pixels.at("t0_i16");
  tqa::reduce::CReduceObjectArray records;
  uint8_t preset = 0;
  int16_t frame[4 * 3] = {};
  // Each of the three calls has one thing wrong: a frame index past the only frame, an element
  // type of equal width but different signedness, and a 3 x 4 shape with the same 12 pixels.
  EXPECT_FALSE(zvw.GetFrame(TypedImageView(frame, EDataType::Int16, 4, 3), 1, preset, records));
  EXPECT_FALSE(zvw.GetFrame(TypedImageView(frame, EDataType::UInt16, 4, 3), 0, preset, records));
  EXPECT_FALSE(zvw.GetFrame(TypedImageView(frame, EDataType::Int16, 3, 4), 0, preset, records));
  // Rows of the view at its own stride.
  int16_t wide[6 * 3];
  std::fill(std::begin(wide), std::end(wide), int16_t{0x5555});
  // The stride is in bytes: 12 bytes are six int16 samples, four of image and two of padding.
  ASSERT_TRUE(zvw.GetFrame(TypedImageView(wide, EDataType::Int16, 4, 3, 12), 0, preset, records));
  std::string rows;
  for (int y = 0; y < 3; ++y) {
    rows += tqatest::Hex(wide + 6 * y, 8);
    // Sample 4 is the first padding sample of the row and must keep the filler value.
    EXPECT_EQ(wide[6 * y + 4], 0x5555);
  }
  EXPECT_EQ(rows, stored);

  // A copy has frame and header of its own.
  CZVWImagerFile copy(zvw);
  // Closing the source before the copy is read shows that the copy does not lean on the source's
  // frame.
  zvw.Close();
  EXPECT_EQ(FrameHex(zvw), "refused");  // closed: no frame, geometry kept
  EXPECT_EQ(zvw.width(), 4u);
  EXPECT_EQ(FrameHex(copy), stored);
  tqa::reduce::CReduceObjectArray copied;
  ASSERT_TRUE(copy.GetReduceObjects(copied));
  EXPECT_EQ(copied.GetSourceInfo(false)->cameraSerial, "SN-42");
  CZVWImagerFile assigned;
  // Assigning to an existing object exercises operator=; initialising in the declaration would
  // call the copy constructor instead.
  assigned = copy;
  EXPECT_EQ(FrameHex(assigned), stored);
  EXPECT_EQ(assigned.GetFilename(0), f.path("t0_i16"));
}

TEST(ZVW, TheFormatInTheRegistry) {
  const SFixtures& f = Fixtures();
  std::vector<std::string> names;
  tqa::file::imagerFileFactory()->formats(names);
  const auto fits = std::find(names.begin(), names.end(), "FITS");
  const auto zvw = std::find(names.begin(), names.end(), "ZVW");
  ASSERT_NE(zvw, names.end());
  // Compares positions in the list: FITS must come before ZVW. Were FITS absent, fits would be
  // end() and the check would fail.
  EXPECT_LT(fits, zvw);
  std::vector<std::string> writable;
  tqa::file::imagerFileFactory()->writableFormats(writable);
  EXPECT_EQ(std::find(writable.begin(), writable.end(), "ZVW"), writable.end());

  auto file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), f.path("t5_f64"), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->GetName(), "ZVW");
  tqa::reduce::CReduceObjectArray records;
  EXPECT_FALSE(file->stream(0)->PutFrame(TypedImageView(), 0, records));
  // Through a stream: the probe reads the header where the stream stands.
  tqatest::MemFileSystem fs;
  fs.Put(L"/a.zvw", tqatest::ReadFile(tqa::toutf8(f.path("t5_f64"))));
  auto stream = fs.OpenFile(L"/a.zvw", tqa::OpenExisting | tqa::Read);
  EXPECT_TRUE(CZVWImagerFile::CanOpenFile(stream.get(), 0));
  EXPECT_TRUE(CZVWImagerFile::CanOpen(&fs, L"/a.zvw", 0));
  EXPECT_FALSE(CZVWImagerFile::CanOpen(&fs, L"/missing.zvw", 0));

  // Switched off, nothing is read.
  CZVWImagerFile::setEnabled(false);
  EXPECT_FALSE(CZVWImagerFile::enabled());
  // The earlier probe may have moved the stream, so it is rewound; the refusal then comes from the
  // switch and not from the position.
  stream->SeekToBegin();
  EXPECT_FALSE(CZVWImagerFile::CanOpenFile(stream.get(), 0));
  EXPECT_FALSE(CZVWImagerFile::CanOpen(&fs, L"/a.zvw", 0));
  CZVWImagerFile off;
  EXPECT_FALSE(off.Open(&fs, L"/a.zvw", 0));
  EXPECT_EQ(tqa::file::imagerFileFactory()->Open(&fs, L"/a.zvw", 0), nullptr);
  // The switch is static and outlives this test, so it must be restored for others in the same
  // process. The checks since switching off are all non-fatal, so a failure among them still
  // reaches this line.
  CZVWImagerFile::setEnabled(true);
  // The object whose Open was refused is usable again without being rebuilt.
  EXPECT_TRUE(off.Open(&fs, L"/a.zvw", 0));
}
