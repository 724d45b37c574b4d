// The ZUL header decoders and the JT and MV filters: the decode vectors, whole entry lists
// against an independent Python reader of struct-built headers, the records the filters
// write (presets, abated header-only frames, the field of view), and frames shorter than
// what an operation reads, header-only frames of narrow streams included.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "filters/zul/zulfilters.h"
#include "filters/zul/zulheader.h"
#include "support.h"
#include "text_checks.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using tqa::EDataType;
using tqa::SGuid;
using tqa::TypedImageView;
using namespace tqa::reduce;

namespace {

// Copies each listed field over a zeroed header at its byte offset, so what a vector does not name
// reads as zero. memcpy has no bounds check: an offset plus its byte count must stay inside
// ZULHeaderBytes. A field listed later overwrites an earlier one that it overlaps.
ZULHeaderBytes Header(std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> fields) {
  ZULHeaderBytes b{};
  for (const auto& [at, bytes] : fields) std::memcpy(b.data() + at, bytes.data(), bytes.size());
  return b;
}

// Low byte first whatever the host's byte order: 0x8321 becomes 0x21, 0x83.
std::vector<uint8_t> Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// The expected values follow from the bits of the words. 0x8321 has the lock in its top bit, and
// 0x0321 >> 2 is day 200. The low bit left over is worth 16 hours and the top four bits of 0x27AD
// add 2, giving 18; the next six bits are minute 30, the last six second 45. The high byte of
// 0x1801 is year code 24, and its low 1 goes above 0xE240: 0x1E240 is 123456 microseconds, split
// into 123 and 456.
TEST(ZULHeader, DecodesTheTimeWords) {
  const auto b = Header({{2, Le16(0x8321)}, {4, Le16(0x27AD)}, {6, Le16(0x1801)}, {8, Le16(0xE240)}});
  // The same expectations run on both routes, the time decoder and the whole-header decoder. The
  // lambda repacks the header's fields by position, so its order must follow the members of
  // SZULTime.
  for (const SZULTime& t : {DecodeZULTime(b), [&] {
         const SZULHeader h = DecodeZULHeader(b);
         return SZULTime{h.dayOfYear, h.hour, h.minute, h.second, h.millisecond, h.microsecond, h.irigLocked,
                         h.yearCode};
       }()}) {
    EXPECT_EQ(t.dayOfYear, 200);
    EXPECT_EQ(t.hour, 18);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.second, 45);
    EXPECT_EQ(t.millisecond, 123);
    EXPECT_EQ(t.microsecond, 456);
    EXPECT_TRUE(t.irigLocked);
    EXPECT_EQ(t.yearCode, 24);
  }
  // The second argument picks the MV reading, where year code 24 becomes 2024 on the system clock.
  // With false, the same words give a time without a year, even though the code is set.
  const tqa::CDateTime mv = ZULFrameTime(DecodeZULTime(b), true);
  EXPECT_EQ(mv.year(), 2024);
  EXPECT_EQ(mv.dayInYear(), 200);
  EXPECT_EQ(mv.clock(), tqa::CDateTime::System);
  EXPECT_EQ(mv.timeZoneType(), tqa::CDateTime::Unknown);
  EXPECT_FALSE(mv.timeZoneBias().has_value());
  EXPECT_EQ(mv.microsecond(), 456);
  const tqa::CDateTime jt = ZULFrameTime(DecodeZULTime(b), false);
  EXPECT_EQ(jt.clock(), tqa::CDateTime::IrigNoYear);
  EXPECT_EQ(jt.dayInYear(), 200);
  EXPECT_EQ(jt.hour(), 18);
  // Year code 0 has no year even for MV; a count past a second passes unchanged.
  const auto zero = Header({{6, Le16(0x000F)}, {8, Le16(0xFFFF)}});
  EXPECT_EQ(ZULFrameTime(DecodeZULTime(zero), true).clock(), tqa::CDateTime::IrigNoYear);
  // The word 0x000F supplies the four high bits: 0xFFFFF is 1048575 microseconds, so the
  // millisecond part is 1048 and is not held to 999.
  EXPECT_EQ(DecodeZULTime(zero).millisecond, 1048);
}

// One field per row, read back through a getter as a double, so that integers, flags and floats
// share one table. All bytes a row does not set are zero.
TEST(ZULHeader, DecodesTheOtherFields) {
  struct Case {
    const char* what;
    ZULHeaderBytes bytes;
    // A plain function pointer: the lambdas in the rows must stay without captures to convert to
    // it.
    double (*get)(const SZULHeader&);
    double expected;
  };
  // Clock 1 counts 11100 ticks to the millisecond; 0, 2 and the out-of-range 255 all count 6250.
  // Where a row packs several fields, their weights keep them apart: 1e6 + 5 is the saturation
  // flag with 5 pixels, and 13 is preset 3 plus 10 for the trigger, with no record start. The
  // offset word 0xFFFD is a signed -3, halved to -1.5. Skimming 0xFE is not zero but has its low
  // bit clear, so it reads as off.
  const Case cases[] = {
      {"clock 1, 11100 ticks", Header({{1, {1}}, {24, Le32(11100)}}), [](const SZULHeader& h) { return h.integrationTimeMs; }, 1.0},
      {"clock 0, 6250 ticks", Header({{1, {0}}, {24, Le32(6250)}}), [](const SZULHeader& h) { return h.integrationTimeMs; }, 1.0},
      {"clock 2, 6250 ticks", Header({{1, {2}}, {24, Le32(6250)}}), [](const SZULHeader& h) { return h.integrationTimeMs; }, 1.0},
      {"clock 255, 6250 ticks", Header({{1, {255}}, {24, Le32(6250)}}), [](const SZULHeader& h) { return h.integrationTimeMs; }, 1.0},
      {"period 104167", Header({{50, Le32(104167)}}), [](const SZULHeader& h) { return h.frameRate; }, 1.0 / (104167 / 6250000.0)},
      {"period 0", Header({}), [](const SZULHeader& h) { return h.frameRate; }, INFINITY},
      {"chassis 29815", Header({{12, Le16(29815)}}), [](const SZULHeader& h) { return double{h.chassisTemp}; }, double{29815.0f / 100.0f - 273.15f}},
      {"fpa 29815", Header({{18, Le16(29815)}}), [](const SZULHeader& h) { return double{h.fpaTempK}; }, double{298.15f}},
      {"saturated", Header({{46, {5, 0, 0, 0x80}}}), [](const SZULHeader& h) { return double(h.saturatedPixels) + 1e6 * h.saturationFlag; }, 1e6 + 5},
      {"gain 16383", Header({{54, Le16(16383)}}), [](const SZULHeader& h) { return double{h.digitalGain}; }, 1.0},
      {"offset -3", Header({{56, Le16(0xFFFD)}}), [](const SZULHeader& h) { return double{h.digitalOffset}; }, -1.5},
      {"skimming", Header({{123, {0xFE}}}), [](const SZULHeader& h) { return h.skimmingEnabled ? 1.0 : 0.0; }, 0.0},
      {"status 0x8003", Header({{10, {3, 0x80}}}), [](const SZULHeader& h) { return h.preset + 10.0 * h.trigger + 100.0 * h.recordStart; }, 13.0},
  };
  // Compared without tolerance, so the expected values have to be computed in the same precision
  // as the decoder's, which is why some rows use float literals widened to double.
  for (const Case& c : cases) EXPECT_EQ(c.get(DecodeZULHeader(c.bytes)), c.expected) << c.what;
  // Indexes 4 and 6 are the period 104167 and chassis rows; a row inserted above them shifts both
  // checks. These two pin plain numbers, where the table repeats the formula.
  EXPECT_NEAR(DecodeZULHeader(cases[4].bytes).frameRate, 59.9998, 1e-4);
  EXPECT_EQ(DecodeZULHeader(cases[6].bytes).chassisTemp, 25.0f);
}

// Byte 0 of the block gives the kind and byte 1 the version. The first decoder takes versions 0
// and 1, the second only version 2, so no row succeeds in both; 0 means decoded and 2 means
// refused.
TEST(ZULHeader, DecodesTheLensBlocks) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;  // bytes 96 on
    int result, resultV2;
    int32_t fov, focus;
  };
  // Encoder positions are signed 24-bit values, low byte first: FF FF FF is -1, 00 00 80 is
  // -8388608 and FF FF 7F is 8388607. Version 1 holds them at block bytes 5 and 8. Version 0 holds
  // them at 6 and 10 in four-byte slots whose top byte (0x12, 0x7F) must not leak into the value.
  // The kind 0xF9 still counts as kind 1, so its high bits are ignored.
  const Case cases[] = {
      {"v1 kind 1, fov -1", {0xF9, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0x80}, 0, 2, -1, -8388608},
      {"v1 kind 1, largest", {1, 1, 0, 0, 0, 0xFF, 0xFF, 0x7F, 1, 0, 0}, 0, 2, 8388607, 1},
      {"v0 kind 1, bits 24-31 ignored", {1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x12, 0, 0, 0x80, 0x7F}, 0, 2, -1, -8388608},
      {"v0 kind 3", {3, 0}, 2, 2, 0, 0},
      {"v1 kind 2", {2, 1}, 2, 2, 0, 0},
      {"v1 kind 3", {3, 1}, 0, 2, 0, 0},
      {"v1 kind 4", {4, 1}, 0, 2, 0, 0},
      {"v3", {1, 3}, 2, 2, 0, 0},
      {"v2 type 1", {1, 2}, 2, 0, 0, 0},
      {"v2 type 2", {2, 2}, 2, 0, 0, 0},
      {"v2 type 3", {3, 2}, 2, 2, 0, 0},
  };
  for (const Case& c : cases) {
    ZULHeaderBytes b{};
    std::memcpy(b.data() + 96, c.block.data(), c.block.size());
    SZULLens lens;
    SZULLensV2 v2;
    EXPECT_EQ(DecodeZULLens(b, lens), c.result) << c.what;
    EXPECT_EQ(DecodeZULLensV2(b, v2), c.resultV2) << c.what;
    // Positions are compared only after a successful decode; nothing is required of the outputs of
    // a refused block.
    if (c.result == 0) {
      EXPECT_EQ(lens.fovEncoderPos, c.fov) << c.what;
      EXPECT_EQ(lens.focusEncoderPos, c.focus) << c.what;
    }
  }
  // Bytes 98 and 99 form the focus 0x1234. Bytes 101 and 102 form 0x7477, which is 29815, or 25
  // degrees Celsius in hundredths of a kelvin.
  ZULHeaderBytes b{};
  b[96] = 1, b[97] = 2, b[98] = 0x34, b[99] = 0x12, b[101] = 0x77, b[102] = 0x74;
  SZULLensV2 v2;
  ASSERT_EQ(DecodeZULLensV2(b, v2), 0);
  EXPECT_EQ(v2.focusEncoderPos, 0x1234);
  EXPECT_EQ(v2.lensTemp, 0.0f);  // type 1 has none
  // Only the type changes and the temperature bytes stay, so it is the type that decides whether
  // they are read.
  b[96] = 2;
  ASSERT_EQ(DecodeZULLensV2(b, v2), 0);
  EXPECT_EQ(v2.lensTemp, 29815.0f / 100.0f - 273.15f);
}

// One header from the Python reader, with the entries it expects in the order the filter must
// write them.
struct SPeerCase {
  std::string name, series;
  std::vector<uint8_t> header;
  std::vector<CFrameInfoExtra::SEntry> entries;
};

// Handed to the Python reader and also set in the record of the fov_kept case, so both sides work
// from the same kept value.
constexpr double kKeptFov = 100.0;

// Parses the reader's output: a "CASE name series hex" line opens a case, and the lines after it,
// up to the next CASE, are its entries as tab-separated name, value, unit and type. END and
// anything before the first CASE are skipped. Output with no case gives an empty list, which the
// count check in the test below catches.
std::vector<SPeerCase> PeerCases() {
  std::vector<SPeerCase> cases;
  std::istringstream in(tqatest::Peer("zul_headers.py", {std::to_string(kKeptFov)}));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("CASE ", 0) == 0) {
      std::istringstream words(line.substr(5));
      SPeerCase c;
      std::string hex;
      words >> c.name >> c.series >> hex;
      // Two hex digits make a byte; an odd digit at the end is dropped, and text that is not hex
      // makes stoi throw.
      for (size_t i = 0; i + 1 < hex.size(); i += 2) c.header.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      cases.push_back(c);
    } else if (line != "END" && !cases.empty()) {
      auto f = textcheck::Fields(line, '\t');
      // Pads a line with fewer than four fields with empty strings, so the indexing below stays in
      // range.
      f.resize(4);
      cases.back().entries.push_back({f[0], f[1], f[2], f[3], ""});
    }
  }
  return cases;
}

// A full frame: the header region at the start of row 0, then height rows of pixels.
std::vector<uint8_t> FullFrame(const std::vector<uint8_t>& header, uint16_t width, uint16_t height) {
  // One row more than the image, because the header takes row 0. Header bytes past that row are
  // overwritten by the pixel pattern that follows.
  std::vector<uint8_t> frame(size_t{2} * width * (height + 1u));
  std::memcpy(frame.data(), header.data(), std::min(header.size(), frame.size()));
  for (size_t i = size_t{2} * width; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  return frame;
}

// Runs every case of the Python reader through ParseFrame and compares the pixels, the entry list
// in order and the field-of-view record, then pins some values as literals, so that an error
// shared by reader and filter would still show.
TEST(ZULFilters, EntriesMatchTheIndependentReader) {
  const auto cases = PeerCases();
  ASSERT_EQ(cases.size(), 21u);
  for (const SPeerCase& c : cases) {
    const bool mv = c.series == "MV";
    CZULFilterJT jt;
    CZULFilterMV mvFilter;
    IFilter& f = mv ? static_cast<IFilter&>(mvFilter) : jt;
    // At these widths row 0 is exactly the full header region: 2 x 64 = 128 bytes for MV and 2 x
    // 48 = 96 for JT, so no field is cut off.
    const uint16_t width = mv ? 64 : 48, height = 2;
    CReduceObjectArray objects;
    // The record has to exist with useCameraIFov off before the parse; otherwise the filter would
    // put the camera's values into iHFov and iVFov, as the other cases with an IHFOV entry show.
    if (c.name == "fov_kept") {
      const auto fov = objects.GetFOV(true);
      fov->useCameraIFov = false;
      fov->iHFov = fov->iVFov = kKeptFov;
    }
    const auto frame = FullFrame(c.header, width, height);
    std::vector<uint16_t> pixels(size_t{width} * height);
    // A value that ParseFrame must replace; the record is then looked up under the preset it
    // returns.
    uint8_t preset = 9;
    ASSERT_TRUE(f.ParseFrame(frame, mv ? kPixelTypeZULMV : kPixelTypeZULJT, width, height, 0,
                             TypedImageView(pixels.data(), EDataType::UInt16, width, height), objects, preset))
        << c.name;
    // The image starts one row into the frame, after the header row.
    EXPECT_EQ(std::memcmp(pixels.data(), frame.data() + 2 * width, 2 * pixels.size()), 0) << c.name;
    const auto info = objects.GetFrameInfoForStream(0, preset, false);
    ASSERT_NE(info, nullptr) << c.name;
    std::vector<CFrameInfoExtra::SEntry> got;
    for (int i = 0; i < info->frameExtra.nValues(); ++i) got.push_back(*info->frameExtra.EntryAt(i));
    ASSERT_EQ(got.size(), c.entries.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.entries[i].name) << c.name << " #" << i;
      EXPECT_EQ(got[i].value, c.entries[i].value) << c.name << " " << got[i].name;
      EXPECT_EQ(got[i].unit, c.entries[i].unit) << c.name << " " << got[i].name;
      EXPECT_EQ(got[i].type, c.entries[i].type) << c.name << " " << got[i].name;
    }
    // Every header from the reader carries the largest 32-bit counter, so a signed or narrower
    // reading would show.
    EXPECT_EQ(info->frame, 4294967295u) << c.name;
    EXPECT_EQ(info->preset, preset) << c.name;
    const auto fov = objects.GetFOV(false);
    const bool hasIfov = info->frameExtra.FindValue("IHFOV") >= 0;
    if (c.name == "fov_kept") {
      ASSERT_NE(fov, nullptr);
      EXPECT_EQ(fov->iHFov, kKeptFov);
      // The camera's value is recorded next to the kept one: 12 / 50 = 0.24, times 1000 gives 240
      // microradians. The division is done in float before widening, to match the rounding of the
      // stored value exactly.
      EXPECT_EQ(fov->cameraIHFov, static_cast<double>(12.0f / 50.0f) * 1000.0);
      EXPECT_TRUE(fov->cameraIFovValid);
      EXPECT_TRUE(fov->valid);
    } else if (hasIfov) {
      ASSERT_NE(fov, nullptr) << c.name;
      EXPECT_EQ(fov->iHFov, fov->cameraIHFov) << c.name;
      EXPECT_EQ(fov->iVFov, fov->cameraIVFov) << c.name;
    } else {
      EXPECT_EQ(fov, nullptr) << c.name;  // no pitch or no lens: the record stays away
    }
  }
  // Spot checks of what the reader and the filter agree on.
  const auto at = [&](const std::string& name) {
    // Returns a copy; a name that no case has gives an empty case, for which the next lambda
    // answers "missing".
    for (const auto& c : cases) if (c.name == name) return c;
    return SPeerCase{};
  };
  const auto value = [&](const std::string& name, const std::string& entry) {
    for (const auto& e : at(name).entries) if (e.name == entry) return e.value + "|" + e.unit;
    return std::string("missing");
  };
  EXPECT_EQ(at("jt").entries.size(), 40u);
  EXPECT_EQ(at("mv_kind1").entries.size(), 56u);
  EXPECT_EQ(value("mv_kind1", "IHFOV"), "240.000|microradians");
  EXPECT_EQ(value("mv_kind1", "FPATemp"), "25.00|deg C");
  EXPECT_EQ(value("mv_detector3", "FPATemp"), "298.15|K");
  // The text for a gain depends on the roic number as well as on the gain: 1 is "Med" for 19 but
  // stays the bare number for 5.
  EXPECT_EQ(value("mv_roic10_gain0", "FPAGain"), "High|");
  EXPECT_EQ(value("mv_roic19_gain1", "FPAGain"), "Med|");
  EXPECT_EQ(value("mv_roic5_gain1", "FPAGain"), "1|");
  EXPECT_EQ(value("mv_period0", "FrameRate"), "inf|frames/second");
  EXPECT_EQ(value("mv_v2_type2", "LensTemp"), "25.00|deg C");
  EXPECT_EQ(value("mv_roic6_no_ifov", "IHFOV"), "missing");
  EXPECT_EQ(value("jt", "FrameCounter"), "4294967295|");
}

struct SFrames {
  CZULFilterJT jt;
  CZULFilterMV mv;
};

// Checks what the factory and each filter report for their stream and header types, then the size
// and the copying of the header region.
TEST(ZULFilters, TypesNamesAndHeaders) {
  SFrames f;
  struct Case {
    IFilter* filter;
    const char* name;
    SGuid stream, header;
    // Size of the full header region in 16-bit words, which equals pixels of row 0: 48 for 96
    // bytes, 64 for 128.
    uint32_t words;
    size_t triggers;
  };
  for (const Case& c : {Case{&f.jt, "ZUL-JT", kPixelTypeZULJT, kHeaderTypeZULJT, 48, 1},
                        Case{&f.mv, "ZUL-MV", kPixelTypeZULMV, kHeaderTypeZULMV, 64, 2}}) {
    const auto made = filterFactory()->CreateByPixelType(c.stream);
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_STREQ(made->GetName(), c.name);
    EXPECT_EQ(filterFactory()->GetNameFromPixelType(c.header), c.name);
    EXPECT_EQ(tqa::PixelTypeToString(c.stream), c.name);
    EXPECT_EQ(tqa::PixelTypeToDataType(c.stream), EDataType::UInt16);
    EXPECT_TRUE(tqa::IsPixelBaseType(c.stream, tqa::kPixelTypeGrayscaleUInt16));
    EXPECT_EQ(tqa::PixelTypeToDataType(c.header), EDataType::None);  // listed, not registered
    EXPECT_STREQ(c.filter->GetName(), c.name);
    EXPECT_TRUE(c.filter->HasPixels(c.stream));
    EXPECT_TRUE(c.filter->HasPixels(tqa::kPixelTypeGrayscaleUInt16));
    EXPECT_FALSE(c.filter->HasPixels(c.header));
    EXPECT_TRUE(c.filter->HasHeader(c.stream));
    EXPECT_FALSE(c.filter->HasHeader(c.header));
    EXPECT_TRUE(c.filter->IsHeader(c.header));
    EXPECT_FALSE(c.filter->IsHeader(c.stream));
    EXPECT_EQ(c.filter->FrameCounterMaxValue(tqa::kPixelTypeRGB24), 4294967295u);
    // The old entry must be gone afterwards: the list is replaced, not extended, or the size would
    // be one too high.
    std::vector<std::string> fields{"old"};
    EXPECT_TRUE(c.filter->GetTriggerFields(c.stream, fields));
    EXPECT_EQ(fields.size(), c.triggers);
    EXPECT_EQ(fields[0], "Trigger");
    if (c.triggers == 2) {
      EXPECT_EQ(fields[1], "RecordStart");
    }

    // One width above and one below the region: 640 gives the full 96 or 128 bytes, while 32
    // limits both series to 64.
    for (uint16_t w : {uint16_t{640}, uint16_t{32}}) {
      SGuid type;
      uint32_t size = 0;
      ASSERT_TRUE(c.filter->GetHeaderInfo(c.stream, w, 4, 0, type, size));
      EXPECT_EQ(type, c.header);
      EXPECT_EQ(size, 2 * std::min<uint32_t>(w, c.words));
      EXPECT_FALSE(c.filter->GetHeaderInfo(c.header, w, 4, 0, type, size));
    }
    std::vector<uint8_t> frame(size_t{2} * 640 * 3);
    // Bytes 0 to 127 become 1 to 128, so the header region holds no zero and every zero counted
    // below is padding.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i + 1);
    // The longer span exceeds the region by 72 bytes, which must be zeroed over the 0xEE fill; the
    // 40-byte span is shorter than the region and must simply be filled.
    for (size_t span : {size_t{2 * c.words + 72}, size_t{40}}) {
      std::vector<uint8_t> out(span, 0xEE);
      ASSERT_TRUE(c.filter->ExtractHeader(frame, c.stream, 640, 2, out));
      const size_t n = std::min<size_t>(span, 2 * c.words);
      EXPECT_EQ(std::memcmp(out.data(), frame.data(), n), 0);
      EXPECT_EQ(std::count(out.begin() + static_cast<long>(n), out.end(), 0), static_cast<long>(span - n));
    }
  }
}

// Trigger 0 is the top bit of the status word at byte 10. MV also has trigger 1, the bit below it;
// a higher index is refused. The chunk must hold 126 bytes even for JT, whose header region is
// only 96.
TEST(ZULFilters, TriggersAndStatus) {
  SFrames f;
  struct Case {
    bool mv;
    uint16_t status;
    uint8_t trigger;
    size_t chunk;
    bool ok, triggered;
  };
  const Case cases[] = {
      {false, 0x8003, 0, 126, true, true},  {false, 0x8003, 1, 126, false, false},
      {false, 0x8003, 0, 125, false, false}, {false, 0x0003, 0, 126, true, false},
      {true, 0x4000, 1, 126, true, true},   {true, 0x4000, 0, 126, true, false},
      {true, 0x4000, 2, 126, false, false}, {true, 0x8000, 0, 128, true, true},
      {true, 0x8000, 0, 96, false, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> chunk(c.chunk);
    chunk[10] = static_cast<uint8_t>(c.status);
    chunk[11] = static_cast<uint8_t>(c.status >> 8);
    IFilter& filter = c.mv ? static_cast<IFilter&>(f.mv) : f.jt;
    // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails;
    // index likewise starts at 7 and must come back as 0.
    bool triggered = !c.triggered;
    uint16_t index = 7;
    EXPECT_EQ(filter.CheckForTrigger(chunk, c.mv ? kHeaderTypeZULMV : kHeaderTypeZULJT, 640, 1, 3, c.trigger,
                                     triggered, index),
              c.ok)
        << c.status << " " << int{c.trigger};
    if (c.ok) {
      EXPECT_EQ(triggered, c.triggered);
      EXPECT_EQ(index, 0);
    }
    EXPECT_FALSE(filter.CheckForTrigger(chunk, tqa::kPixelTypeRGB24, 640, 1, 3, 0, triggered, index));
  }
  // Parsing needs only the 96-byte JT region, less than CheckForTrigger asks for.
  std::vector<uint8_t> frame(96);
  frame[10] = 3;
  frame[11] = 0x80;
  uint8_t preset = 0;
  ASSERT_TRUE(f.jt.ParsePreset(frame, kHeaderTypeZULJT, 640, 0, preset));
  EXPECT_EQ(preset, 3);
  CReduceObjectArray objects;
  ASSERT_TRUE(f.jt.ParseFrame(frame, kHeaderTypeZULJT, 640, 0, 0, TypedImageView(), objects, preset));
  // The pointer is kept across the second ParseFrame below, which must update this same record in
  // place for the later checks to see the change.
  const auto info = objects.GetFrameInfoForStream(0, 3, false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->frameExtra.GetValue("Trigger"), "T");
  EXPECT_EQ(info->frameExtra.GetValue("IRIGLocked"), "F");
  EXPECT_EQ(info->timeSource, ETimeSource::Camera);
  frame[3] = 0x80;  // IRIG lock
  ASSERT_TRUE(f.jt.ParseFrame(frame, kHeaderTypeZULJT, 640, 0, 0, TypedImageView(), objects, preset));
  EXPECT_EQ(info->timeSource, ETimeSource::IRIG);
  EXPECT_EQ(info->frameExtra.GetValue("IRIGLocked"), "T");
}

// Shows which preset a frame's record is filed under, and what has already been written when
// ParseFrame refuses the pixel view.
TEST(ZULFilters, RecordsPerPresetAndAbatedHeaderFrames) {
  SFrames f;
  // Puts the preset at byte 10 and the 32-bit counter at byte 20, so size must be at least 24. The
  // counter is copied in host order, which matches the header only on a little-endian machine.
  const auto frameOf = [](uint8_t preset, uint32_t counter, size_t size) {
    std::vector<uint8_t> frame(size);
    frame[10] = preset;
    std::memcpy(frame.data() + 20, &counter, 4);
    return frame;
  };
  CReduceObjectArray objects;
  uint8_t preset = 9;
  // The third frame returns to preset 0 and overwrites its record, so two records remain, with
  // counters 12 and 11 rather than 10 and 11.
  for (auto [p, counter] : {std::pair{0, 10u}, std::pair{1, 11u}, std::pair{0, 12u}}) {
    const auto frame = frameOf(static_cast<uint8_t>(p), counter, 96);
    ASSERT_TRUE(f.jt.ParseFrame(frame, kHeaderTypeZULJT, 48, 0, 0,
                                TypedImageView(), objects, preset));
    EXPECT_EQ(preset, p);
  }
  EXPECT_EQ(objects.GetSize(), 2u);
  EXPECT_EQ(objects.GetFrameInfoForStream(0, 0, false)->frame, 12u);
  EXPECT_EQ(objects.GetFrameInfoForStream(0, 0, false)->frameExtra.GetValue("FrameCounter"), "12");
  EXPECT_EQ(objects.GetFrameInfoForStream(0, 1, false)->frame, 11u);

  // Header-only MV frames of an abated stream are filed under preset 0.
  struct Case {
    const char* what;
    bool source, abated;
    SGuid type;
    uint8_t filed;
  };
  for (const Case& c : {Case{"abated header", true, true, kHeaderTypeZULMV, 0},
                        Case{"not abated", true, false, kHeaderTypeZULMV, 2},
                        Case{"no source info", false, false, kHeaderTypeZULMV, 2},
                        Case{"abated stream frame", true, true, kPixelTypeZULMV, 2}}) {
    CReduceObjectArray records;
    // Set on stream 1, the stream ParseFrame is given below; the abated flag belongs to a stream's
    // own source info.
    if (c.source) records.GetSourceInfoForStream(1, true)->abated = c.abated;
    const auto frame = frameOf(2, 5, 128);
    ASSERT_TRUE(f.mv.ParseFrame(frame, c.type, 64, 1, 1, TypedImageView(), records, preset)) << c.what;
    EXPECT_EQ(preset, c.filed) << c.what;
    const auto info = records.GetFrameInfoForStream(1, c.filed, false);
    ASSERT_NE(info, nullptr) << c.what;
    EXPECT_EQ(info->preset, c.filed) << c.what;
    // The entry keeps the preset from the header, even where the record is filed under 0.
    EXPECT_EQ(info->frameExtra.GetValue("ActivePreset"), "2") << c.what;
  }

  // A view of the wrong size is refused after the record is written.
  const uint16_t w = 64, h = 3;
  // Four rows of 128 bytes: one header row and three of pixels, 512 bytes in all.
  auto frame = FullFrame(frameOf(1, 77, 128), w, h);
  // Has room for the extra row, so the view that is too high still lies within its own memory.
  std::vector<uint16_t> pixels(size_t{w} * (h + 1), 0xEEEE);
  CReduceObjectArray records;
  EXPECT_FALSE(f.mv.ParseFrame(frame, kPixelTypeZULMV, w, h, 0, TypedImageView(pixels.data(), EDataType::UInt16, w, h + 1),
                               records, preset));
  EXPECT_EQ(preset, 1);
  ASSERT_NE(records.GetFrameInfoForStream(0, 1, false), nullptr);
  EXPECT_EQ(records.GetFrameInfoForStream(0, 1, false)->frame, 77u);
  // The right size with the wrong element type is refused as well; after both refusals the pixels
  // still hold their fill.
  EXPECT_FALSE(f.mv.ParseFrame(frame, kPixelTypeZULMV, w, h, 0, TypedImageView(pixels.data(), EDataType::Int16, w, h),
                               records, preset));
  EXPECT_EQ(pixels[0], 0xEEEE);
  // A short frame copies what it holds after the header row, and no more.
  frame.resize(frame.size() - 3);
  // Of the 509 bytes left, 381 follow the header row and are copied. That ends halfway through a
  // pixel; the check below looks at byte 382, where the next pixel starts, and leaves byte 381
  // open.
  ASSERT_TRUE(f.mv.ParseFrame(frame, kPixelTypeZULMV, w, h, 0, TypedImageView(pixels.data(), EDataType::UInt16, w, h),
                              records, preset));
  EXPECT_EQ(std::memcmp(pixels.data(), frame.data() + 2 * w, frame.size() - 2 * w), 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(pixels.data())[frame.size() - 2 * w + 1], 0xEE);
}

// Each operation has its own minimum. A header-only ParseFrame needs the whole region for its
// width, preset, time and counter work from as few as 10 bytes, and GetPixels needs a stream type
// with every row present.
TEST(ZULFilters, ShortAndHeaderOnlyFrames) {
  SFrames f;
  // A frame of width W (header-only frames hold 2 x min(W, words) bytes) cut to bytes.
  struct Case {
    bool mv;
    SGuid type;
    uint16_t width;
    size_t bytes;
    bool parse, preset, time, counter, pixels;
  };
  // The 39-byte row shows the difference: at width 20 the region is 40 bytes, so ParseFrame
  // refuses while the single readers succeed. Stream frames of width 4 pass with a region of only
  // 8 bytes because the frame itself is longer, and one byte missing from the last row costs them
  // only the pixels.
  const Case cases[] = {
      {false, kHeaderTypeZULJT, 48, 96, true, true, true, true, false},
      {false, kHeaderTypeZULJT, 20, 40, true, true, true, true, false},   // narrow: fields past 40 are absent
      {false, kHeaderTypeZULJT, 20, 39, false, true, true, true, false},  // one byte short of its region
      {false, kHeaderTypeZULJT, 5, 10, true, true, true, true, false},  // status and counter absent: zero
      {false, kHeaderTypeZULJT, 5, 9, false, false, false, false, false},
      {false, kHeaderTypeZULJT, 0, 0, false, false, false, false, false},
      {false, kHeaderTypeZULJT, 48, 95, false, true, true, true, false},
      {true, kHeaderTypeZULMV, 64, 128, true, true, true, true, false},
      {true, kHeaderTypeZULMV, 63, 126, true, true, true, true, false},
      {true, kHeaderTypeZULMV, 64, 125, false, true, true, true, false},
      {true, kHeaderTypeZULMV, 11, 22, true, true, true, true, false},
      {true, kPixelTypeZULMV, 4, 2 * 4 * 3, true, true, true, true, true},   // H = 2
      {true, kPixelTypeZULMV, 4, 2 * 4 * 3 - 1, true, true, true, true, false},
      {false, tqa::kPixelTypeGrayscaleUInt16, 4, 2 * 4 * 3, true, true, true, true, true},
      {false, tqa::kPixelTypeGrayscaleUInt16, 4, 2 * 4 * 3 - 1, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    IFilter& filter = c.mv ? static_cast<IFilter&>(f.mv) : f.jt;
    // All ones, so a field that is present reads as nonzero and cannot be mistaken for an absent
    // one.
    std::vector<uint8_t> frame(c.bytes, 0xFF);
    const tqa::Span<const uint8_t> bytes(c.bytes ? frame.data() : nullptr, c.bytes);
    CReduceObjectArray objects;
    uint8_t preset = 9;
    uint64_t counter = 0;
    tqa::CDateTime time;
    TypedImageView view;
    const std::string what = std::string(c.mv ? "MV " : "JT ") + std::to_string(c.width) + "/" + std::to_string(c.bytes);
    EXPECT_EQ(filter.ParseFrame(bytes, c.type, c.width, 2, 0, TypedImageView(), objects, preset), c.parse) << what;
    // Saved because ParsePreset and ParseBasicInfo below write to the same variable.
    const uint8_t parsed = preset;
    // A frame refused for its length leaves no record behind, unlike one refused for its pixel
    // view.
    EXPECT_EQ(objects.GetSize(), c.parse ? 1u : 0u) << what;
    EXPECT_EQ(filter.ParsePreset(bytes, c.type, c.width, 2, preset), c.preset) << what;
    EXPECT_EQ(filter.ParseTime(bytes, c.type, c.width, 2, time), c.time) << what;
    EXPECT_EQ(filter.ParseFrameCounter(bytes, c.type, c.width, 2, counter), c.counter) << what;
    EXPECT_EQ(filter.ParseBasicInfo(bytes, c.type, c.width, 2, preset, counter, time), c.counter) << what;
    EXPECT_EQ(filter.GetPixels(bytes, c.type, c.width, 2, view), c.pixels) << what;
    if (c.pixels) {
      // The view points into the frame itself, one row in, so it is valid only as long as the
      // frame's memory.
      EXPECT_EQ(view.data, frame.data() + 2 * c.width);
      EXPECT_EQ(view.type, EDataType::UInt16);
      EXPECT_EQ(view.rowStride, 2u * c.width);
      EXPECT_EQ(view.height, 2u);
    }
    if (c.parse) {
      // Fields past the header region read as zero, whatever follows it in the frame.
      const uint32_t region = 2u * std::min<uint32_t>(c.width, c.mv ? 64 : 48);
      // The status starts at byte 10, so a region of 10 bytes or less gives preset 0. With it
      // present, 0xFF yields 3: the preset takes just the low bits.
      EXPECT_EQ(parsed, region > 10 ? 3 : 0) << what;
      const auto info = objects.GetFrameInfoForStream(0, parsed, false);
      ASSERT_NE(info, nullptr) << what;
      const bool hasLensId = region >= 96;
      EXPECT_EQ(info->frameExtra.GetValue("LensID"), hasLensId ? "65535" : "0") << what;
    }
  }
  // Bytes of the image rows never pass for header fields of a narrow stream.
  std::vector<uint8_t> frame(2 * 20 * 3, 0xFF);
  std::memset(frame.data(), 0, 40);
  CReduceObjectArray objects;
  uint8_t preset = 0;
  ASSERT_TRUE(f.jt.ParseFrame(frame, kPixelTypeZULJT, 20, 2, 0, TypedImageView(), objects, preset));
  EXPECT_EQ(objects.GetFrameInfoForStream(0, 0, false)->frameExtra.GetValue("CameraSN"), "0");
  EXPECT_FALSE(f.jt.ParseFrame(frame, tqa::kPixelTypeRGB24, 20, 2, 0, TypedImageView(), objects, preset));
}

}  // namespace
