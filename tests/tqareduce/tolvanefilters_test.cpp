// The Solvad and Liskor filters over frames and chunks that Python's struct builds from
// the header layouts (tests/peers/tolvane_frames.py): the Tolvane frame record field by
// field against the Python model at widths 40, 48 and 320, golden entry lists, the
// header decoding rules, and the refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "kernelpaths.h"
#include "support.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/qornzeph.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/tolvanefilters.h"
#include "tqareduce/tolvanerecords.h"

namespace {

using namespace tqa::reduce;
using tqa::CDateTime;
using tqa::SGuid;
using tqa::EDataType;
using tqa::TypedImageView;
using tqatest::Bytes;
using Fields = std::map<std::string, std::string>;

// One peer run holds the bytes to feed a filter and what Python expects back. FromPeer fills
// either fields or stored, never both, and leaves the other empty.
struct Fixture {
  Bytes bytes;
  Fields fields;                // frame: the record the filter must fill
  std::vector<std::string> stored;  // chunk: what StoreFrame must give per frame, "-" for a refusal
};

// The peer's first output line is the frame or chunk in hex. Later lines are "name value" pairs
// for a frame, or one stored result per frame index for a chunk, so their order matters only for
// chunks.
Fixture FromPeer(const std::vector<std::string>& args, bool chunk) {
  std::istringstream lines(tqatest::Peer("tolvane_frames.py", args));
  Fixture f;
  std::string line;
  std::getline(lines, line);
  f.bytes = tqatest::FromHex(line);
  while (std::getline(lines, line)) {
    if (chunk) {
      f.stored.push_back(line);
    } else {
      // The split is at the first space, so a value may itself contain spaces. A line with no
      // space would end up whole as both key and value, because npos + 1 wraps to 0.
      const auto space = line.find(' ');
      f.fields[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  return f;
}

// Each key is a "name=value" string passed on to the peer as it stands, such as "clock=0". With no
// keys the peer's defaults apply, and the golden values below rest on those.
Fixture Frame(const std::string& kind, int w, int h, std::vector<std::string> keys = {}) {
  std::vector<std::string> args{"frame", kind, std::to_string(w), std::to_string(h)};
  args.insert(args.end(), keys.begin(), keys.end());
  return FromPeer(args, false);
}

// Like Frame, but for n frames in one chunk. A key may list one value per frame, as
// "trigger=0,7,1" does for three frames.
Fixture Chunk(const std::string& kind, int w, int h, int n, std::vector<std::string> keys = {}) {
  std::vector<std::string> args{"chunk", kind, std::to_string(w), std::to_string(h), std::to_string(n)};
  args.insert(args.end(), keys.begin(), keys.end());
  return FromPeer(args, true);
}

// Floats are compared by their bytes, not their values. That lets infinities and NaNs from zero
// clocks match, and it catches a last-bit rounding difference that printed decimals could hide.
std::string Bits(float v) { return tqatest::Hex(&v, 4); }

// The record in the peer's form.
Fields Of(const CTolvaneFrameInfoReduceObject& r, const CTolvaneFactoryCalReduceObject& cal) {
  // The unary plus promotes byte-sized and bool fields to int, so one lambda prints them all as
  // decimal numbers.
  auto n = [](auto v) { return std::to_string(+v); };
  // The names must be exactly those the peer prints, since the tests compare whole maps: a field
  // added on one side alone fails every record test. The last entry, intTimeCal, comes from the
  // calibration object and keeps the float that integrationTime in the record holds truncated.
  return {{"flags", n(r.flags)},
          {"timestamp", n(r.timestamp)},
          {"frameCounter", n(r.frameCounter)},
          {"numPresets", n(r.numPresets)},
          {"videoPreset", n(r.videoPreset)},
          {"videoPresetHigh", n(r.videoPresetHigh)},
          {"presetNumber", n(r.presetNumber)},
          {"detectorTemp", Bits(r.detectorTemp)},
          {"sensorTemp0", Bits(r.sensorTemp[0])},
          {"sensorTemp1", Bits(r.sensorTemp[1])},
          {"sensorTemp2", Bits(r.sensorTemp[2])},
          {"sensorTemp3", Bits(r.sensorTemp[3])},
          {"masterClock", Bits(r.masterClock)},
          {"integrationTime", n(r.integrationTime)},
          {"frameRate", Bits(r.frameRate)},
          {"filterPosition", n(r.filterPosition)},
          {"externalTrigger", n(r.externalTrigger)},
          {"dataDisable", n(r.dataDisable)},
          {"pageIndex", n(r.pageIndex)},
          {"lensChange", n(r.lensChange)},
          {"inputSignalGrab", n(r.inputSignalGrab)},
          {"triggerInput", n(r.triggerInput)},
          {"auxWord", n(r.auxWord)},
          {"lockinPeriod", n(r.lockinPeriod)},
          {"lockinPhase", n(r.lockinPhase)},
          {"lockinMin", n(r.lockinMin)},
          {"lockinMax", n(r.lockinMax)},
          {"signalNumber", n(r.signalNumber)},
          {"lockinMean", n(r.lockinMeanValue[0]) + "," + n(r.lockinMeanValue[1]) + "," + n(r.lockinMeanValue[2]) +
                             "," + n(r.lockinMeanValue[3])},
          {"irigFlags", n(r.irigFlags)},
          {"irigDay", n(r.irigDay)},
          {"irigHour", n(r.irigHour)},
          {"irigMinute", n(r.irigMinute)},
          {"irigSecond", n(r.irigSecond)},
          {"irigSubsecond", n(r.irigSubsecond)},
          {"irigYear", n(r.irigYear)},
          {"intTimeCal", Bits(cal.IntTime)}};
}

// cut drops bytes from the end, so SpanOf(b, 1) is the same frame one byte short. It must not
// exceed the size, or the unsigned subtraction wraps. The span borrows b's memory, so b has to
// outlive it.
tqa::Span<const uint8_t> SpanOf(const Bytes& b, size_t cut = 0) { return {b.data(), b.size() - cut}; }

// The outcome of one ParseFrame call with the objects it left behind. The pointers stay null when
// the filter created no such object, which is how the refusal tests see that nothing was touched.
struct Parsed {
  bool ok = false;
  // 0xEE is a mark that no preset in these fixtures uses. If it is still there after the call,
  // ParseFrame wrote no preset.
  uint8_t preset = 0xEE;
  std::shared_ptr<CFrameInfoReduceObject> info;
  std::shared_ptr<CTolvaneFrameInfoReduceObject> record;
  std::shared_ptr<CTolvaneFactoryCalReduceObject> cal;
};

// Everything is parsed into stream 1, and the lookups afterwards use the preset the filter
// reported. Passing the same objects array to two calls lets the second parse meet the first one's
// records.
Parsed Parse(IFilter& filter, SGuid type, const Bytes& frame, int w, int h, CReduceObjectArray& objects,
             TypedImageView view = {}) {
  Parsed p;
  p.ok = filter.ParseFrame(SpanOf(frame), type, uint16_t(w), uint16_t(h), 1, view, objects, p.preset);
  const int preset = p.preset == 0xEE ? 0 : p.preset;
  // The final false asks for a lookup without creation, so a missing object comes back null
  // instead of as a fresh default that would hide a refusal.
  p.info = objects.GetObjectOfTypeForStream<CFrameInfoReduceObject>(1, preset, false);
  p.record = objects.GetObjectOfTypeForStream<CTolvaneFrameInfoReduceObject>(1, preset, false);
  p.cal = objects.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(1, preset, false);
  return p;
}

// The entries before BuiltIns are skipped, so the lists hold just what the filter added, in the
// order it added them. Each is written as name=value|unit|type, and an empty unit shows as two
// bars together.
std::vector<std::string> Entries(const CFrameInfoReduceObject& info) {
  std::vector<std::string> out;
  for (uint32_t i = CFrameInfoReduceObject::BuiltIns; i < info.NumEntries(); ++i) {
    const auto e = info.GetAt(i);
    out.push_back(e.name + "=" + e.value + "|" + e.unit + "|" + e.type);
  }
  return out;
}

// ---- the header rules ----

TEST(QornZeph, DecodingRules) {
  struct Code {
    uint16_t code;
    double kelvin;
  };
  // The codes are sign and magnitude in steps of 0.0625 K around 273.15, with bit 11 as the sign.
  // 0x0190 is 400 steps, or +25, giving 298.15. 0x0810 is minus 16 steps, or -1, giving 272.15.
  // 0xF190 equals 0x0190 because the top four bits are ignored.
  for (const Code c : {Code{0x0190, 298.15}, Code{0x0810, 272.15}, Code{0xF190, 298.15}, Code{0x0000, 273.15},
                       Code{0x0FFF, 273.15 - 2047 * 0.0625}}) {
    EXPECT_EQ(qornzeph::SensorCodeToKelvin(c.code), static_cast<float>(c.kelvin)) << std::hex << c.code;
  }

  // A zero stamp is the FILETIME epoch, 1 January 1601, and not an invalid time. The zone stays
  // Unknown.
  const CDateTime zero = qornzeph::TimestampTime(0);
  EXPECT_EQ(zero.year(), 1601);
  EXPECT_EQ(zero.month(), 1);
  EXPECT_EQ(zero.day(), 1);
  EXPECT_EQ(zero.hour(), 0);
  EXPECT_EQ(zero.microsecond(), 0);
  EXPECT_EQ(zero.timeZoneType(), CDateTime::Unknown);
  // Stamps count microseconds and FILETIME counts 100 ns units, so the result is the stamp times
  // ten.
  const CDateTime stamped = qornzeph::TimestampTime(132000000000000000ull);
  EXPECT_EQ(stamped.asTimestampFiletime(), 1320000000000000000ll);
  // The 100 ns count of a stamp above 2^63 / 10 holds in no signed 64 bits.
  EXPECT_EQ(qornzeph::TimestampTime(0xFFFFFFFFFFFFFFFFull).asTimestampFiletime(), CDateTime{}.asTimestampFiletime());
  // This is the smallest stamp that overflows: times ten it is 9223372036854775810, just past the
  // signed maximum of 9223372036854775807. The result must then be a default CDateTime, not a
  // wrapped date.
  EXPECT_EQ(qornzeph::TimestampTime(922337203685477581ull).year(), CDateTime{}.year());

  // The year argument 24 becomes 2024, and the subsecond 123456 is in microseconds, split into 123
  // ms and 456 us.
  const CDateTime withYear = qornzeph::IrigTime(0x01, 200, 13, 14, 15, 123456, 24);
  EXPECT_EQ(withYear.year(), 2024);
  EXPECT_EQ(withYear.hour(), 13);
  EXPECT_EQ(withYear.minute(), 14);
  EXPECT_EQ(withYear.second(), 15);
  EXPECT_EQ(withYear.millisecond(), 123);
  EXPECT_EQ(withYear.microsecond(), 456);
  EXPECT_EQ(withYear.timeZoneType(), CDateTime::Unknown);
  // Flags 0x05 differ from the call above by bit 2 alone. With it set the clock is IrigNoYear,
  // even though a year is still passed in.
  const CDateTime noYear = qornzeph::IrigTime(0x05, 200, 13, 14, 15, 123456, 24);
  EXPECT_EQ(noYear.clock(), CDateTime::IrigNoYear);

  struct Clock {
    const char* what;
    qornzeph::SClockValues got;
    float integration, rate, master;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Integration time is (count + 1) divided by the clock: 4000 / 40 MHz is 100 us, and the rate is
  // 40 MHz / 400000, or 100 per second. Solvad takes the clock in MHz and Liskor in Hz, and each
  // reports it in its own unit. A count of 0xFFFFFFFF wraps to 0 when one is added in 32 bits,
  // giving 0 us. Clock 0 gives infinity, not a refusal.
  const Clock clocks[] = {
      {"Solvad 40 MHz", qornzeph::SolvadClock(40, 3999, 400000), 100.0f, 100.0f, 40.0f},
      {"Solvad count 0xFFFFFFFF", qornzeph::SolvadClock(40, 0xFFFFFFFF, 400000), 0.0f, 100.0f, 40.0f},
      {"Solvad clock 0", qornzeph::SolvadClock(0, 3999, 400000), inf, 0.0f, 0.0f},
      {"Liskor 40 MHz", qornzeph::LiskorClock(40e6f, 3999, 400000), 100.0f, 100.0f, 40e6f},
      {"Liskor count 0xFFFFFFFF", qornzeph::LiskorClock(40e6f, 0xFFFFFFFF, 400000), 0.0f, 100.0f, 40e6f},
  };
  for (const Clock& c : clocks) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.integrationTime, c.integration);
    EXPECT_EQ(c.got.frameRate, c.rate);
    EXPECT_EQ(c.got.masterClock, c.master);
  }
  // Wrapped count and zero clock together make 0 / 0. NaN equals nothing, itself included, so this
  // case can't go in the table above.
  EXPECT_TRUE(std::isnan(qornzeph::LiskorClock(0.0f, 0xFFFFFFFF, 0).integrationTime));

  // The 96-byte QORN header is stored in whole rows of 16-bit pixels. Width 47 has 94 bytes a row
  // and needs two rows, while 48 has exactly 96 and needs one. Width 0 gives 0 rows instead of
  // dividing by zero.
  EXPECT_EQ(qornzeph::QornRows(40), 2u);
  EXPECT_EQ(qornzeph::QornRows(47), 2u);
  EXPECT_EQ(qornzeph::QornRows(48), 1u);
  EXPECT_EQ(qornzeph::QornRows(0), 0u);
  // 16-bit sides: products beyond 32 bits.
  EXPECT_EQ(qornzeph::SolvadFrameBytes(65535, 65535), 65536ull * 65535 * 2);
  // A ZEPH chunk is all the pixels, then 4 bytes once for the chunk, then 109 bytes for each
  // frame. The ull suffixes keep the expected value in 64 bits too.
  EXPECT_EQ(qornzeph::ZephChunkBytes(65535, 65535, 65535), 65535ull * 65535 * 2 * 65535 + 4 + 109ull * 65535);
}

TEST(QornZeph, ChecksumAgainstPython) {
  // Words 0 to 46 summed by Python; only that sum at offset 94 passes.
  const Bytes header = tqatest::FromHex(tqatest::Python(R"(
import struct
d = bytearray(range(96))
d[0:4] = b"QORN"
struct.pack_into("<HH", d, 4, 1, 48)
want = 0x1234
s = sum(struct.unpack_from("<47H", d, 0)) & 0xFFFF
# Adjust word 46 so that the sum is 0x1234.
w46 = struct.unpack_from("<H", d, 92)[0]
struct.pack_into("<H", d, 92, (w46 + want - s) & 0xFFFF)
assert sum(struct.unpack_from("<47H", d, 0)) & 0xFFFF == want
struct.pack_into("<H", d, 94, want)
print(d.hex())
)"));
  SQornHeader h;
  std::memcpy(h.bytes, header.data(), 96);
  // The sum covers words 0 to 46, that is bytes 0 to 93, and is cut to 16 bits. The stored sum at
  // bytes 94 and 95 takes no part in it.
  EXPECT_EQ(h.ComputeChecksum(), 0x1234);
  EXPECT_TRUE(h.ChecksumMatches());
  // Flipping the low bit of the stored sum turns 0x1234 into 0x1235, so one wrong bit in the sum
  // field alone has to be noticed.
  h.bytes[94] ^= 1;
  EXPECT_FALSE(h.ChecksumMatches());
}

// ---- Solvad ----

TEST(SolvadFilter, RecordsAgainstPythonAtThreeWidths) {
  struct Case {
    int w, h;
    std::vector<std::string> keys;
  };
  // The widths put the header row below, at and above 96 bytes: 40 pixels make a row of 80 bytes,
  // 48 make 96 and 320 make 640. The keys add camera IRIG time, a zero clock with a trigger value
  // above 1, and the count that wraps to zero.
  const Case cases[] = {
      {40, 2, {}},
      {48, 3, {"camirig=1"}},
      {320, 4, {"flags58=0x06", "clock=0", "trigger=3"}},
      {48, 1, {"count=0xFFFFFFFF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const Fixture f = Frame("solvad", c.w, c.h, c.keys);
    // One header row follows the image whatever the width, so 40 by 2 is 3 rows of 80 bytes, 240
    // in all.
    ASSERT_EQ(f.bytes.size(), size_t(c.h + 1) * c.w * 2);
    CReduceObjectArray objects;
    const bool irig = std::find(c.keys.begin(), c.keys.end(), "camirig=1") != c.keys.end();
    // For Solvad, whether IRIG time counts is read from the camera info object of the stream,
    // stored under preset -1, and not from the frame. It has to be set before Parse, and must
    // agree with the camirig key given to the Python model.
    objects.GetObjectOfTypeForStream<CTolvaneCameraInfoReduceObject>(1, -1, true)->hasIrigTime = irig;
    CSolvadFilter filter;
    const Parsed p = Parse(filter, kPixelTypeSolvad, f.bytes, c.w, c.h, objects);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.preset, 5);
    ASSERT_TRUE(p.record && p.cal && p.info);
    // Comparing the maps checks every field at once, and a failure prints both sides in full.
    EXPECT_EQ(Of(*p.record, *p.cal), f.fields);
    EXPECT_EQ(p.info->timeSource, irig ? ETimeSource::IRIG : ETimeSource::Camera);
    EXPECT_EQ(p.info->frame, 0x12345678u);
    EXPECT_TRUE(p.info->valid);
    EXPECT_EQ(p.cal->CameraTemp, 78.5f);
  }
}

TEST(SolvadFilter, GoldenEntries) {
  const Fixture f = Frame("solvad", 48, 2);
  CReduceObjectArray objects;
  CSolvadFilter filter;
  const Parsed p = Parse(filter, kPixelTypeSolvad, f.bytes, 48, 2, objects);
  ASSERT_TRUE(p.ok);
  // The names, value text, units and order are all fixed here. Solvad lists two sensor
  // temperatures and gives DetectorTemp no unit, whereas Liskor lists four and gives K.
  const std::vector<std::string> want = {
      "IntegrationTime=100|us|float", "FrameRate=100|frames/second|float", "VideoPreset=147||int",
      "NumPresets=4||int", "DetectorTemp=78.5||float", "SensorTemp[0]=298.15|K|float",
      "SensorTemp[1]=272.15|K|float", "MasterClock=40|Hz|float", "FilterPosition=7||int", "ExternalTrigger=T||bool",
      "TriggerInput=F||bool", "DataDisable=F||bool", "PageIndex=6||int", "LensChange=T||bool",
      "LockinPeriod=1000||int", "LockinPhase=2000||int", "LockinMin=T||bool", "LockinMax=T||bool",
      "SignalNumber=5||int", "LockinMeanValue[0]=11||int", "LockinMeanValue[1]=22||int",
      "LockinMeanValue[2]=33||int", "LockinMeanValue[3]=44||int"};
  EXPECT_EQ(Entries(*p.info), want);
  EXPECT_EQ(p.info->frameTime.asTimestampFiletime(), 1320000000000000000ll);
}

TEST(SolvadFilter, PresetsTagsAndLengths) {
  const Fixture tagged = Frame("solvad", 48, 2);
  Bytes untagged = tagged.bytes;
  // Offset 48 * 2 * 2 = 192 is the first byte after the pixels, where the header's tag begins.
  // Spoiling that one byte makes the frame untagged and leaves the other header bytes as they
  // were.
  untagged[48 * 2 * 2] = 'X';
  CSolvadFilter filter;
  uint8_t preset = 0xEE;
  uint64_t counter = 0;
  CDateTime time;
  const auto span = [](const Bytes& b, size_t cut = 0) { return SpanOf(b, cut); };

  // The order of these calls matters, because the filter remembers the preset of the last tagged
  // frame. The same untagged bytes give 0 before a tagged frame has been seen and 5 after it.
  EXPECT_TRUE(filter.ParsePreset(span(untagged), kPixelTypeSolvad, 48, 2, preset));
  EXPECT_EQ(preset, 0) << "no tagged frame yet";
  EXPECT_TRUE(filter.ParsePreset(span(tagged.bytes), kPixelTypeSolvad, 48, 2, preset));
  EXPECT_EQ(preset, 5) << "0x0D & 7";
  EXPECT_TRUE(filter.ParsePreset(span(untagged), kPixelTypeSolvad, 48, 2, preset));
  EXPECT_EQ(preset, 5) << "the last tagged preset";
  EXPECT_TRUE(filter.ParseBasicInfo(span(tagged.bytes), kPixelTypeSolvad, 48, 2, preset, counter, time));
  EXPECT_EQ(preset, 13) << "the whole byte";
  EXPECT_EQ(counter, 0x12345678u);
  // Without a tag there is no remembered counter or time to fall back on, so these calls refuse
  // where ParsePreset succeeds.
  EXPECT_FALSE(filter.ParseBasicInfo(span(untagged), kPixelTypeSolvad, 48, 2, preset, counter, time));
  EXPECT_FALSE(filter.ParseFrameCounter(span(untagged), kPixelTypeSolvad, 48, 2, counter));
  EXPECT_FALSE(filter.ParseTime(span(untagged), kPixelTypeSolvad, 48, 2, time));

  // Exactly F bytes pass, F - 1 fail everywhere, and nothing is written then.
  struct Op {
    const char* what;
    std::function<bool(tqa::Span<const uint8_t>, SGuid)> run;
  };
  CReduceObjectArray objects;
  const Op ops[] = {
      {"ParsePreset", [&](auto s, SGuid t) { return filter.ParsePreset(s, t, 48, 2, preset); }},
      {"ParseTime", [&](auto s, SGuid t) { return filter.ParseTime(s, t, 48, 2, time); }},
      {"ParseFrameCounter", [&](auto s, SGuid t) { return filter.ParseFrameCounter(s, t, 48, 2, counter); }},
      {"ParseBasicInfo", [&](auto s, SGuid t) { return filter.ParseBasicInfo(s, t, 48, 2, preset, counter, time); }},
      {"ParseFrame", [&](auto s, SGuid t) { return filter.ParseFrame(s, t, 48, 2, 1, {}, objects, preset); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.what);
    // Each parser takes the frame both under its own pixel type and as plain 16-bit grayscale.
    // HasPixels, checked after the loop, accepts just the first of these.
    EXPECT_TRUE(op.run(span(tagged.bytes), kPixelTypeSolvad));
    EXPECT_TRUE(op.run(span(tagged.bytes), tqa::kPixelTypeGrayscaleUInt16));
    // The successful calls above may have written both outputs, so they are set to marks again.
    // The checks after the two refusals then show that a short frame or a foreign pixel type
    // changes neither.
    preset = 0xEE;
    counter = 99;
    EXPECT_FALSE(op.run(span(tagged.bytes, 1), kPixelTypeSolvad));
    EXPECT_FALSE(op.run(span(tagged.bytes), kPixelTypeLiskor));
    EXPECT_EQ(preset, 0xEE);
    EXPECT_EQ(counter, 99u);
  }
  EXPECT_TRUE(filter.HasPixels(kPixelTypeSolvad));
  EXPECT_FALSE(filter.HasPixels(tqa::kPixelTypeGrayscaleUInt16));

  // An untagged frame after a tagged one: preset 5, the record filled from the header all
  // the same, the factory calibration's integration time kept.
  CReduceObjectArray again;
  const Parsed first = Parse(filter, kPixelTypeSolvad, tagged.bytes, 48, 2, again);
  // The records are shared with the array, so this changes the very object the second parse will
  // find. The header would give a different time, so 55.5 surviving shows that an untagged frame
  // leaves the calibration alone.
  first.cal->IntTime = 55.5f;
  const Parsed second = Parse(filter, kPixelTypeSolvad, untagged, 48, 2, again);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.preset, 5);
  EXPECT_EQ(second.cal->IntTime, 55.5f);
  EXPECT_EQ(second.info->GetValue("IntegrationTime"), "55.5");
  // The record holds whole microseconds, so 55.5 is truncated to 55. presetNumber still comes from
  // the header bytes, although the reported preset is the remembered one.
  EXPECT_EQ(second.record->integrationTime, 55u);
  EXPECT_EQ(second.record->presetNumber, 14);
}

TEST(SolvadFilter, ViewsAndTime) {
  const Fixture f = Frame("solvad", 48, 2, {"timeflags=0x01"});
  CSolvadFilter filter;
  std::vector<uint16_t> pixels(48 * 2, 0xAAAA);
  std::vector<uint16_t> wide(49 * 2, 0xAAAA);
  std::vector<float> floats(48 * 2, -1.0f);
  struct Case {
    const char* what;
    TypedImageView view;
    bool ok;
  };
  // An empty view asks for records alone. A 16-bit view must match the frame's size exactly, or
  // the parse fails with its buffer untouched. A float view of the right size is accepted but gets
  // no pixels, so success does not mean that pixels were written.
  const Case cases[] = {
      {"empty", {}, true},
      {"uint16 of the frame's size", TypedImageView(pixels.data(), EDataType::UInt16, 48, 2), true},
      {"uint16 one wider", TypedImageView(wide.data(), EDataType::UInt16, 49, 2), false},
      {"float", TypedImageView(floats.data(), EDataType::Flt32, 48, 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new array for each case, so that records found after the refused view must come from that
    // very call.
    CReduceObjectArray objects;
    const Parsed p = Parse(filter, kPixelTypeSolvad, f.bytes, 48, 2, objects, c.view);
    EXPECT_EQ(p.ok, c.ok);
    ASSERT_TRUE(p.info) << "records filled whatever the view";
    EXPECT_EQ(p.info->GetValue("LockinMeanValue[3]"), "44");
    // Byte 61 bit 0 set, the camera-info flag clear: the time stamp.
    EXPECT_EQ(p.info->timeSource, ETimeSource::Camera);
  }
  // Solvad pixels are copied bit for bit, unlike Liskor's, which lose their top two bits.
  EXPECT_EQ(std::memcmp(pixels.data(), f.bytes.data(), pixels.size() * 2), 0);
  EXPECT_EQ(wide[0], 0xAAAA);
  EXPECT_EQ(floats[0], -1.0f);

  TypedImageView described;
  EXPECT_TRUE(filter.GetPixels(SpanOf(f.bytes), tqa::kPixelTypeGrayscaleUInt16, 48, 2, described));
  // GetPixels copies nothing: the view points into the frame's own bytes and lasts no longer than
  // they do. The strides are in bytes, 48 * 2 = 96 for a row and 96 * 2 = 192 for the plane.
  EXPECT_EQ(described.data, f.bytes.data());
  EXPECT_EQ(described.type, EDataType::UInt16);
  EXPECT_EQ(described.rowStride, 96u);
  EXPECT_EQ(described.planeStride, 192u);
  EXPECT_FALSE(filter.GetPixels(SpanOf(f.bytes), kPixelTypeLiskor, 48, 2, described));
  // Describing pixels needs the pixel bytes alone, so a buffer without the header row passes here,
  // though the parse calls would refuse it as too short.
  const Bytes pixelsOnly(f.bytes.begin(), f.bytes.begin() + 48 * 2 * 2);
  EXPECT_TRUE(filter.GetPixels(SpanOf(pixelsOnly), kPixelTypeSolvad, 48, 2, described));
  EXPECT_FALSE(filter.GetPixels(SpanOf(pixelsOnly, 1), kPixelTypeSolvad, 48, 2, described))
      << "the view would reach past the frame";
  CLiskorFilter liskor;
  EXPECT_FALSE(liskor.GetPixels(SpanOf(pixelsOnly, 1), kPixelTypeLiskor, 48, 2, described));
}

TEST(SolvadFilter, ChunksAndTriggers) {
  for (int w : {40, 48, 320}) {
    SCOPED_TRACE(w);
    // Frame 0 has no trigger, frame 1 has 7 and frame 2 has 1. The expected index 1 shows two
    // rules: a nonzero byte other than 1 counts, and the first triggered frame wins.
    const Fixture c = Chunk("solvad", w, 2, 3, {"trigger=0,7,1"});
    CSolvadFilter filter;
    const uint64_t f = qornzeph::SolvadFrameBytes(uint16_t(w), 2);
    Bytes out(f);
    for (uint16_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(filter.StoreFrame(SpanOf(c.bytes), kPixelTypeSolvad, uint16_t(w), 2, 3, i, {out.data(), f}));
      EXPECT_EQ(tqatest::Hex(out.data(), f), c.stored[i]);
    }
    // Three refusals: an index equal to the frame count, a chunk one byte short even though frame
    // 0 is complete in it, and a destination one byte too small.
    EXPECT_FALSE(filter.StoreFrame(SpanOf(c.bytes), kPixelTypeSolvad, uint16_t(w), 2, 3, 3, {out.data(), f}));
    EXPECT_FALSE(filter.StoreFrame(SpanOf(c.bytes, 1), kPixelTypeSolvad, uint16_t(w), 2, 3, 0, {out.data(), f}));
    EXPECT_FALSE(filter.StoreFrame(SpanOf(c.bytes), kPixelTypeSolvad, uint16_t(w), 2, 3, 0, {out.data(), f - 1}));
    // frameCount 0 is one frame.
    EXPECT_TRUE(filter.StoreFrame(SpanOf(c.bytes), kPixelTypeSolvad, uint16_t(w), 2, 0, 0, {out.data(), f}));
    EXPECT_FALSE(filter.StoreFrame(SpanOf(c.bytes), kPixelTypeSolvad, uint16_t(w), 2, 0, 1, {out.data(), f}));

    bool triggered = false;
    // 9 is no frame of this chunk, so a stale value can't pass for a result. With no trigger the
    // call still succeeds, and must write false and index 0.
    uint16_t index = 9;
    ASSERT_TRUE(filter.CheckForTrigger(SpanOf(c.bytes), kPixelTypeSolvad, uint16_t(w), 2, 3, 0, triggered, index));
    EXPECT_TRUE(triggered);
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(filter.CheckForTrigger(SpanOf(c.bytes, 1), kPixelTypeSolvad, uint16_t(w), 2, 3, 0, triggered, index));
    const Fixture quiet = Chunk("solvad", w, 2, 3);
    ASSERT_TRUE(filter.CheckForTrigger(SpanOf(quiet.bytes), kPixelTypeSolvad, uint16_t(w), 2, 3, 0, triggered, index));
    EXPECT_FALSE(triggered);
    EXPECT_EQ(index, 0);
  }
  // A row of 20 pixels ends before byte 56: the trigger byte is not there to read.
  const Fixture narrow = Chunk("solvad", 20, 1, 2, {"trigger=1"});
  CSolvadFilter filter;
  // Starting from true shows that the call clears the flag itself and does not just leave it
  // alone.
  bool triggered = true;
  uint16_t index = 9;
  ASSERT_TRUE(filter.CheckForTrigger(SpanOf(narrow.bytes), kPixelTypeSolvad, 20, 1, 2, 0, triggered, index));
  EXPECT_FALSE(triggered);
  // The "x" put in beforehand must be gone afterwards: the list is replaced, not appended to.
  std::vector<std::string> fields{"x"};
  EXPECT_TRUE(filter.GetTriggerFields(kPixelTypeSolvad, fields));
  EXPECT_EQ(fields, std::vector<std::string>{"TriggerInput"});
  EXPECT_EQ(filter.FrameCounterMaxValue(kPixelTypeSolvad), 0xFFFFFFFFu);
}

TEST(SolvadFilter, ClockZeroTruncatesTheX86Way) {
  const Fixture f = Frame("solvad", 48, 1, {"clock=0"});
  CReduceObjectArray objects;
  CSolvadFilter filter;
  const Parsed p = Parse(filter, kPixelTypeSolvad, f.bytes, 48, 1, objects);
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(std::isinf(p.cal->IntTime));
  // With clock 0 the integration time is infinite, and converting that to an integer is undefined
  // in C++. The record must hold 0x80000000, the value x86 conversion instructions give for an
  // out-of-range 32-bit result, and the Python model gives the same.
  EXPECT_EQ(p.record->integrationTime, 0x80000000u);
  EXPECT_EQ(f.fields.at("integrationTime"), std::to_string(0x80000000u));
}

// ---- Liskor ----

TEST(LiskorFilter, RecordsAgainstPythonAtThreeWidths) {
  struct Case {
    const char* kind;
    int w, h;
    std::vector<std::string> keys;
  };
  // Both header kinds run at each width. Bit 0 of timeflags selects IRIG time, and hz=0 drives the
  // clock divisions to zero divisors, where comparing floats by their bytes matters.
  const Case cases[] = {
      {"qorn", 40, 2, {}},          {"qorn", 48, 2, {"flags58=0x09"}}, {"qorn", 320, 3, {"timeflags=0x05"}},
      {"zeph", 40, 2, {}},          {"zeph", 48, 1, {"timeflags=0x01"}}, {"zeph", 320, 2, {}},
      {"qorn", 48, 1, {"hz=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.w));
    const Fixture f = Frame(c.kind, c.w, c.h, c.keys);
    CReduceObjectArray objects;
    CLiskorFilter filter;
    const Parsed p = Parse(filter, kPixelTypeLiskor, f.bytes, c.w, c.h, objects);
    ASSERT_TRUE(p.ok);
    // The preset is the top two bits of the first pixel word, so 0x4123 gives 0x4123 >> 14 = 1.
    EXPECT_EQ(p.preset, 1) << "first word 0x4123";
    ASSERT_TRUE(p.record && p.cal && p.info);
    EXPECT_EQ(Of(*p.record, *p.cal), f.fields);
    // Liskor takes the time source from bit 0 of the frame's own IRIG flags, where Solvad asks the
    // camera info object. No camera info is set up in this test.
    const bool irig = (std::stoi(f.fields.at("irigFlags")) & 1) != 0;
    EXPECT_EQ(p.info->timeSource, irig ? ETimeSource::IRIG : ETimeSource::Camera);
    // The frame info keeps the low 32 bits of a counter that may be wider in the record. The
    // default ZEPH counter 0x112345678 appears there as 0x12345678.
    EXPECT_EQ(p.info->frame, std::stoull(f.fields.at("frameCounter")) & 0xFFFFFFFFu);
  }
}

TEST(LiskorFilter, GoldenEntriesOfBothHeaders) {
  // The name "InputSignalGrabb" ends in two b's in both lists. It is compared as text, so a
  // respelling in the filter fails here.
  const std::vector<std::string> zeph = {
      "IntegrationTime=100|us|float", "FrameRate=99.9|frames/second|float", "VideoPreset=3||int",
      "NumPresets=4||int", "DetectorTemp=78.5|K|float", "SensorTemp[0]=301.25|K|float",
      "SensorTemp[1]=302.5|K|float", "SensorTemp[2]=303.75|K|float", "SensorTemp[3]=305|K|float",
      "MasterClock=40000000|Hz|float", "FilterPosition=5||int", "ExternalTrigger=T||bool", "TriggerInput=F||bool",
      "DataDisable=F||bool", "PageIndex=6||int", "LensChange=T||bool", "InputSignalGrabb=T||bool",
      "LockinPeriod=1000||int", "LockinPhase=2000||int", "LockinMin=T||bool", "LockinMax=T||bool",
      "SignalNumber=5||int", "LockinMeanValue[0]=11||int", "LockinMeanValue[1]=22||int",
      "LockinMeanValue[2]=33||int", "LockinMeanValue[3]=44||int"};
  // QORN with the lock-in bit clear (0x09): lock-in entries 0 and "F", flags 1.
  const std::vector<std::string> qorn = {
      "IntegrationTime=100|us|float", "FrameRate=100|frames/second|float", "VideoPreset=3||int",
      "NumPresets=4||int", "DetectorTemp=78.5|K|float", "SensorTemp[0]=301.25|K|float",
      "SensorTemp[1]=302.5|K|float", "SensorTemp[2]=303.75|K|float", "SensorTemp[3]=305|K|float",
      "MasterClock=40000000|Hz|float", "FilterPosition=5||int", "ExternalTrigger=T||bool", "TriggerInput=F||bool",
      "DataDisable=F||bool", "PageIndex=6||int", "LensChange=T||bool", "InputSignalGrabb=F||bool",
      "LockinPeriod=0||int", "LockinPhase=0||int", "LockinMin=F||bool", "LockinMax=F||bool",
      "SignalNumber=0||int", "LockinMeanValue[0]=0||int", "LockinMeanValue[1]=0||int",
      "LockinMeanValue[2]=0||int", "LockinMeanValue[3]=0||int"};
  struct Case {
    const char* kind;
    std::vector<std::string> keys;
    // A reference, so the lists above have to outlive the cases.
    const std::vector<std::string>& want;
    uint32_t flags;
  };
  const Case cases[] = {{"zeph", {}, zeph, 3}, {"qorn", {"flags58=0x09"}, qorn, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Fixture f = Frame(c.kind, 48, 2, c.keys);
    CReduceObjectArray objects;
    CLiskorFilter filter;
    const Parsed p = Parse(filter, kPixelTypeLiskor, f.bytes, 48, 2, objects);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(Entries(*p.info), c.want);
    // 3 with lock-in data and 1 without: the bit of value 2 marks that the lock-in fields are
    // filled.
    EXPECT_EQ(p.record->flags, c.flags);
  }
}

TEST(LiskorFilter, CounterExtensionAndRefusals) {
  // One frame given to a filter that lives through the whole case. high and last are the filter's
  // counterHigh and lastCounter after the step, and they are checked after refused frames too.
  struct Step {
    std::vector<std::string> keys;
    bool ok;
    uint64_t bodyCounter;  // the record's, after a successful parse
    uint64_t high;
    uint32_t last;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // QORN counters have 32 bits, and the filter extends them. Going from 0xFFFFFFF0 to 5 adds 2^32
  // and gives 0x100000005. Going from 0x80000000 to 1 adds nothing, so a smaller counter alone
  // does not count as a wrap. Refused frames carrying counter 5 must not be taken for a wrap
  // either.
  const Case cases[] = {
      {"wrap",
       {{{"counter=0xFFFFFFF0"}, true, 0xFFFFFFF0, 0, 0xFFFFFFF0},
        {{"counter=0x00000005"}, true, 0x100000005ull, 0x100000000ull, 5}}},
      {"no wrap from 0x80000000",
       {{{"counter=0x80000000"}, true, 0x80000000, 0, 0x80000000}, {{"counter=1"}, true, 1, 0, 1}}},
      {"version 2 and a bad checksum change nothing",
       {{{"counter=0xFFFFFFF0"}, true, 0xFFFFFFF0, 0, 0xFFFFFFF0},
        {{"counter=5", "version=2"}, false, 0, 0, 0xFFFFFFF0},
        {{"counter=5", "badsum=0x0100"}, false, 0, 0, 0xFFFFFFF0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The filter is made once per case, because the wrap is judged against the previous frame. The
    // objects array inside the loop is new for each step, so a refused frame can't show an earlier
    // one's record.
    CLiskorFilter filter;
    for (const Step& s : c.steps) {
      const Fixture f = Frame("qorn", 48, 1, s.keys);
      CReduceObjectArray objects;
      const Parsed p = Parse(filter, kPixelTypeLiskor, f.bytes, 48, 1, objects);
      EXPECT_EQ(p.ok, s.ok);
      EXPECT_EQ(p.preset, 1) << "written before the header is examined";
      EXPECT_EQ(filter.counterHigh, s.high);
      EXPECT_EQ(filter.lastCounter, s.last);
      // ParseFrameCounter and ParseTime decode even the frames that ParseFrame refuses for their
      // version or checksum, and they leave the extension state alone. Callers can't use their
      // success as proof that the frame will parse.
      uint64_t counter = 0;
      EXPECT_TRUE(filter.ParseFrameCounter(SpanOf(f.bytes), kPixelTypeLiskor, 48, 1, counter));
      EXPECT_EQ(counter, std::stoull(f.fields.at("frameCounter")) & 0xFFFFFFFFu) << "not extended";
      CDateTime time;
      EXPECT_TRUE(filter.ParseTime(SpanOf(f.bytes), kPixelTypeLiskor, 48, 1, time)) << "decoded all the same";
      if (s.ok) {
        ASSERT_TRUE(p.record);
        EXPECT_EQ(p.record->frameCounter, s.bodyCounter);
        EXPECT_EQ(p.info->frame, s.bodyCounter & 0xFFFFFFFFu);
      } else {
        EXPECT_FALSE(p.info) << "no record touched";
      }
    }
  }
  // The conversion refuses a body whose length field is short, and changes nothing.
  CLiskorFilter filter;
  const Fixture f = Frame("qorn", 48, 1);
  SQornHeader q;
  // With one row of 48 pixels the header starts at byte 48 * 2 = 96.
  std::memcpy(q.bytes, f.bytes.data() + 96, 96);
  SZephHeaderBody body;
  // The body's length field must cover the whole 109-byte body. At 108 the conversion stops before
  // touching the body or the counter state, and at 109 it goes through and records the counter.
  body.Put<uint16_t>(SZephHeaderBody::kLength, 108);
  EXPECT_FALSE(filter.ConvertQornHeader(body, q));
  EXPECT_EQ(body.Get<uint16_t>(SZephHeaderBody::kLength), 108);
  EXPECT_EQ(filter.lastCounter, 0u);
  body.Put<uint16_t>(SZephHeaderBody::kLength, 109);
  EXPECT_TRUE(filter.ConvertQornHeader(body, q));
  EXPECT_EQ(filter.lastCounter, 0x12345678u);
}

TEST(LiskorFilter, PixelsPresetAndShortFrames) {
  // 0xC123 has both top bits set: preset 0xC123 >> 14 = 3, and pixel value 0xC123 & 0x3FFF =
  // 0x0123.
  const Fixture f = Frame("zeph", 48, 2, {"first=0xC123"});
  CLiskorFilter filter;
  std::vector<uint16_t> pixels(96, 0xAAAA);
  CReduceObjectArray objects;
  const Parsed p = Parse(filter, kPixelTypeLiskor, f.bytes, 48, 2, objects,
                         TypedImageView(pixels.data(), EDataType::UInt16, 48, 2));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.preset, 3);
  EXPECT_EQ(pixels[0], 0x0123);
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint16_t raw = 0;
    std::memcpy(&raw, f.bytes.data() + 2 * i, 2);
    ASSERT_EQ(pixels[i], raw & 0x3FFF) << i;
  }
  TypedImageView described;
  ASSERT_TRUE(filter.GetPixels(SpanOf(f.bytes), kPixelTypeLiskor, 48, 2, described));
  // The described view shows the raw word with the preset bits still in it. Code that reads pixels
  // through GetPixels has to mask them itself, whereas ParseFrame masks while copying.
  EXPECT_EQ(*static_cast<const uint16_t*>(described.data), 0xC123);
  uint8_t preset = 0;
  uint64_t counter = 0;
  CDateTime time;
  EXPECT_TRUE(filter.ParseBasicInfo(SpanOf(f.bytes), kPixelTypeLiskor, 48, 2, preset, counter, time));
  EXPECT_EQ(preset, 3);
  // A ZEPH counter is wider than 32 bits and ParseBasicInfo returns all of it, unlike the 32-bit
  // frame number in the frame info.
  EXPECT_EQ(counter, 0x112345678ull);
  // One byte short of the ZEPH body, and of the QORN header.
  EXPECT_FALSE(filter.ParseTime(SpanOf(f.bytes, 1), kPixelTypeLiskor, 48, 2, time));
  const Fixture q = Frame("qorn", 48, 2);
  EXPECT_FALSE(filter.ParseFrameCounter(SpanOf(q.bytes, 1), kPixelTypeLiskor, 48, 2, counter));
  preset = 9;
  CReduceObjectArray none;
  // The preset comes from the first pixel, ahead of the header check, so a refused Liskor frame
  // still changes it. Solvad leaves it alone on refusal.
  EXPECT_FALSE(filter.ParseFrame(SpanOf(q.bytes, 1), kPixelTypeLiskor, 48, 2, 1, {}, none, preset));
  EXPECT_EQ(preset, 1) << "the preset is written first";
  EXPECT_FALSE(filter.ParseFrame(SpanOf(q.bytes), kPixelTypeSolvad, 48, 2, 1, {}, none, preset));
  Bytes other = q.bytes;
  // Byte 192 is the first after the 48 by 2 pixels. With its tag spoiled the header is neither
  // QORN nor ZEPH, and Liskor has no fallback for untagged frames as Solvad does.
  other[192] = 'X';
  EXPECT_FALSE(filter.ParseTime(SpanOf(other), kPixelTypeLiskor, 48, 2, time));
  EXPECT_FALSE(filter.ParseFrame(SpanOf(other), kPixelTypeLiskor, 48, 2, 1, {}, none, preset));
  // Looked up under preset 1, which the refused frames did report, so a null here means that none
  // of them created a record.
  EXPECT_FALSE(none.GetObjectOfTypeForStream<CFrameInfoReduceObject>(1, 1, false));
}

TEST(LiskorFilter, ChunksAndTriggers) {
  CLiskorFilter filter;
  for (int w : {40, 48, 320}) {
    SCOPED_TRACE(w);
    // QORN chunks: frame lengths of h + r rows (r = 2 at width 40).
    const Fixture qc = Chunk("qorn", w, 2, 3);
    const uint64_t f = qornzeph::LiskorQornFrameBytes(uint16_t(w), 2);
    EXPECT_EQ(f, uint64_t(2 + (w == 40 ? 2 : 1)) * w * 2);
    Bytes out(f);
    for (uint16_t i = 0; i < 3; ++i) {
      // The frame count passed is 0, yet frames 0 to 2 are all found and 3 is refused. For QORN
      // the index is bounded by what the chunk holds, while for Solvad a count of 0 means one
      // frame.
      ASSERT_TRUE(filter.StoreFrame(SpanOf(qc.bytes), kPixelTypeLiskor, uint16_t(w), 2, 0, i, {out.data(), f}));
      EXPECT_EQ(tqatest::Hex(out.data(), f), qc.stored[i]);
    }
    EXPECT_FALSE(filter.StoreFrame(SpanOf(qc.bytes), kPixelTypeLiskor, uint16_t(w), 2, 0, 3, {out.data(), f}));
    EXPECT_FALSE(filter.StoreFrame(SpanOf(qc.bytes), kPixelTypeLiskor, uint16_t(w), 2, 0, 0, {out.data(), f - 1}));

    // ZEPH chunks: frame 1 has its data-disable byte set.
    const Fixture zc = Chunk("zeph", w, 2, 3, {"disable=0,1,0", "trigger=0,0,1"});
    // A stored ZEPH frame is its pixels, the 4-byte tag and its 109-byte body, hence 113. The
    // chunk has those 4 bytes once for all frames, so a stored frame is not one contiguous piece
    // of it. At width 40 this is 160 + 113 = 273 bytes.
    const uint64_t z = qornzeph::PixelBytes(uint16_t(w), 2) + 113;
    Bytes zout(z, 0x5A);
    for (uint16_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const bool ok = filter.StoreFrame(SpanOf(zc.bytes), kPixelTypeLiskor, uint16_t(w), 2, 3, i, {zout.data(), z});
      // "-" marks the frame whose data is disabled. StoreFrame must refuse that one and still
      // deliver the frames on either side of it.
      EXPECT_EQ(ok, zc.stored[i] != "-");
      if (ok) {
        EXPECT_EQ(tqatest::Hex(zout.data(), z), zc.stored[i]);
      }
    }
    EXPECT_FALSE(filter.StoreFrame(SpanOf(zc.bytes), kPixelTypeLiskor, uint16_t(w), 2, 3, 3, {zout.data(), z}));
    EXPECT_FALSE(filter.StoreFrame(SpanOf(zc.bytes, 1), kPixelTypeLiskor, uint16_t(w), 2, 3, 0, {zout.data(), z}));
    EXPECT_FALSE(filter.StoreFrame(SpanOf(zc.bytes), kPixelTypeLiskor, uint16_t(w), 2, 3, 0, {zout.data(), z - 1}));

    bool triggered = false;
    uint16_t index = 9;
    ASSERT_TRUE(filter.CheckForTrigger(SpanOf(zc.bytes), kPixelTypeLiskor, uint16_t(w), 2, 3, 0, triggered, index));
    EXPECT_TRUE(triggered);
    // The trigger bytes are 0, 0, 1, so the scan has to get past the disabled frame 1 to reach
    // frame 2.
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(filter.CheckForTrigger(SpanOf(zc.bytes, 1), kPixelTypeLiskor, uint16_t(w), 2, 3, 0, triggered, index));
  }
  const Fixture two = Chunk("zeph", 48, 2, 2, {"trigger=0,1"});
  bool triggered = false;
  uint16_t index = 9;
  ASSERT_TRUE(filter.CheckForTrigger(SpanOf(two.bytes), kPixelTypeLiskor, 48, 2, 2, 0, triggered, index));
  EXPECT_TRUE(triggered);
  EXPECT_EQ(index, 1);
  const Fixture quiet = Chunk("zeph", 48, 2, 2);
  ASSERT_TRUE(filter.CheckForTrigger(SpanOf(quiet.bytes), kPixelTypeLiskor, 48, 2, 2, 0, triggered, index));
  EXPECT_FALSE(triggered);
  EXPECT_EQ(index, 0);

  // Width 0: a QORN chunk has no row count; refused, not divided by zero.
  Bytes zeroWidth(200, 0);
  // At width 0 there are no pixel bytes, so the tag belongs at offset 0 and the chunk is
  // recognised as QORN before its rows are counted.
  std::memcpy(zeroWidth.data(), "QORN", 4);
  Bytes dest(200);
  EXPECT_FALSE(filter.StoreFrame(SpanOf(zeroWidth), kPixelTypeLiskor, 0, 5, 1, 0, {dest.data(), dest.size()}));
}

// The 14-bit copy on each path, over widths whose rows end inside a vector and frames
// whose words have every top-bit pattern.
class LiskorCopyPaths : public tqatest::KernelPathTest {};

TEST_P(LiskorCopyPaths, MaskedCopyOfEveryWord) {
  // An AVX2 vector holds 16 words, so 15, 16 and 17 fall just below, at and just above one vector.
  // 1 never fills one, 40 leaves half a vector over, and 333 is 20 vectors and 13 words.
  for (int w : {1, 15, 16, 17, 40, 333}) {
    SCOPED_TRACE(w);
    const int h = 3;
    const Fixture f = Frame("zeph", w, h, {"first=0xFFFF"});
    // One word more than the view covers. It has to keep 0xAAAA, which catches a kernel that
    // writes a full vector at the end of the image.
    std::vector<uint16_t> pixels(size_t(w) * h + 1, 0xAAAA);
    CReduceObjectArray objects;
    CLiskorFilter filter;
    const Parsed p = Parse(filter, kPixelTypeLiskor, f.bytes, w, h, objects,
                           TypedImageView(pixels.data(), EDataType::UInt16, uint64_t(w), uint64_t(h)));
    ASSERT_TRUE(p.ok);
    // The bound i + 1 leaves out that guard word, which is checked on its own after the loop.
    for (size_t i = 0; i + 1 < pixels.size(); ++i) {
      uint16_t raw = 0;
      std::memcpy(&raw, f.bytes.data() + 2 * i, 2);
      ASSERT_EQ(pixels[i], raw & 0x3FFF) << i;
    }
    EXPECT_EQ(pixels.back(), 0xAAAA) << "nothing past the view";
  }
}

// The same test runs once with no CPU features and once with AVX2. Both are held to the plain mask
// in the test, not to each other.
INSTANTIATE_TEST_SUITE_P(Paths, LiskorCopyPaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0}, tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

TEST(TolvaneFilters, Registration) {
  struct Case {
    const char* name;
    SGuid type;
  };
  // The lookup goes through the factory by pixel type, so it also shows that both filters
  // registered before the test ran. The pixel types have to be known to the type helpers as well:
  // two bytes wide, UInt16 data, and 16-bit grayscale as their base.
  for (const Case c : {Case{"Solvad", kPixelTypeSolvad}, Case{"Liskor", kPixelTypeLiskor}}) {
    SCOPED_TRACE(c.name);
    const auto byType = filterFactory()->CreateByPixelType(c.type);
    ASSERT_TRUE(byType);
    EXPECT_STREQ(byType->GetName(), c.name);
    EXPECT_EQ(tqa::PixelTypeToString(c.type), c.name);
    EXPECT_EQ(tqa::PixelWidth(c.type), 2);
    EXPECT_EQ(tqa::PixelTypeToDataType(c.type), EDataType::UInt16);
    EXPECT_TRUE(tqa::IsPixelBaseType(c.type, tqa::kPixelTypeGrayscaleUInt16));
  }
  // Both filters are registered by now, as the lookups above needed, so these are repeat calls and
  // must still return true.
  EXPECT_TRUE(CSolvadFilter::Register()) << "true whatever the registries say";
  EXPECT_TRUE(CLiskorFilter::Register());
}

}  // namespace
