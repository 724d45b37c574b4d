// The Veldra filter: frames built by a Python model of the header's word table
// (tests/peers/veldra_header.py), the header's cases and the thirty entries of a full
// header, short frames and headers read as zero-padded, views and frames the pixel copy
// must refuse, the preset byte the base counter must refuse, and the registration.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes.h"
#include "frameinfo_checks.h"
#include "filters/tiberne/veldrafilter.h"
#include "support.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"

using tqa::CDateTime;
using tqa::EDataType;
using tqa::TypedImageView;
using namespace tqa::reduce;
using tqatest::Bytes;

namespace {

// Runs the Python peer with "frame", the size and name=value fields, and decodes the hex it
// prints. The result is height + 1 rows of 16-bit words, the header row first and the pixels after
// it. Fields left out read back as zero, so a test names just what it needs.
Bytes PythonFrame(uint16_t width, uint16_t height, const std::vector<std::string>& fields) {
  std::vector<std::string> args = {"frame", std::to_string(width), std::to_string(height)};
  args.insert(args.end(), fields.begin(), fields.end());
  return tqatest::FromHex(tqatest::Peer("veldra_header.py", args));
}

using tqatest::EntryRows;
// Arguments run from day of the year through hour, minute, second and millisecond to microsecond.
constexpr auto TimeOf = tqatest::IrigTimeOf;

// Preset 6 is chosen because its whole byte and its low two bits differ: the record goes under 6 &
// 3 = 2, while the single-item operations return 6. A smaller value such as 2 could not tell the
// two readings apart.
const std::vector<std::string> kFull = {
    "preset=6",          "count=64",        "control=00010203040506070809", "counter=0xABCDEF",
    "satthreshold=4000", "satpixels=70000", "day=200",   "hour=13",   "minute=45",      "second=30",
    "ms=250",            "us=125",          "irig=1",    "humidity=45", "pressure=101", "tempsensor=-1234",
    "front=300",         "airgap=512",      "dewar=1023", "gain=0x4000", "offset=-2",   "adbits=14",
    "analogoffset=2048", "in1=100",         "in2=500",   "in3=1023",  "digitalin=0xA5", "digitalout=0x0F",
    "period=6400",       "satpixthreshold=123456", "satflag=1", "detector=3", "roic=4", "camera=5",
    "serial=0x123456",   "lens=9"};

// Each row is name|value|unit|type, in the order the filter adds the entries. The order is part of
// the check, since the whole vector is compared and later lines index into the rows. The three
// housing temperatures fit -50 + code * 244 / 1023: 300 gives 21.55, 512 gives 72.12 and 1023
// gives 194.00.
const std::vector<std::string> kFullEntries = {
    "HR4_ActivePreset|2||int",
    "HR4_IntegrationTime|10000|ms|float",
    "HR4_FPAControlWord|0x00010203040506070809||ascii",
    "HR4_FrameCounter|11259375||int",
    "HR4_SaturationThreshold|4000||int",
    "HR4_SaturationPixelThreshold|123456||int",
    "HR4_SaturatedPixels|70000||int",
    "HR4_SaturationFlag|T||bool",
    "HR4_IRIGLocked|T||bool",
    "HR4_HumiditySensor|45||int",
    "HR4_PressureSensor|101||int",
    "HR4_TempSensor|-12.34|deg C|float",
    "HR4_FrontPanelTemp|21.55|deg C|float",
    "HR4_AirGapTemp|72.12|deg C|float",
    "HR4_DewarTemp|194.00|K|float",
    "HR4_DigitalGain|1.000||float",
    "HR4_DigitalOffset|-1.0||float",
    "HR4_ADResolution|14|bits|int",
    "HR4_AnalogOffset|0.00061059|V|float",
    "HR4_AnalogIn1|0.24|V|float",
    "HR4_AnalogIn2|1.19|V|float",
    "HR4_AnalogIn3|2.44|V|float",
    "HR4_DigitalIn|A5||int",
    "HR4_DigitalOut|0F||int",
    "HR4_FrameRate|1000.00|frames/second|float",
    "HR4_DetectorType|3||int",
    "HR4_ROICType|4||int",
    "HR4_CameraType|5||int",
    "HR4_CameraSN|1193046||int",
    "HR4_LensID|9||int"};

}  // namespace

TEST(VeldraFilter, TheThirtyEntriesRecordAndPixelsOfAFullHeader) {
  // A row of 130 words is two words wider than the 128-word header. The pixels therefore start at
  // byte 260, and a copy that began right after the 256 header bytes would be caught.
  constexpr uint16_t kWidth = 130, kHeight = 2;
  const Bytes frame = PythonFrame(kWidth, kHeight, kFull);
  ASSERT_EQ(frame.size(), 2u * kWidth * (kHeight + 1));
  CVeldraFilter filter;
  CReduceObjectArray objects;
  // 0xFFFF is no expected pixel value, as the largest is 259 * 7 = 1813, so any pixel the copy
  // leaves out shows up.
  std::vector<uint16_t> pixels(kWidth * kHeight, 0xFFFF);
  uint8_t preset = 9;
  ASSERT_TRUE(filter.ParseFrame(frame, kPixelTypeVeldra, kWidth, kHeight, 4,
                                TypedImageView(pixels.data(), EDataType::UInt16, kWidth, kHeight), objects, preset));
  EXPECT_EQ(preset, 2);
  for (uint32_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], static_cast<uint16_t>(i * 7)) << i;
  const auto info = objects.GetFrameInfoForStream(4, 2, false);
  ASSERT_TRUE(info);
  EXPECT_EQ(EntryRows(*info), kFullEntries);
  EXPECT_TRUE(info->frameFlag);
  EXPECT_EQ(info->frame, 0xABCDEFu);
  EXPECT_EQ(info->timeSource, ETimeSource::IRIG);
  EXPECT_EQ(info->frameTime, TimeOf(200, 13, 45, 30, 250, 125));

  // The single-item operations agree on the frame, on its extracted header and as grey.
  Bytes header(300, 0xEE);
  ASSERT_TRUE(filter.ExtractHeader(frame, kPixelTypeVeldra, kWidth, kHeight, header));
  EXPECT_EQ(Bytes(header.begin(), header.begin() + 256), Bytes(frame.begin(), frame.begin() + 256));
  EXPECT_EQ(Bytes(header.begin() + 256, header.end()), Bytes(44, 0));
  for (const auto& [bytes, type] : {std::pair{frame, kPixelTypeVeldra}, std::pair{header, kHeaderTypeVeldra},
                                    std::pair{frame, tqa::kPixelTypeGrayscaleUInt16}}) {
    uint8_t p = 0;
    uint64_t counter = 0;
    CDateTime time;
    ASSERT_TRUE(filter.ParseBasicInfo(bytes, type, kWidth, kHeight, p, counter, time));
    EXPECT_EQ(p, 6) << "the whole byte";
    EXPECT_EQ(counter, 0xABCDEFu);
    EXPECT_EQ(time, TimeOf(200, 13, 45, 30, 250, 125));
    // Cleared again so that the separate parsers must write the values themselves; otherwise
    // results left by ParseBasicInfo would satisfy the checks below.
    p = 0;
    counter = 0;
    time = CDateTime();
    ASSERT_TRUE(filter.ParsePreset(bytes, type, kWidth, kHeight, p));
    ASSERT_TRUE(filter.ParseFrameCounter(bytes, type, kWidth, kHeight, counter));
    ASSERT_TRUE(filter.ParseTime(bytes, type, kWidth, kHeight, time));
    EXPECT_EQ(p, 6);
    EXPECT_EQ(counter, 0xABCDEFu);
    EXPECT_EQ(time, TimeOf(200, 13, 45, 30, 250, 125));
  }

  // A second frame for the same stream and preset replaces all thirty entries.
  const Bytes second = PythonFrame(kWidth, kHeight, {"preset=2", "lens=7", "irig=0"});
  // An empty view asks for the record alone: no pixels are copied and the call still succeeds.
  ASSERT_TRUE(filter.ParseFrame(second, kPixelTypeVeldra, kWidth, kHeight, 4, TypedImageView{}, objects, preset));
  const auto rows = EntryRows(*info);
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[3], "HR4_FrameCounter|0||int");
  EXPECT_EQ(rows[8], "HR4_IRIGLocked|F||bool");
  EXPECT_EQ(rows[29], "HR4_LensID|7||int");
  EXPECT_EQ(rows[24], "HR4_FrameRate|inf|frames/second|float") << "a period count of 0";
  EXPECT_EQ(info->timeSource, ETimeSource::Camera);
  EXPECT_EQ(objects.GetSize(), 1u);
}

TEST(VeldraFilter, HeaderCases) {
  struct Case {
    const char* what;
    std::vector<std::string> fields;
    const char* entry;
    const char* value;
  };
  // Named fields go through the Python model's own encoding, while wN sets word N directly and so
  // pins the byte order. Gain and offset put the high byte first: 0xFF, 0xFE is -2, or -1.0 in
  // half units. The sensor puts the low byte first: 0x18, 0xFC is 0xFC18 = -1000, or -10.00 in
  // hundredths. Frame rate is 6400000 / period, and the integration time is 156.25 per count.
  const Case cases[] = {
      {"control bytes 0 to 9, word 6 first", {"control=00010203040506070809"}, "HR4_FPAControlWord",
       "0x00010203040506070809"},
      {"period count 6400", {"period=6400"}, "HR4_FrameRate", "1000.00"},
      {"period count 0 is an infinite rate", {}, "HR4_FrameRate", "inf"},
      {"integration count 64", {"count=64"}, "HR4_IntegrationTime", "10000"},
      {"integration count 1", {"count=1"}, "HR4_IntegrationTime", "156.25"},
      {"gain words 0x40 0x00", {"w52=0x40", "w53=0x00"}, "HR4_DigitalGain", "1.000"},
      {"offset words 0xFF 0xFE", {"w54=0xFF", "w55=0xFE"}, "HR4_DigitalOffset", "-1.0"},
      {"the sensor is little-endian and signed", {"w35=0x18", "w36=0xFC"}, "HR4_TempSensor", "-10.00"},
      {"housing codes are little-endian", {"w43=0xFF", "w44=0x03"}, "HR4_FrontPanelTemp", "194.00"},
      {"high bytes are not read", {"w33=0xAB07"}, "HR4_HumiditySensor", "7"},
      {"24-bit serial number", {"serial=0xFEDCBA"}, "HR4_CameraSN", "16702650"},
      {"IRIG lock 0", {"irig=0"}, "HR4_IRIGLocked", "F"},
      {"IRIG lock 2", {"irig=2"}, "HR4_IRIGLocked", "T"},
      {"saturation flag", {"satflag=0x80"}, "HR4_SaturationFlag", "T"},
      {"digital bytes in hex", {"digitalin=0x0B"}, "HR4_DigitalIn", "0B"},
  };
  CVeldraFilter filter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CReduceObjectArray objects;
    uint8_t preset = 0;
    const Bytes frame = PythonFrame(128, 1, c.fields);
    ASSERT_TRUE(filter.ParseFrame(frame, kPixelTypeVeldra, 128, 1, 0, TypedImageView{},
                                  objects, preset));
    // None of the cases touches word 1, so each record is filed under preset 0.
    const auto info = objects.GetFrameInfoForStream(0, 0, false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetValue(c.entry), c.value);
    // The time source has to follow the lock entry in every case, including a lock value of 2,
    // which counts as locked just as 1 does.
    EXPECT_EQ(info->timeSource, info->GetValue("HR4_IRIGLocked") == "T" ? ETimeSource::IRIG : ETimeSource::Camera);
  }

  // Days: 1234 and more less 1233, no cap; the high bytes of the day words are not read.
  struct Day {
    std::vector<std::string> fields;
    uint16_t day;
  };
  // The low bytes hold decimal digits, two to a byte: 0x45 in word 30 and 0x03 in word 31 make day
  // 345, where a binary reading would give 837. 1233 itself is kept, 1300 becomes 1300 - 1233 =
  // 67, and 9999 becomes 8766.
  for (const Day& d : {Day{{"day=1300"}, 67}, Day{{"day=1000"}, 1000}, Day{{"day=1233"}, 1233},
                       Day{{"day=9999"}, 8766}, Day{{"w30=0xFF45", "w31=0xEE03"}, 345}}) {
    CDateTime time;
    // With height 0 the frame is the header row alone, 80 bytes, which is enough for ParseTime
    // because it needs no pixels.
    const Bytes frame = PythonFrame(40, 0, d.fields);
    ASSERT_TRUE(filter.ParseTime(frame, kPixelTypeVeldra, 40, 0, time));
    EXPECT_EQ(time, TimeOf(d.day, 0, 0, 0, 0, 0)) << d.fields[0];
  }

  // Low byte 0x05 in word 1: the record under preset 1, the whole byte elsewhere.
  const Bytes five = PythonFrame(128, 1, {"w1=0x3305"});
  CReduceObjectArray objects;
  uint8_t preset = 0;
  ASSERT_TRUE(filter.ParseFrame(five, kPixelTypeVeldra, 128, 1, 7, TypedImageView{}, objects, preset));
  EXPECT_EQ(preset, 1);
  ASSERT_TRUE(objects.GetFrameInfoForStream(7, 1, false));
  EXPECT_EQ(objects.GetFrameInfoForStream(7, 1, false)->preset, 1);
  EXPECT_EQ(objects.GetFrameInfoForStream(7, 1, false)->GetValue("HR4_ActivePreset"), "1");
  ASSERT_TRUE(filter.ParsePreset(five, kPixelTypeVeldra, 128, 1, preset));
  EXPECT_EQ(preset, 5);

  // The base counter refuses a preset byte of 8 or more instead of indexing by it.
  uint32_t counts[8] = {};
  EXPECT_TRUE(filter.CountPresets(five, kPixelTypeVeldra, 128, 1, 0, counts));
  EXPECT_EQ(counts[5], 1u);
  // 8 is the first value past the eight slots and 255 the largest a byte can hold.
  for (const char* big : {"preset=8", "preset=255"}) {
    const Bytes frame = PythonFrame(128, 1, {big});
    EXPECT_FALSE(filter.CountPresets(frame, kPixelTypeVeldra, 128, 1, 0, counts)) << big;
  }
  // Comparing the whole table shows that the refused frames changed no slot, and that the count
  // from the accepted frame is still there.
  EXPECT_EQ(std::vector<uint32_t>(counts, counts + 8), (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 0, 0}));
}

TEST(VeldraFilter, ShortFramesViewsAndTypes) {
  CVeldraFilter filter;
  // A frame 40 words wide holds its header's first 40 words: the fields past them read
  // as zero, not as the pixels behind.
  const Bytes narrow = PythonFrame(40, 2, kFull);
  CReduceObjectArray objects;
  uint8_t preset = 0;
  ASSERT_TRUE(filter.ParseFrame(narrow, kPixelTypeVeldra, 40, 2, 0, TypedImageView{}, objects, preset));
  auto info = objects.GetFrameInfoForStream(0, 2, false);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetValue("HR4_CameraSN"), "0");
  EXPECT_EQ(info->GetValue("HR4_HumiditySensor"), "45");
  // A missing code counts as 0, which the temperature scale turns into -50.00, not 0.00.
  EXPECT_EQ(info->GetValue("HR4_FrontPanelTemp"), "-50.00");
  EXPECT_EQ(info->frameTime, TimeOf(200, 13, 45, 30, 250, 125));
  // And a frame cut short reads what it holds.
  const Bytes cut(narrow.begin(), narrow.begin() + 2);
  uint8_t p = 0;
  ASSERT_TRUE(filter.ParsePreset(cut, kPixelTypeVeldra, 40, 2, p));
  EXPECT_EQ(p, 0) << "word 1's low byte is the frame's byte 2";
  const Bytes three(narrow.begin(), narrow.begin() + 3);
  ASSERT_TRUE(filter.ParsePreset(three, kPixelTypeVeldra, 40, 2, p));
  EXPECT_EQ(p, 6);

  // Views: the record is filed in every case, the pixels only into a uint16 view that
  // holds them from a frame that holds them.
  std::vector<uint16_t> pixels(80 + 1, 0x5555);
  struct View {
    const char* what;
    TypedImageView view;
    uint64_t frameBytes;
    bool ok;
  };
  // The float view spans the same 160 bytes as the pixels, so a check of the byte count alone
  // would accept it. The 60-byte frame ends inside the header row but still contains word 1, so
  // its record is filed under preset 2 like the others.
  const View views[] = {
      {"a uint16 view", TypedImageView(pixels.data(), EDataType::UInt16, 40, 2), narrow.size(), true},
      {"a float view", TypedImageView(pixels.data(), EDataType::Flt32, 20, 2), narrow.size(), false},
      {"a view one row short", TypedImageView(pixels.data(), EDataType::UInt16, 40, 1), narrow.size(), false},
      {"a frame one byte short", TypedImageView(pixels.data(), EDataType::UInt16, 40, 2), narrow.size() - 1, false},
      {"a frame without its header row", TypedImageView(pixels.data(), EDataType::UInt16, 40, 2), 60, false},
  };
  for (const auto& v : views) {
    SCOPED_TRACE(v.what);
    std::fill(pixels.begin(), pixels.end(), 0x5555);
    CReduceObjectArray filed;
    const Bytes frame(narrow.begin(), narrow.begin() + static_cast<long>(v.frameBytes));
    TypedImageView view = v.view;
    // A false result here means only that the pixels were not copied. The record has been filed by
    // then, with all thirty entries, so a caller must not read false as "nothing changed".
    EXPECT_EQ(filter.ParseFrame(frame, kPixelTypeVeldra, 40, 2, 0, view, filed, preset), v.ok);
    ASSERT_TRUE(filed.GetFrameInfoForStream(0, 2, false));
    // NumEntries also counts the built-in entries of a record, which are taken off to leave the
    // filter's own.
    EXPECT_EQ(filed.GetFrameInfoForStream(0, 2, false)->NumEntries() - CFrameInfoReduceObject::BuiltIns, 30u);
    // Checking the first and last pixel shows that a refused copy leaves no partial rows, such as
    // the one row that would have fitted the shorter view.
    EXPECT_EQ(pixels[0], v.ok ? 0 : 0x5555);
    EXPECT_EQ(pixels[79], v.ok ? 79 * 7 : 0x5555);
    EXPECT_EQ(pixels[80], 0x5555);
  }

  // GetPixels describes rows 1 to height of a frame that holds them.
  TypedImageView described;
  ASSERT_TRUE(filter.GetPixels(narrow, kPixelTypeVeldra, 40, 2, described));
  // The view points into the frame's own buffer, past the 80-byte header row, and nothing is
  // copied. It is valid only as long as the frame's bytes stay where they are.
  EXPECT_EQ(described.data, narrow.data() + 80);
  EXPECT_EQ(described.type, EDataType::UInt16);
  EXPECT_EQ(described.width, 40u);
  EXPECT_EQ(described.rowStride, 80u);
  EXPECT_TRUE(filter.GetPixels(narrow, tqa::kPixelTypeGrayscaleUInt16, 40, 2, described));
  EXPECT_FALSE(filter.GetPixels(narrow, kHeaderTypeVeldra, 40, 2, described));
  const Bytes shortFrame(narrow.begin(), narrow.end() - 1);
  EXPECT_FALSE(filter.GetPixels(shortFrame, kPixelTypeVeldra, 40, 2, described));

  // Header information of the stream type alone.
  tqa::SGuid type;
  uint32_t size = 0;
  ASSERT_TRUE(filter.GetHeaderInfo(kPixelTypeVeldra, 640, 512, 0, type, size));
  // The header size is the smaller of 256 bytes and one row: 640 words would be 1280 bytes and are
  // capped, while 40 words give 80.
  EXPECT_EQ(type, kHeaderTypeVeldra);
  EXPECT_EQ(size, 256u);
  ASSERT_TRUE(filter.GetHeaderInfo(kPixelTypeVeldra, 40, 2, 0, type, size));
  EXPECT_EQ(size, 80u);
  EXPECT_FALSE(filter.GetHeaderInfo(kHeaderTypeVeldra, 40, 2, 0, type, size));
  Bytes header(10, 0xEE);
  EXPECT_FALSE(filter.ExtractHeader(narrow, kHeaderTypeVeldra, 40, 2, header));
  // A refused type leaves the caller's buffer untouched, whereas a short frame, below, is accepted
  // and padded with zeros to the buffer's full length.
  EXPECT_EQ(header, Bytes(10, 0xEE));
  const Bytes four(narrow.begin(), narrow.begin() + 4);
  ASSERT_TRUE(filter.ExtractHeader(four, kPixelTypeVeldra, 40, 2, header));
  EXPECT_EQ(header, (Bytes{0, 0, 6, 0, 0, 0, 0, 0, 0, 0}));

  // Other types change nothing.
  const tqa::SGuid other = tqa::kPixelTypeRGB24;
  CReduceObjectArray none;
  // The outputs start with recognisable values, so that a parser which writes before it checks the
  // type is caught.
  uint64_t counter = 77;
  CDateTime time = TimeOf(1, 2, 3, 4, 5, 6);
  p = 9;
  EXPECT_FALSE(filter.ParseFrame(narrow, other, 40, 2, 0, TypedImageView{}, none, p));
  EXPECT_FALSE(filter.ParsePreset(narrow, other, 40, 2, p));
  EXPECT_FALSE(filter.ParseTime(narrow, other, 40, 2, time));
  EXPECT_FALSE(filter.ParseFrameCounter(narrow, other, 40, 2, counter));
  EXPECT_FALSE(filter.ParseBasicInfo(narrow, other, 40, 2, p, counter, time));
  EXPECT_EQ(none.GetSize(), 0u);
  EXPECT_EQ(p, 9);
  EXPECT_EQ(counter, 77u);
  EXPECT_EQ(time, TimeOf(1, 2, 3, 4, 5, 6));
  EXPECT_FALSE(filter.HasPixels(other));
  EXPECT_FALSE(filter.HasPixels(kHeaderTypeVeldra));
  EXPECT_TRUE(filter.HasHeader(kPixelTypeVeldra));
  // Grey frames report no header, although the parsers above read the same header fields from a
  // frame passed as grey.
  EXPECT_FALSE(filter.HasHeader(tqa::kPixelTypeGrayscaleUInt16));
  EXPECT_TRUE(filter.IsHeader(kHeaderTypeVeldra));
  EXPECT_FALSE(filter.IsHeader(kPixelTypeVeldra));
  // HasTime and HasFrameCounter answer true even for a type the parsers refuse, so they cannot be
  // used to test whether a type is accepted.
  EXPECT_TRUE(filter.HasTime(other));
  EXPECT_TRUE(filter.HasFrameCounter(other));
  // The largest value of the 24-bit counter.
  EXPECT_EQ(filter.FrameCounterMaxValue(other), 0xFFFFFFu);
}

// Looks the filter up by name and by both of its pixel types, and checks what the pixel type table
// says about those types.
TEST(VeldraFilter, Registration) {
  auto* factory = filterFactory();
  const auto byName = factory->CreateByName("Veldra");
  ASSERT_TRUE(byName);
  EXPECT_STREQ(byName->GetName(), "Veldra");
  for (const tqa::SGuid type : {kPixelTypeVeldra, kHeaderTypeVeldra}) {
    const auto f = factory->CreateByPixelType(type);
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->GetName(), "Veldra");
  }
  const auto grey = factory->CreateByPixelType(tqa::kPixelTypeGrayscaleUInt16);
  // The filter parses grey frames when asked directly, but looking up the grey type must not
  // select it, since that type is shared with frames that have no such header.
  EXPECT_TRUE(!grey || std::string(grey->GetName()) != "Veldra") << "accepted, not listed";
  EXPECT_EQ(tqa::PixelTypeToDataType(kPixelTypeVeldra), EDataType::UInt16);
  EXPECT_TRUE(tqa::IsPixelBaseType(kPixelTypeVeldra, tqa::kPixelTypeGrayscaleUInt16));
  // The header type has no pixel data type, in line with HasPixels and GetPixels refusing it.
  EXPECT_EQ(tqa::PixelTypeToDataType(kHeaderTypeVeldra), EDataType::None);
  std::vector<std::string> names;
  tqa::GetPixelTypeNames(names);
  // Exactly one entry catches a type name that is missing as well as one that was added twice.
  EXPECT_EQ(std::count(names.begin(), names.end(), "VLZ"), 1);
  // The name and type are already registered, so a second attempt must report false.
  EXPECT_FALSE(factory->Register<CVeldraFilter>("Veldra", SFilterFactoryExtraStuff({kPixelTypeVeldra})));
}
