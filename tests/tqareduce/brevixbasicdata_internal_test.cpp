// The camera's basic-data record against Python's struct laid out from its own table: the
// byte-order conversion both ways, the as-is bytes, the copies into the factory
// calibration and the object parameters; the trailer of the platform's frames found and
// refused; the frame time and the trigger-flags word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "platforms/brevix/records/qx7trailer.h"
#include "peer_checks.h"
#include "support.h"
#include "tqareduce/brevixbasicdata.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/objectparameters.h"

namespace {

using namespace tqa::reduce;
using tqa::SBasicData;
using tqatest::Bytes;

// The static local loads the script's results on the first call, and every test then shares them.
// References taken from the maps stay good for the whole run, and .at throws on a name the script
// did not print.
const peercheck::SNamedLines& Layout() {
  static const peercheck::SNamedLines peer = peercheck::NamedLines("basicdata_layout.py");
  return peer;
}

// EXPECT_EQ only reports a wrong size and carries on, so the copy is bounded by the shorter of the
// two lengths and neither buffer is overrun.
SBasicData Record(const Bytes& b) {
  SBasicData r;
  EXPECT_EQ(b.size(), SBasicData::kSize);
  std::memcpy(r.bytes, b.data(), std::min(b.size(), SBasicData::kSize));
  return r;
}

Bytes BytesOf(const SBasicData& r) { return Bytes(r.bytes, r.bytes + SBasicData::kSize); }

TEST(BasicData, ByteOrderConversionFollowsTheLayoutBothWays) {
  const Bytes& le = Layout().bytes.at("le");
  const Bytes& be = Layout().bytes.at("be");
  SBasicData r = Record(be);
  EXPECT_FALSE(r.IsNativeOrder());
  r.ByteSwap();
  EXPECT_TRUE(r.IsNativeOrder());
  EXPECT_EQ(BytesOf(r), le) << "a big-endian record becomes the little-endian packing";
  r.ByteSwap();
  EXPECT_EQ(BytesOf(r), be) << "and back: the conversion is its own inverse";
  // Half-open byte ranges that must hold the same bytes in both packings, so the conversion may
  // not touch them. Only the first element spells out std::pair; the list's type is deduced from
  // it and the braced pairs follow.
  for (auto [from, to] : {std::pair{28, 32}, {84, 88}, {68, 80}, {190, 364}, {2388, 2428}, {2092, 2108}})
    EXPECT_TRUE(std::equal(le.begin() + from, le.begin() + to, be.begin() + from)) << from << " as is";
  // The first part alone, as the streams with the record's head use it.
  Bytes head(be.begin(), be.begin() + 1148);
  // The buffer holds exactly 1148 bytes, so the conversion has to stop at the length it is given;
  // a swap further on would run off the vector.
  SBasicData::ByteSwap(head.data(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), le.begin()));
}

TEST(BasicData, CopiesIntoTheRecordsAreThePeersFields) {
  const SBasicData r = Record(Layout().bytes.at("le"));
  CBrevixFactoryCalReduceObject cal;
  // Set before the copy so that the check at the end can tell whether the copy disturbs it.
  cal.valid = true;
  CopyBasicDataToFactoryCal(r, cal);
  // Widening the raw bits to int64_t lets floats and integers share one vector and makes the float
  // comparison exact, with no tolerance. The order of the entries below must match the peer's
  // list.
  auto bitsOf = [](float f) { return int64_t{tqa::num::bits(f)}; };
  const std::vector<int64_t> got = {
      bitsOf(cal.nonLinearCoef), cal.nonLinearRef,          cal.countOffset,          bitsOf(cal.gain),
      cal.nonLinear,             cal.lowCount,              cal.highCount,            bitsOf(cal.R),
      bitsOf(cal.B),             bitsOf(cal.F),             bitsOf(cal.atmAlpha1),    bitsOf(cal.atmAlpha2),
      bitsOf(cal.atmBeta1),      bitsOf(cal.atmBeta2),      bitsOf(cal.atmX),         bitsOf(cal.clipTempHigh),
      bitsOf(cal.rangeTempHigh), bitsOf(cal.rangeTempLow),  bitsOf(cal.clipTempLow),  bitsOf(cal.additionalTemp1),
      bitsOf(cal.additionalTemp2)};
  EXPECT_EQ(got, Layout().numbers.at("factory"));
  EXPECT_TRUE(cal.valid) << "the base fields are the caller's";

  CObjectParametersReduceObject params;
  // A marker value: the copy fills estAtmosphericTransmission from the record but must leave this
  // neighbouring field alone.
  params.atmosphericTransmission = 0.25f;
  CopyBasicDataToObjectParameters(r, params);
  EXPECT_EQ((std::vector<int64_t>{bitsOf(params.emissivity), bitsOf(params.distance), bitsOf(params.reflectedTemp),
                                  bitsOf(params.atmosphereTemp), bitsOf(params.extOpticsTemp),
                                  bitsOf(params.extOpticsTransmission), bitsOf(params.estAtmosphericTransmission),
                                  bitsOf(params.relativeHumidity)}),
            Layout().numbers.at("objectparams"));
  EXPECT_EQ(params.atmosphericTransmission, 0.25f);
  EXPECT_EQ(params.source, 1);
  EXPECT_EQ(params.parameterFlags, 255u);
}

// Every way a frame is read for its trailer and record, as a table.
TEST(QX7Trailer, FramesFoundAndRefused) {
  const Bytes& le = Layout().bytes.at("le");
  struct Case {
    const char* what;
    Bytes frame;
    bool compressed;
    bool found;
    // Expected offset of the trailer from the start of the frame; compared only when one is found.
    uint64_t trailer;
    bool prefix;
    // Whether ExtractRecord should succeed, which is a separate question from finding the trailer:
    // several cases find the trailer and still refuse the record.
    bool record;
    // Expected PixelByteOrder result, looked at only when the record is extracted.
    uint16_t order;
  };
  const auto& h = Layout().bytes;
  Bytes huge = h.at("frame_w5d");
  // The wrapped sum would be 7, which looks as if it fits the frame.
  huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;  // n = 2^32 - 1: n + 8 wraps in 32 bits
  Bytes beyond = h.at("frame_w5d");
  // The length is stored high byte first, so byte 3 is its lowest. With n = size - 7, n + 8 comes
  // to size + 1.
  beyond[3] = static_cast<uint8_t>(beyond.size() - 7);  // n + 8 one past the end
  Bytes recordPast = h.at("frame_plain");
  // Losing the last byte is enough to push the record's end past the frame, while the trailer
  // itself is still found.
  recordPast.pop_back();
  Bytes hugeOffset = h.at("frame_plain");
  // The trailer starts at 8, after 2 x 2 pixels of 2 bytes, and its record offset lies 76 bytes
  // in. An offset of 0xFFFFFFFF plus the size would wrap to size - 1 and seem to fit.
  std::memset(hugeOffset.data() + 8 + 76, 0xFF, 4);  // offset + size wraps in 32 bits
  Bytes wrongType = h.at("frame_plain");
  wrongType[8 + 96] = 2;
  const std::vector<Case> cases = {
      {"pixels then trailer", h.at("frame_plain"), false, true, 8, false, true, 0},
      {"prefix then trailer", h.at("frame_prefix"), false, true, 40, true, true, 1},
      {"magic at p and p + 32", h.at("frame_both"), false, true, 8, false, true, 0},
      {"compressed", h.at("frame_w5d"), true, true, 11, false, true, 0},
      {"n = 0xFFFFFFFF", huge, true, false, 0, false, false, 0},
      {"n + 8 beyond the frame", beyond, true, false, 0, false, false, 0},
      {"compressed under 4 bytes", Bytes{0, 0, 0}, true, false, 0, false, false, 0},
      {"record past the frame", recordPast, false, true, 8, false, false, 0},
      {"record offset wraps", hugeOffset, false, true, 8, false, false, 0},
      {"second entry not pixels", wrongType, false, true, 8, false, false, 0},
      {"trailer cut before byte 100", Bytes(h.at("frame_plain").begin(), h.at("frame_plain").begin() + 107), false,
       false, 0, false, false, 0},
      {"no magic", Bytes(200, 0), false, false, 0, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx7::STrailerSpot spot;
    const bool found = c.compressed ? qx7::FindCompressedTrailer(c.frame.data(), c.frame.size(), spot)
                                    : qx7::FindPixelsTrailer(c.frame.data(), c.frame.size(), 2, 2, spot);
    ASSERT_EQ(found, c.found);
    SBasicData record;
    // A marker byte, which shows below that a refused extraction writes nothing into the caller's
    // record.
    record.bytes[5] = 77;
    if (!found) continue;
    EXPECT_EQ(spot.trailer, c.trailer);
    EXPECT_EQ(spot.hasPrefix, c.prefix);
    if (c.prefix) {
      // The prefix begins right after the 8 pixel bytes and is 32 bytes long, which puts the
      // trailer at 40.
      EXPECT_EQ(spot.prefix, 8u);
    }
    ASSERT_EQ(qx7::ExtractRecord(c.frame.data(), c.frame.size(), spot.trailer, record), c.record);
    if (c.record) {
      EXPECT_EQ(BytesOf(record), le) << "the record in native order";
      // PixelByteOrder is given no frame length, so it is called only after ExtractRecord has
      // accepted the same trailer.
      EXPECT_EQ(qx7::PixelByteOrder(c.frame.data(), spot.trailer), c.order);
    } else {
      EXPECT_EQ(record.bytes[5], 77) << "left untouched";
    }
  }
  // Width and height whose pixel block is beyond any frame: no trailer.
  qx7::STrailerSpot spot;
  // In 32 bits this width times height wraps to 1 pixel, or 2 bytes, which would lie inside the
  // frame.
  EXPECT_FALSE(qx7::FindPixelsTrailer(h.at("frame_plain").data(), h.at("frame_plain").size(), 0xFFFFFFFF,
                                      0xFFFFFFFF, spot));
}

TEST(QX7Trailer, ShortRecordLeavesTheRestZero) {
  const Bytes& frame = Layout().bytes.at("frame_short");
  qx7::STrailerSpot spot;
  ASSERT_TRUE(qx7::FindPixelsTrailer(frame.data(), frame.size(), 2, 2, spot));
  uint64_t at = 0;
  uint32_t size = 0;
  ASSERT_TRUE(qx7::FindRecord(frame.data(), frame.size(), spot.trailer, at, size));
  EXPECT_EQ(size, 100u);
  SBasicData record;
  // Filled with non-zero bytes first, so the zeros found after byte 100 must have been written by
  // ExtractRecord.
  std::memset(record.bytes, 0xEE, sizeof record.bytes);
  ASSERT_TRUE(qx7::ExtractRecord(frame.data(), frame.size(), spot.trailer, record));
  EXPECT_TRUE(std::all_of(record.bytes + 100, record.bytes + SBasicData::kSize, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(record.IsNativeOrder());
  const Bytes& le = Layout().bytes.at("le");
  EXPECT_TRUE(std::equal(record.bytes, record.bytes + 100, le.begin()));
}

// The time is reported in UTC and the zone does not shift it; the bias is the zone with its sign
// reversed, so -60 gives 60. Seconds are unsigned: 0xFFFFFFFF lands in 2106, where a signed
// reading would give the last second of 1969.
TEST(BasicData, FrameTimeAndTriggerWord) {
  struct TimeCase {
    uint32_t seconds, milliseconds;
    int16_t zone;
    const char* text;
    int bias;
  } times[] = {{0, 500, -60, "1970-01-01 00:00:00.500", 60},
               {0xFFFFFFFF, 999, 120, "2106-02-07 06:28:15.999", -120}};
  for (const auto& c : times) {
    SBasicData r;
    r.Set<uint32_t>(900, c.seconds);
    r.Set<uint32_t>(904, c.milliseconds);
    r.Set<int16_t>(908, c.zone);
    const tqa::CDateTime t = BasicDataFrameTime(r);
    EXPECT_EQ(t.timeZoneType(), tqa::CDateTime::Utc);
    EXPECT_EQ(t.timeZoneBias(), c.bias);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year(), t.month(), t.day(), t.hour(),
                  t.minute(), t.second(), t.millisecond());
    EXPECT_STREQ(text, c.text);
  }

  // The rows fit one rule. Take the low three bits of a | b; if any is set, the mark is 1 and the
  // word is 0x8001 plus those bits shifted right by one and placed at bit 4. For 0x04 and 0x02
  // that is 6, then 3, then 0x8031. Higher bits are ignored, so 0xF8 gives the bare 0x8000.
  struct FlagCase {
    uint8_t a, b;
    uint16_t word;
    uint32_t mark;
  } flags[] = {{0x04, 0x02, 0x8031, 1}, {0, 0, 0x8000, 0}, {0x01, 0, 0x8001, 1}, {0x02, 0, 0x8011, 1},
               {0x06, 0, 0x8031, 1},    {0, 0x04, 0x8021, 1}, {0xF8, 0xF8, 0x8000, 0}};
  for (const auto& c : flags) {
    SBasicData r;
    // The fill covers bytes 956 to 975, wider than the fields checked, so both missing writes and
    // stray ones show up.
    std::memset(r.bytes + 956, 0xAB, 20);
    uint8_t prefix[32] = {};
    prefix[2] = c.a;
    prefix[3] = c.b;
    prefix[10] = prefix[11] = 1;  // the digital inputs stay out of a word built from a prefix
    SetTriggerFlagsFromPrefix(r, prefix);
    EXPECT_EQ(r.Get<uint16_t>(964), c.word) << int(c.a) << " " << int(c.b);
    EXPECT_EQ(r.Get<uint32_t>(968), c.mark);
    EXPECT_EQ(r.Get<uint16_t>(960), 1);
    EXPECT_EQ(r.Get<uint16_t>(962), 0);
    EXPECT_EQ(r.Get<uint16_t>(966), 0xABAB) << "bytes between are kept";
    // The first byte after the four-byte mark at 968, to catch a write that runs too far.
    EXPECT_EQ(r.bytes[972], 0xAB);
  }
}

}  // namespace
