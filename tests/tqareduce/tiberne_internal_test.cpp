// The Tiberne header, filter and frame-info record: encode and parse against a Python
// model of both layouts (tests/peers/tiberne_header.py), the header-word accessors, the
// entries, records and pixels the filter files from Python-built frames, short frames and
// views it must refuse untouched, and the record's copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "frameinfo_checks.h"
#include "filters/tiberne/headerwords.h"
#include "record_checks.h"
#include "support.h"
#include "tqa/pixeltypes.h"
#include "tqa/values.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/tibernefilter.h"
#include "tqareduce/tiberneframeinfo.h"

using tqa::CDateTime;
using tqa::EDataType;
using tqa::SGuid;
using tqa::TypedImageView;
using namespace tqa::reduce;
using tqatest::Bytes;
using SHeader = CTiberneFilter::SHeader;

namespace {

// Hexadecimal float text is exact, so a value passed through it reaches the Python peer without
// decimal rounding.
std::string HexFloat(double d) {
  std::ostringstream text;
  text << std::hexfloat << d;
  return text.str();
}

// The order is a contract shared by two users: PythonEncode passes these 17 texts as positional
// arguments, and ParsedText replaces the last three, the temperatures, by position. A new field
// has to go in at the same place in the Python peer and must keep the temperatures at the end.
std::vector<std::string> FieldTexts(const SHeader& h) {
  std::vector<std::string> f;
  // Widening to one integer type lets the braced list hold fields of different sizes, and makes
  // the uint8_t fields print as numbers.
  for (uint64_t v : {uint64_t{h.preset}, uint64_t{h.integrationCount}, uint64_t{h.frameCounter}, uint64_t{h.saturated},
                     uint64_t{h.saturatedPixels}, uint64_t{h.fpaControlWord}, uint64_t{h.fpaWindowWord},
                     uint64_t{h.resolution}})
    f.push_back(std::to_string(v));
  for (int32_t v : {h.dayOfYear, h.hour, h.minute, h.second, h.millisecond, h.microsecond})
    f.push_back(std::to_string(v));
  for (float t : {h.frontPanelTemp, h.airGapTemp, h.dewarTemp}) f.push_back(HexFloat(t));
  return f;
}

// The fields as the peer prints them: temperatures as the hex of their bits.
std::string ParsedText(const SHeader& h) {
  std::vector<std::string> f = FieldTexts(h);
  const float temps[3] = {h.frontPanelTemp, h.airGapTemp, h.dewarTemp};
  for (size_t i = 0; i < 3; ++i) {
    uint32_t bits = 0;
    // Comparing bit patterns shows a difference of one unit in the last place, which a rounded
    // decimal text would hide.
    std::memcpy(&bits, &temps[i], 4);
    // Eight hex digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", bits);
    // With 8 unsigned fields, 6 time fields and 3 temperatures the list has 17 entries, so this
    // overwrites entries 14, 15 and 16.
    f[f.size() - 3 + i] = text;
  }
  std::string s;
  for (const auto& p : f) s += (s.empty() ? "" : " ") + p;
  return s;
}

// Copies the words in the memory order of the host, two bytes each, the same view of the buffer
// that the filter gets.
Bytes WordsToBytes(const std::vector<uint16_t>& w) {
  Bytes b(w.size() * 2);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// The peer receives the starting words as well as the fields, because encoding changes the words
// in place and leaves part of their old content. The result is the whole buffer after encoding,
// not just the bytes that were written.
Bytes PythonEncode(uint16_t width, const std::vector<uint16_t>& words, const SHeader& h) {
  std::vector<std::string> args = {"encode", std::to_string(width), tqatest::Hex(WordsToBytes(words).data(), words.size() * 2)};
  for (const auto& f : FieldTexts(h)) args.push_back(f);
  return tqatest::FromHex(tqatest::Peer("tiberne_header.py", args));
}

// The line end that Python prints is removed so the text can be compared directly with ParsedText.
std::string PythonParse(uint16_t width, const std::vector<uint16_t>& words) {
  std::string out = tqatest::Peer("tiberne_header.py", {"parse", std::to_string(width),
                                                        tqatest::Hex(WordsToBytes(words).data(), words.size() * 2)});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Header words WORD=VALUE, then pixel i = 7 i; (height + 1) x width words.
Bytes PythonFrame(uint16_t width, uint16_t height, const std::vector<std::pair<uint32_t, uint32_t>>& words) {
  std::vector<std::string> args = {"frame", std::to_string(width), std::to_string(height)};
  // The pairs are passed on in order and may name a word twice. The second frame of the filter
  // test depends on the later pair winning.
  for (const auto& [w, v] : words) args.push_back(std::to_string(w) + "=" + std::to_string(v));
  return tqatest::FromHex(tqatest::Peer("tiberne_header.py", args));
}

// Python's float text of a double, as %f writes it.
std::string PythonFixed(const std::string& expression) {
  std::string out = tqatest::Python("print('%f' % (" + expression + "))");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Builds fields that vary with the seed but fit the wire format. Seed 5, for example, gives preset
// 1, saturated 0x80, day 308, minute 54 and microsecond 649. The seed has to stay small, since the
// minute and the microsecond count down from 59 and 654 and the pixel count has to stay within 20
// bits.
SHeader Sample(uint32_t seed) {
  SHeader h;
  h.preset = static_cast<uint8_t>(seed % 4);
  h.integrationCount = 0x89ABCDEFu ^ seed;
  h.frameCounter = 0x1234u + seed;
  // The set state is 0x80 rather than 1 because that is what the parser returns, so the round trip
  // can compare the field directly.
  h.saturated = seed & 1 ? 0x80 : 0;
  h.saturatedPixels = 0xABCDEu + seed;
  h.fpaControlWord = 0xDEADBEEFu + seed;
  h.fpaWindowWord = 0x01020304u * (seed + 1);
  h.resolution = 14;
  h.dayOfYear = static_cast<int32_t>(123 + seed * 37);
  h.hour = 23;
  h.minute = static_cast<int32_t>(59 - seed);
  h.second = 7;
  h.millisecond = 987;
  h.microsecond = static_cast<int32_t>(654 - seed);
  h.frontPanelTemp = 25.0f + static_cast<float>(seed);
  h.airGapTemp = 31.7f;
  h.dewarTemp = -49.9f;
  return h;
}

}  // namespace

TEST(TiberneHeader, EncodeAndParseAgreeWithThePythonModel) {
  // The layout changes at 96 words: 48 and 95 take the narrow one, 96 and 320 the wide one. 95 and
  // 96 sit on either side of the switch.
  for (uint16_t width : {48, 95, 96, 320}) {
    SCOPED_TRACE(width);
    for (uint32_t seed : {0u, 5u}) {
      // High bytes set everywhere: the encoder keeps them but in the time words, the
      // parser combines whole words.
      std::vector<uint16_t> words(96);
      // Each word repeats its index in both bytes before the seed is added: word 3 is 0x0303 with
      // seed 0 and 0x0308 with seed 5. A word that is shifted or swapped therefore shows up in the
      // comparison.
      for (uint32_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>((i * 0x0101 + seed) & 0xFFFF);
      SHeader h = Sample(seed);
      // The model has to run before EncodeHeader, which overwrites the same words in place.
      // Afterwards the original high bytes of the time words would be gone.
      const Bytes want = PythonEncode(width, words, h);
      ASSERT_TRUE(CTiberneFilter::EncodeHeader(h, words.data(), width));
      ASSERT_EQ(WordsToBytes(words), want);
      SHeader parsed;
      ASSERT_TRUE(CTiberneFilter::ParseHeader(parsed, words.data(), width));
      // The leftover high bytes spill into the combined values here, so the parsed fields need not
      // equal the sample. Agreement with the model is what can be checked, and the zeroed words
      // below test the plain round trip.
      EXPECT_EQ(ParsedText(parsed), PythonParse(width, words));

      // Into zeroed words every field comes back as far as the wire holds it.
      std::vector<uint16_t> clean(96);
      ASSERT_TRUE(CTiberneFilter::EncodeHeader(h, clean.data(), width));
      SHeader back;
      ASSERT_TRUE(CTiberneFilter::ParseHeader(back, clean.data(), width));
      EXPECT_EQ(ParsedText(back), PythonParse(width, clean));
      EXPECT_EQ(back.preset, h.preset);
      EXPECT_EQ(back.integrationCount, h.integrationCount);
      // The wire holds 16 bits of the counter and, below, 20 bits of the pixel count. The masks
      // state those widths; the sample values already fit them.
      EXPECT_EQ(back.frameCounter, h.frameCounter & 0xFFFF);
      EXPECT_EQ(back.saturated, h.saturated);
      EXPECT_EQ(back.saturatedPixels, h.saturatedPixels & 0xFFFFF);
      EXPECT_EQ(back.fpaControlWord, h.fpaControlWord);
      EXPECT_EQ(back.fpaWindowWord, h.fpaWindowWord);
      EXPECT_EQ(back.dayOfYear, h.dayOfYear);
      EXPECT_EQ(back.minute, h.minute);
      EXPECT_EQ(back.microsecond, h.microsecond);
      // One temperature code is 75 / 320 = 0.234375 degrees, as code 0 is -50 and code 320 is 25.
      // Encoding to a whole code can lose up to one step, so the tolerance lies just above it.
      EXPECT_NEAR(back.frontPanelTemp, h.frontPanelTemp, 0.235);
      // Words no layout names stay as they were.
      const uint32_t free = width >= 96 ? 30 : 40;
      EXPECT_EQ(clean[free], 0);
    }
  }
}

TEST(TiberneHeader, TheWireCases) {
  struct Case {
    const char* what;
    uint16_t width;
    void (*set)(SHeader&);
    std::vector<std::pair<uint32_t, uint8_t>> lowBytes;  // word, expected low byte
    void (*check)(const SHeader&);
  };
  // Temperatures are split low byte first: code 320 is 0x0140, giving 0x40 in word 88 and 0x01 in
  // word 89. The day is written as decimal digits, so 1234 becomes 0x34 and 0x12. The two day
  // cases fix what the parser returns for days of four digits, which do not come back as they went
  // in.
  const Case cases[] = {
      {"25.0 degrees is code 320 and parses as 25.000004", 320, [](SHeader& h) { h.frontPanelTemp = 25.0f; },
       {{88, 0x40}, {89, 0x01}}, [](const SHeader& h) { EXPECT_EQ(HexFloat(h.frontPanelTemp), HexFloat(25.0000038f)); }},
      {"-50 degrees is code 0", 96, [](SHeader& h) { h.airGapTemp = -50.0f; }, {{90, 0}, {91, 0}},
       [](const SHeader& h) { EXPECT_EQ(h.airGapTemp, -50.0f); }},
      {"NaN is cut to the bits of integer indefinite", 96, [](SHeader& h) { h.dewarTemp = NAN; }, {{92, 0}, {93, 0}},
       [](const SHeader& h) { EXPECT_EQ(h.dewarTemp, -50.0f); }},
      {"a huge value too", 95, [](SHeader& h) { h.dewarTemp = 1e30f; }, {{47, 0}, {48, 0}}, nullptr},
      {"preset 2 is 0x20", 320, [](SHeader& h) { h.preset = 2; }, {{1, 0x20}},
       [](const SHeader& h) { EXPECT_EQ(h.preset, 2); }},
      {"saturation with 5 pixels", 96,
       [](SHeader& h) {
         // A nonzero flag is written as the top bit of word 21, so 1 goes in and 0x80 comes back.
         // The low bits of that word together with words 22 and 23 carry the pixel count, here 0,
         // 0 and 5.
         h.saturated = 1;
         h.saturatedPixels = 5;
       },
       {{21, 0x80}, {22, 0}, {23, 5}},
       [](const SHeader& h) {
         EXPECT_EQ(h.saturated, 0x80);
         EXPECT_EQ(h.saturatedPixels, 5u);
       }},
      {"day 1234 reads as 1", 96, [](SHeader& h) { h.dayOfYear = 1234; }, {{75, 0x34}, {76, 0x12}},
       [](const SHeader& h) { EXPECT_EQ(h.dayOfYear, 1); }},
      {"day 1000 reads as 999", 48, [](SHeader& h) { h.dayOfYear = 1000; }, {{30, 0x00}, {31, 0x10}},
       [](const SHeader& h) { EXPECT_EQ(h.dayOfYear, 999); }},
      {"markers of the narrow layout", 95, [](SHeader&) {}, {{35, 0xC0}, {36, 0x0D}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SHeader h;
    c.set(h);
    std::vector<uint16_t> words(96);
    ASSERT_TRUE(CTiberneFilter::EncodeHeader(h, words.data(), c.width));
    // The buffer started at zero, so comparing the whole word with the expected low byte also
    // shows that the high byte was left at zero.
    for (const auto& [word, low] : c.lowBytes) EXPECT_EQ(words[word], low) << word;
    SHeader back;
    ASSERT_TRUE(CTiberneFilter::ParseHeader(back, words.data(), c.width));
    // A null check marks a case where only the written words matter; parsing still has to succeed.
    if (c.check) c.check(back);
  }

  // High bytes stay in every word but the eight time words, which are written whole.
  for (uint16_t width : {95, 96}) {
    // The 0xA5 in each high byte is a marker: it survives where the encoder replaces the low byte
    // alone and disappears where it stores the whole word.
    std::vector<uint16_t> words(96, 0xA500);
    SHeader h = Sample(3);
    ASSERT_TRUE(CTiberneFilter::EncodeHeader(h, words.data(), width));
    // First of the eight time words; the narrow layout places them 45 words earlier, 69 - 45 = 24.
    const uint32_t time = width >= 96 ? 69 : 24;
    for (uint32_t i = 0; i < 96; ++i) {
      const bool timeWord = i >= time && i < time + 8;
      EXPECT_EQ(words[i] >> 8, timeWord ? 0 : 0xA5) << width << " word " << i;
    }
  }
  // The narrow layout touches nothing past word 48 of a 49-word buffer.
  std::vector<uint16_t> narrow(50, 0x7777);
  SHeader h = Sample(1);
  ASSERT_TRUE(CTiberneFilter::EncodeHeader(h, narrow.data(), 49));
  // Word 49 is a guard just behind the 49 header words. The last temperature byte of the narrow
  // layout is in word 93 - 45 = 48.
  EXPECT_EQ(narrow[49], 0x7777);
}

TEST(TiberneHeader, WordAccessors) {
  // The high bytes hold values that differ from the low ones, so an accessor that took a wrong
  // half of a word would give a visibly wrong result.
  uint16_t w[6] = {0x12AB, 0x34CD, 0x56EF, 0x7801, 0x9A80, 0xBC0F};
  EXPECT_EQ(GetHeaderUInt8(w, 0), 0xAB);
  // The flag selects the order of the words: true makes the first word the least significant byte,
  // false the most significant. The low bytes 0xAB and 0xCD thus give 0xCDAB or 0xABCD.
  EXPECT_EQ(GetHeaderUInt16(w, 0, true), 0xCDAB);
  EXPECT_EQ(GetHeaderUInt16(w, 0, false), 0xABCD);
  EXPECT_EQ(GetHeaderUInt24(w, 0, true), 0xEFCDABu);
  EXPECT_EQ(GetHeaderUInt24(w, 1, false), 0xCDEF01u);
  EXPECT_EQ(GetHeaderUInt32(w, 0, false), 0xABCDEF01u);
  EXPECT_EQ(GetHeaderUInt32(w, 2, true), 0x0F8001EFu);
  struct Bits {
    uint32_t index, position, count;
    uint8_t value;
  };
  // 0xAB = 1010 1011, 0xCD = 1100 1101.
  for (const Bits b : {Bits{0, 0, 1, 1}, Bits{0, 0, 4, 0xA}, Bits{0, 4, 4, 0xB}, Bits{0, 6, 4, 0xF},
                       Bits{0, 7, 8, 0xE6}, Bits{0, 0, 9, 0xAB}, Bits{0, 3, 200, 0x5E}, Bits{0, 8, 1, 0},
                       Bits{0, 2, 0, 0}, Bits{5, 4, 4, 0xF}})
    EXPECT_EQ(GetHeaderBits(w, b.index, b.position, b.count), b.value) << b.position << " " << b.count;
  // The result keeps the high byte of the word, 0x12, above the nibble. A caller that wants the
  // bare nibble has to mask it.
  EXPECT_EQ(GetHeaderNibble(w, 0, true), 0x120A);
  EXPECT_EQ(GetHeaderNibble(w, 0, false), 0x120B);

  uint16_t p[4] = {0xFF00, 0xEE11, 0xDD22, 0xCC33};
  PutHeaderUInt8(p, 0, 0x5A);
  EXPECT_EQ(p[0], 0xFF5A);
  // Low byte first: 0x34 goes to word 0 and 0x12 to word 1, while the high bytes 0xFF and 0xEE
  // stay.
  PutHeaderUInt16(p, 0, 0x1234, true);
  EXPECT_EQ(p[0], 0xFF34);
  EXPECT_EQ(p[1], 0xEE12);
  PutHeaderUInt24(p, 1, 0xABCDEF, false);
  EXPECT_EQ(p[1], 0xEEAB);
  EXPECT_EQ(p[3], 0xCCEF);
  PutHeaderUInt32(p, 0, 0x01020304, true);
  EXPECT_EQ(GetHeaderUInt32(p, 0, true), 0x01020304u);
  EXPECT_EQ(p[3] >> 8, 0xCC);
  const uint8_t bytes[3] = {1, 2, 3};
  // With false the bytes are stored in reverse: word 0 gets 3, word 1 gets 2 and word 2 gets 1,
  // which reads back most significant first as 0x030201.
  PutHeaderBytes(p, 0, bytes, 3, false);
  EXPECT_EQ(GetHeaderUInt24(p, 0, false), 0x030201u);
  // A count of zero or less writes nothing, so word 0 still holds 0xFF03 from the call before.
  PutHeaderBytes(p, 0, bytes, 0, true);
  PutHeaderBytes(p, 0, bytes, -2, true);
  EXPECT_EQ(p[0], 0xFF03);
  // Unlike the byte writers, this clears the high byte. Just the low four bits of the value count:
  // 0x9C puts 0xC in the upper nibble, the lower nibble 3 stays, and 0xFF03 becomes 0x00C3.
  PutHeaderNibble(p, 0, true, 0x9C);
  EXPECT_EQ(p[0], 0x00C3);
  PutHeaderNibble(p, 1, false, 0x0F);
  EXPECT_EQ(p[1], 0x000F);
}

// ---- filter ----

namespace {

constexpr uint16_t kWidth = 320;
// Counts the pixel rows alone. The header is an extra row in front, so a frame has kHeight + 1
// rows.
constexpr uint16_t kHeight = 2;

// Count 12407, control word 255, window word 0x01020304, counter 0x1234, preset 2,
// resolution 14, saturation low bytes 0x81 0x01 0x02, temperature codes 320, 341 and 0,
// the time 123 days 12:34:56.789012.
std::vector<std::pair<uint32_t, uint32_t>> FrameWords(uint32_t shift = 0) {
  // The time is stored as decimal digits, lowest first: 0x12, 0x90, 0x78 read backwards are 789
  // 012, the milliseconds and microseconds, followed by second, minute, hour and day. The count is
  // 0x3077 = 12407, and the second temperature is 0x0155 = 341. A shift of 45 moves the time and
  // temperatures to their narrow places; the words up to 23 are the same in both layouts.
  return {{1, 0x20},  {4, 0x30},  {5, 0x77},  {9, 0xFF},  {10, 1},   {11, 2},         {12, 3},
          {13, 4},    {18, 0x12}, {19, 0x34}, {20, 14},   {21, 0x81}, {22, 1},         {23, 2},
          {69 - shift, 0x12}, {70 - shift, 0x90}, {71 - shift, 0x78}, {72 - shift, 0x56}, {73 - shift, 0x34},
          {74 - shift, 0x12}, {75 - shift, 0x23}, {76 - shift, 0x01}, {88 - shift, 0x40}, {89 - shift, 0x01},
          {90 - shift, 0x55}, {91 - shift, 0x01}};
}

using tqatest::EntryRows;
constexpr auto TimeOf = tqatest::IrigTimeOf;

}  // namespace

TEST(TiberneFilter, EntriesRecordsAndPixelsOfAFrame) {
  const Bytes frame = PythonFrame(kWidth, kHeight, FrameWords());
  ASSERT_EQ(frame.size(), 2u * kWidth * (kHeight + 1));
  CTiberneFilter filter;
  CReduceObjectArray objects;
  // The largest expected pixel is 639 * 7 = 4473, so a pixel that was not written stays
  // recognisable as 0xFFFF.
  std::vector<uint16_t> pixels(kWidth * kHeight, 0xFFFF);
  TypedImageView view(pixels.data(), EDataType::UInt16, kWidth, kHeight);
  uint8_t preset = 9;
  ASSERT_TRUE(filter.ParseFrame(frame, kPixelTypeTiberne, kWidth, kHeight, 3, view, objects, preset));
  EXPECT_EQ(preset, 2);
  for (uint32_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], static_cast<uint16_t>(i * 7)) << i;

  // The objects are filed under the stream given to ParseFrame, 3, and the preset read from the
  // header, 2.
  const auto info = objects.GetFrameInfoForStream(3, 2, false);
  ASSERT_TRUE(info);
  // The rows are compared in order and as text. The integration time is (12407 + 93) * 8e-8 s = 1
  // ms. The bytes 0x81, 0x01, 0x02 split into the flag and the count 0x10102 = 65794. The control
  // and window words print as eight hex digits.
  const std::vector<std::string> golden = {
      "TB_ActivePreset|2||int",
      "TB_IntegrationTime|1.000000|ms|float",
      "TB_FrameCounter|4660||int",
      "TB_SaturationFlag|T||bool",
      "TB_Saturation|65794||int",
      "TB_FPAControlWord|000000FF||int",
      "TB_FPAWindowWord|01020304||int",
      "TB_Resolution|14|bits|int",
      "TB_FrontPannelTemp|25.000004|deg C|float",
      "TB_AirGapTemp|29.921879|deg C|float",
      "TB_DewarTemp|-50.000000|deg C|float"};
  EXPECT_EQ(EntryRows(*info), golden);
  EXPECT_EQ(info->frame, 0x1234u);
  EXPECT_EQ(info->preset, 2);
  EXPECT_EQ(info->timeSource, ETimeSource::IRIG);
  EXPECT_TRUE(info->frameFlag);
  EXPECT_EQ(info->frameTime, TimeOf(123, 12, 34, 56, 789, 12));

  const auto raw = objects.GetObjectOfTypeForStream<CTiberneFrameInfoReduceObject>(3, 2, false);
  ASSERT_TRUE(raw);
  // The record keeps the raw bytes of the first 96 words, not the parsed fields.
  EXPECT_EQ(Bytes(raw->header, raw->header + 192), Bytes(frame.begin(), frame.begin() + 192));
  EXPECT_EQ(raw->headerWords, 96);
  EXPECT_TRUE(raw->valid);
  EXPECT_EQ(raw->frame, 0x1234u);

  // Housing temperatures in Kelvin, the sum taken in double.
  const auto cal = objects.GetObjectOfTypeForStream<COsprenFactoryCalReduceObject>(3, 2, false);
  ASSERT_TRUE(cal);
  EXPECT_EQ(cal->frontPanelTemp, static_cast<float>(static_cast<double>(25.0000038f) + 273.15));
  EXPECT_EQ(cal->dewarTemp, static_cast<float>(-50.0 + 273.15));

  // The single-item operations agree, on the frame and on its extracted header.
  Bytes header(300, 0xEE);
  ASSERT_TRUE(filter.ExtractHeader(frame, kPixelTypeTiberne, kWidth, kHeight, header));
  EXPECT_EQ(Bytes(header.begin(), header.begin() + 192), Bytes(frame.begin(), frame.begin() + 192));
  EXPECT_EQ(Bytes(header.begin() + 192, header.end()), Bytes(108, 0));
  // The same answers are expected from a whole frame, from the extracted header with its zero
  // tail, and from a frame labelled as plain 16-bit grayscale, whose first row is still read as
  // the header.
  for (const auto& [bytes, type] : {std::pair{frame, kPixelTypeTiberne}, std::pair{header, kHeaderTypeTiberne},
                                    std::pair{frame, tqa::kPixelTypeGrayscaleUInt16}}) {
    uint8_t p = 0;
    uint64_t counter = 0;
    CDateTime time;
    ASSERT_TRUE(filter.ParseBasicInfo(bytes, type, kWidth, kHeight, p, counter, time));
    EXPECT_EQ(p, 2);
    EXPECT_EQ(counter, 0x1234u);
    EXPECT_EQ(time, TimeOf(123, 12, 34, 56, 789, 12));
    ASSERT_TRUE(filter.ParsePreset(bytes, type, kWidth, kHeight, p));
    ASSERT_TRUE(filter.ParseFrameCounter(bytes, type, kWidth, kHeight, counter));
    ASSERT_TRUE(filter.ParseTime(bytes, type, kWidth, kHeight, time));
  }

  // A second frame replaces the entries and overwrites the record.
  auto words = FrameWords();
  // These pairs repeat words that FrameWords already set, and the later value takes effect.
  words.push_back({9, 0x10});
  words.push_back({21, 0x00});
  words.push_back({19, 0x35});
  const Bytes second = PythonFrame(kWidth, kHeight, words);
  // An empty view means that no pixels are wanted; the entries and records are still filed.
  ASSERT_TRUE(filter.ParseFrame(second, kPixelTypeTiberne, kWidth, kHeight, 3, TypedImageView{}, objects, preset));
  // The pointers info and raw were fetched before the second frame. Seeing the new values through
  // them shows that the objects are updated in place.
  const auto rows = EntryRows(*info);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[2], "TB_FrameCounter|4661||int");
  EXPECT_EQ(rows[3], "TB_SaturationFlag|F||bool");
  EXPECT_EQ(rows[5], "TB_FPAControlWord|00000010||int");
  EXPECT_EQ(raw->frame, 0x1235u);
  // Byte 38 is the low byte of word 19, the lower half of the frame counter.
  EXPECT_EQ(raw->header[38], 0x35);
  // Frame info, raw record and calibration: the second frame added no further object.
  EXPECT_EQ(objects.GetSize(), 3u);
}

TEST(TiberneFilter, NarrowFramesAndIntegrationTimes) {
  // The narrow layout: the groups 45 words earlier; the record takes 192 bytes of the
  // frame but its header words are the frame's width.
  const Bytes frame = PythonFrame(60, 1, FrameWords(45));
  CTiberneFilter filter;
  CReduceObjectArray objects;
  uint8_t preset = 0;
  ASSERT_TRUE(filter.ParseFrame(frame, kPixelTypeTiberne, 60, 1, 0, TypedImageView{}, objects, preset));
  const auto info = objects.GetFrameInfoForStream(0, 2, false);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->frameTime, TimeOf(123, 12, 34, 56, 789, 12));
  EXPECT_EQ(info->GetValue("TB_AirGapTemp"), "29.921879");
  const auto raw = objects.GetObjectOfTypeForStream<CTiberneFrameInfoReduceObject>(0, 2, false);
  EXPECT_EQ(raw->headerWords, 60);
  // A row of 60 words has 120 bytes, so the last 72 of the 192 bytes come from the pixel row
  // behind it. headerWords tells a reader where the header ends.
  EXPECT_EQ(Bytes(raw->header, raw->header + 192), Bytes(frame.begin(), frame.begin() + 192));

  // A header extracted from a frame 40 words wide holds 40 words: the fields past them
  // read as zero, and the record takes what the header holds, zeros behind.
  Bytes small(80);
  ASSERT_TRUE(filter.ExtractHeader(frame, kPixelTypeTiberne, 40, 1, small));
  CReduceObjectArray few;
  ASSERT_TRUE(filter.ParseFrame(small, kHeaderTypeTiberne, 40, 1, 0, TypedImageView{}, few, preset));
  const auto narrowInfo = few.GetFrameInfoForStream(0, 2, false);
  // In the narrow layout this temperature is in words 43 and 44, beyond the 40 words present. It
  // reads as code 0, which is -50 degrees. The time, in words 24 to 31, is still there.
  EXPECT_EQ(narrowInfo->GetValue("TB_FrontPannelTemp"), "-50.000000");
  EXPECT_EQ(narrowInfo->frameTime, TimeOf(123, 12, 34, 56, 789, 12));
  const auto narrowRaw = few.GetObjectOfTypeForStream<CTiberneFrameInfoReduceObject>(0, 2, false);
  EXPECT_EQ(Bytes(narrowRaw->header, narrowRaw->header + 80), small);
  EXPECT_EQ(Bytes(narrowRaw->header + 80, narrowRaw->header + 192), Bytes(112, 0));

  // Integration counts taken as signed 32 bits and added in double.
  struct Count {
    uint32_t count;
    const char* python;
  };
  for (const Count c : {Count{12407, "(12407 + 93) * 8e-8 * 1000"}, Count{0x7FFFFFFF, "(2147483647 + 93) * 8e-8 * 1000"},
                        Count{0xFFFFFFFF, "(-1 + 93) * 8e-8 * 1000"}, Count{0x80000000, "(-2147483648 + 93) * 8e-8 * 1000"}}) {
    // The count goes into words 2 to 5, most significant byte first. Word 1 is not set, so the
    // preset is 0, which is why the lookup below asks for preset 0.
    const Bytes f = PythonFrame(96, 1, {{2, c.count >> 24}, {3, (c.count >> 16) & 0xFF}, {4, (c.count >> 8) & 0xFF},
                                        {5, c.count & 0xFF}});
    CReduceObjectArray o;
    ASSERT_TRUE(filter.ParseFrame(f, kPixelTypeTiberne, 96, 1, 0, TypedImageView{}, o, preset));
    // 0xFFFFFFFF counts as -1 and gives 92 * 8e-5 = 0.00736 ms; read as unsigned it would be a
    // huge time. Python evaluates the same expression in double, so the six printed decimals have
    // to match.
    EXPECT_EQ(o.GetFrameInfoForStream(0, 0, false)->GetValue("TB_IntegrationTime"), PythonFixed(c.python)) << c.count;
  }
}

TEST(TiberneFilter, RefusalsLeaveEverythingUntouched) {
  const Bytes frame = PythonFrame(kWidth, kHeight, FrameWords());
  CTiberneFilter filter;
  std::vector<float> floats(kWidth * kHeight);
  std::vector<uint16_t> small(kWidth * kHeight - 1);
  std::vector<uint16_t> fits(kWidth * kHeight);
  struct Case {
    const char* what;
    Bytes bytes;
    SGuid type;
    TypedImageView view;
  };
  // Each case departs from a good call in the one respect it names. The float view has the right
  // size but the wrong type, the missing rows amount to a single byte, and the short header has
  // 191 of its 192 bytes.
  const Case cases[] = {
      {"a float view", frame, kPixelTypeTiberne, TypedImageView(floats.data(), EDataType::Flt32, kWidth, kHeight)},
      {"a view too small", frame, kPixelTypeTiberne, TypedImageView(small.data(), EDataType::UInt16, kWidth - 1, kHeight)},
      {"rows missing", Bytes(frame.begin(), frame.end() - 1), kPixelTypeTiberne,
       TypedImageView(fits.data(), EDataType::UInt16, kWidth, kHeight)},
      {"a header row cut short", Bytes(frame.begin(), frame.begin() + 191), kPixelTypeTiberne, TypedImageView{}},
      {"no frame", Bytes{}, kHeaderTypeTiberne, TypedImageView{}},
      {"another type", frame, SGuid{1, 2, 3, {4}}, TypedImageView{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh array for each case, so a size of 0 proves that this refusal filed nothing. The 9 in
    // preset does the same for the output argument.
    CReduceObjectArray objects;
    uint8_t preset = 9;
    EXPECT_FALSE(filter.ParseFrame(c.bytes, c.type, kWidth, kHeight, 0, c.view, objects, preset));
    EXPECT_EQ(objects.GetSize(), 0u);
    EXPECT_EQ(preset, 9);
  }
  // This buffer was offered with the truncated frame. Any copied pixel but the first would be
  // nonzero, so zeros show that the length is checked before copying begins.
  EXPECT_TRUE(std::all_of(fits.begin(), fits.end(), [](uint16_t v) { return v == 0; }));
  uint8_t p = 9;
  const Bytes head(frame.begin(), frame.begin() + 100), cut(frame.begin(), frame.end() - 1);
  // The preset is in word 1, well within these 100 bytes, yet the call is refused: the header has
  // to be complete even for a single field.
  EXPECT_FALSE(filter.ParsePreset(head, kPixelTypeTiberne, kWidth, kHeight, p));
  EXPECT_FALSE(filter.ParsePreset(frame, kPixelTypeTiberne, 0, kHeight, p));
  EXPECT_EQ(p, 9);
  TypedImageView pixels;
  EXPECT_FALSE(filter.GetPixels(cut, kPixelTypeTiberne, kWidth, kHeight, pixels));
  EXPECT_FALSE(filter.GetPixels(frame, kHeaderTypeTiberne, kWidth, kHeight, pixels));
  ASSERT_TRUE(filter.GetPixels(frame, tqa::kPixelTypeGrayscaleUInt16, kWidth, kHeight, pixels));
  // The view points into the frame itself, one header row of 640 bytes in. Nothing is copied, so
  // the frame has to outlive the view.
  EXPECT_EQ(pixels.data, frame.data() + 2 * kWidth);
  EXPECT_EQ(pixels.type, EDataType::UInt16);
}

TEST(TiberneFilter, RegistrationAndTypes) {
  auto* factory = filterFactory();
  const auto byName = factory->CreateByName("Tiberne");
  ASSERT_TRUE(byName);
  // The name the filter is registered under and the one it reports differ. Factory lookups here go
  // by the registered name.
  EXPECT_STREQ(byName->GetName(), "MV2");
  // The temporary returned by the factory lives to the end of the full expression, so the cast
  // still sees a live filter.
  EXPECT_NE(dynamic_cast<CTiberneFilter*>(factory->CreateByPixelType(kPixelTypeTiberne).get()), nullptr);
  EXPECT_NE(dynamic_cast<CTiberneFilter*>(factory->CreateByPixelType(kHeaderTypeTiberne).get()), nullptr);
  EXPECT_EQ(factory->GetNameFromPixelType(kHeaderTypeTiberne), "Tiberne");
  EXPECT_EQ(tqa::PixelTypeToString(kPixelTypeTiberne), "RKTW");
  EXPECT_EQ(tqa::PixelWidth(kPixelTypeTiberne), 2);
  EXPECT_EQ(tqa::PixelTypeToDataType(kPixelTypeTiberne), EDataType::UInt16);

  CTiberneFilter f;
  EXPECT_TRUE(f.HasHeader(kPixelTypeTiberne));
  // HasHeader denies a header for plain grayscale although the parse calls above accept frames
  // labelled so. The answer goes by the type and does not predict whether parsing succeeds.
  EXPECT_FALSE(f.HasHeader(tqa::kPixelTypeGrayscaleUInt16));
  EXPECT_FALSE(f.HasHeader(kHeaderTypeTiberne));
  EXPECT_TRUE(f.IsHeader(kHeaderTypeTiberne));
  EXPECT_FALSE(f.IsHeader(kPixelTypeTiberne));
  EXPECT_TRUE(f.HasPixels(tqa::kPixelTypeGrayscaleUInt16));
  EXPECT_FALSE(f.HasPixels(kHeaderTypeTiberne));
  EXPECT_TRUE(f.HasTime(SGuid{}) && f.HasFrameCounter(SGuid{}));
  // The counter is 16 bits on the wire, so it wraps after 65535.
  EXPECT_EQ(f.FrameCounterMaxValue(SGuid{}), 0xFFFFu);
  SGuid type{};
  uint32_t size = 0;
  // The header size is two bytes per word for at most 96 words: a width of 40 gives 80 bytes and a
  // width of 640 gives 192.
  ASSERT_TRUE(f.GetHeaderInfo(kPixelTypeTiberne, 40, 2, 0, type, size));
  EXPECT_EQ(type, kHeaderTypeTiberne);
  EXPECT_EQ(size, 80u);
  ASSERT_TRUE(f.GetHeaderInfo(kPixelTypeTiberne, 640, 2, 0, type, size));
  EXPECT_EQ(size, 192u);
  EXPECT_FALSE(f.GetHeaderInfo(tqa::kPixelTypeGrayscaleUInt16, 640, 2, 0, type, size));
  Bytes header(4);
  const Bytes frame(8);
  EXPECT_FALSE(f.ExtractHeader(frame, kHeaderTypeTiberne, 4, 1, header));
}

// ---- record ----

TEST(TiberneFrameInfo, DefaultsCopiesAndDuplicate) {
  CTiberneFrameInfoReduceObject r;
  EXPECT_STREQ(r.GetName(), "TiberneFrameInfo");
  EXPECT_EQ(r.GetTypeID(), tqa::CGUID::Parse("CEE1192C-7D8C-4633-A143-F304E294AA57"));
  EXPECT_EQ(tqatest::BaseFields::Of(r), (tqatest::BaseFields{false, ~0ull, 0xFF, 0, 0x10000, false}));
  EXPECT_FALSE(r.ShouldPersist(0));
  EXPECT_FALSE(r.IsCalObj());
  // The record lives in memory only: it saves no bytes, refuses to load and offers no checksum.
  EXPECT_TRUE(tqatest::Saved(r).empty());
  tqa::CMemFile empty;
  EXPECT_FALSE(r.Load(&empty, 0x10000, 0));
  uint32_t crc = 0;
  uint64_t size = 0;
  EXPECT_FALSE(r.CalcCRC(crc, size, 0));
  EXPECT_EQ(r.headerWords, 0);
  EXPECT_EQ(Bytes(r.header, r.header + 192), Bytes(192, 0));

  // The bytes run from 1 to 192. None is zero, so a byte that was not copied can be told from one
  // that was.
  for (uint8_t i = 0; i < 192; ++i) r.header[i] = static_cast<uint8_t>(i + 1);
  const tqatest::BaseFields base{true, 77, 2, 5, 0x10007, true};
  base.ApplyTo(r);
  // The widths cover a full header, a short one and one wider than the record can hold. 40 words
  // copy 80 bytes and leave 112 zeros; 200 words stay in headerWords, but the copy stops at 192
  // bytes.
  for (uint16_t words : {96, 40, 200}) {
    SCOPED_TRACE(words);
    r.headerWords = words;
    const auto dup = std::dynamic_pointer_cast<CTiberneFrameInfoReduceObject>(r.Duplicate());
    ASSERT_TRUE(dup);
    // Duplicate puts the fifth value back to 0x10000, whereas the copy constructor below keeps
    // 0x10007.
    EXPECT_EQ(tqatest::BaseFields::Of(*dup), (tqatest::BaseFields{true, 77, 2, 5, 0x10000, true}));
    EXPECT_EQ(dup->headerWords, words);
    const size_t copied = 2 * std::min<size_t>(words, 96);
    EXPECT_EQ(Bytes(dup->header, dup->header + copied), Bytes(r.header, r.header + copied));
    EXPECT_EQ(Bytes(dup->header + copied, dup->header + 192), Bytes(192 - copied, 0));
  }
  // The copy constructor takes the whole buffer and every base field as they are, without regard
  // to headerWords.
  CTiberneFrameInfoReduceObject copied(r);
  EXPECT_EQ(tqatest::BaseFields::Of(copied), base);
  EXPECT_EQ(Bytes(copied.header, copied.header + 192), Bytes(r.header, r.header + 192));

  r.Default();
  // Default clears the first flag, the word count and the header bytes, but leaves the other base
  // fields as they were set.
  EXPECT_EQ(tqatest::BaseFields::Of(r), (tqatest::BaseFields{false, 77, 2, 5, 0x10007, true}));
  EXPECT_EQ(r.headerWords, 0);
  EXPECT_EQ(Bytes(r.header, r.header + 192), Bytes(192, 0));

  auto* factory = reduceObjectFactory();
  EXPECT_TRUE(std::dynamic_pointer_cast<CTiberneFrameInfoReduceObject>(factory->CreateByName("TiberneFrameInfo")));
  // The type is already registered, as the creation by name above shows, so registering it again
  // reports false.
  EXPECT_FALSE(CTiberneFrameInfoReduceObject::Register());
}
