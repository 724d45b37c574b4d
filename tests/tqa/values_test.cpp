// Value text forms against Python's repr, GUID text and layout against Python's uuid,
// and the point/rectangle arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <sstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "text_checks.h"
#include "tqa/geometry.h"
#include "tqa/numcast.h"
#include "tqa/values.h"

using namespace tqa;
using textcheck::Hex;
using textcheck::PeerLines;
using textcheck::PythonLines;

// Sends the raw bytes of each number to the peer, compares the text it returns, then parses our
// own text back and requires the identical bit pattern.
TEST(Values, FloatTextAgreesWithPythonRepr) {
  std::mt19937_64 rng(99);
  // Python's repr changes to exponent form at 1e16 and below 0.0001, so 1e15 with 1e16 and 0.0001
  // with 1e-5 lie on either side of a switch; 5e-324 is the smallest subnormal.
  std::vector<double> doubles = {0.1, 1.0, 1e20, 1e16, 1e15, 123456.789, 1e-5, 0.0001, -0.0, 5e-324,
                                 std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  // Includes the largest finite float, the smallest subnormal (1e-45f rounds to it) and 2^24,
  // above which floats skip integers.
  std::vector<float> floats = {0.1f, 1.0f, 1e10f, 3.4028235e38f, 1e-45f, 16777216.0f, -2.5f, 1e-5f};
  for (int i = 0; i < 1500; ++i) {
    uint64_t b = rng();
    // The mask keeps the sign and the 52 fraction bits. The new exponent field runs from 983 to
    // 1062, so magnitudes lie from 2^-40 to just under 2^40.
    if (i % 2) b = (b & 0x800FFFFFFFFFFFFFull) | ((1023ull + rng() % 80 - 40) << 52);  // moderate exponents
    const double d = num::load<double>(&b);
    // NaN is left out because its text does not carry the payload bits, which the bit-exact round
    // trip below would need.
    if (!std::isnan(d)) doubles.push_back(d);
    uint32_t fb = static_cast<uint32_t>(rng());
    // The exponent field runs from 97 to 156, magnitudes from 2^-30 to just under 2^30. The shift
    // binds tighter than the or, so only the exponent is moved.
    if (i % 2) fb = (fb & 0x807FFFFFu) | static_cast<uint32_t>(127 + rng() % 60 - 30) << 23;
    const float f = num::load<float>(&fb);
    if (!std::isnan(f)) floats.push_back(f);
  }
  std::string input;
  // Hex of the stored bytes keeps decimal rounding out of the exchange. Doubles go first, then
  // floats, and the answers are read in that order through the one counter k.
  for (double d : doubles) input += "d " + Hex(&d, 8) + "\n";
  for (float f : floats) input += "f " + Hex(&f, 4) + "\n";
  // Python has no single-precision repr: the shortest %g that reads back to the same float
  // gives its digits, and repr of that decimal lays them out as repr does.
  const auto lines = PeerLines("values_repr.py", input);
  ASSERT_EQ(lines.size(), doubles.size() + floats.size());
  size_t k = 0;
  for (double d : doubles) {
    EXPECT_EQ(CFlt64::ToString(d), lines[k++]) << Hex(&d, 8);
    // Comparing bits rather than values tells -0.0 from 0.0, which == would treat as equal.
    EXPECT_EQ(num::bits(CFlt64::Parse(CFlt64::ToString(d).c_str())), num::bits(d));
  }
  for (float f : floats) {
    EXPECT_EQ(CFlt32::ToString(f), lines[k++]) << Hex(&f, 4);
    EXPECT_EQ(num::bits(CFlt32::Parse(CFlt32::ToString(f).c_str())), num::bits(f));
  }
  EXPECT_EQ(CFlt64::ToString(1e20), "1e+20");
  EXPECT_EQ(CFlt32::ToString(0.1f), "0.1");
}

TEST(Values, IntegerAndBoolText) {
  // This minimum has no positive counterpart in its type, so formatting cannot simply negate it.
  EXPECT_EQ(CInt32::ToString(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(CUInt8::ToString(200), "200");
  EXPECT_EQ(CInt8::ToString(-5), "-5");
  EXPECT_EQ(CUInt64::ToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(CIntPtr::ToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(CBool::ToString(true), "true");
  EXPECT_EQ(CBool::ToString(false), "false");
  EXPECT_TRUE(CBool::Parse("Yes"));
  EXPECT_FALSE(CBool::Parse("no"));
  // ParseHex takes either letter case, with or without the prefix.
  for (const char* t : {"ff", "FF", "0xff", "0XFF"}) EXPECT_EQ(CUInt32::ParseHex(t), 255u) << t;
  // Parse does not recognise the hex prefix: the result is 0, not 255.
  EXPECT_EQ(CUInt32::Parse("0xff"), 0u);
  // Out-of-range text is clamped to the limit of the type; wrapping would have given 25536.
  EXPECT_EQ(CInt16::Parse("-40000"), -32768);
  // The sign stands before the prefix, and -128 is the lowest int8_t.
  EXPECT_EQ(CInt8::ParseHex("-0x80"), -128);
  // Leading blanks are not skipped, so the text counts as having no number.
  EXPECT_EQ(CUInt16::Parse(" 5"), 0);
  EXPECT_EQ(CFlt64::Parse("2.5e1"), 25.0);
  EXPECT_EQ(CFlt64::Parse("junk"), 0.0);
}

TEST(Values, GuidTextAndLayoutAgreeWithPythonUuid) {
  std::mt19937 rng(2024);
  std::vector<std::array<uint8_t, 16>> all;
  // The empty braces value-initialise the array, adding a GUID of sixteen zero bytes.
  all.push_back({});
  for (int i = 0; i < 300; ++i) {
    std::array<uint8_t, 16> b;
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    all.push_back(b);
  }
  std::string input;
  for (const auto& b : all) input += Hex(b.data(), 16) + "\n";
  // The braced upper-case text, then the fields for Create, then the plain hex form.
  const auto lines = PythonLines(R"(
import sys, uuid
for line in open(sys.argv[1]):
    u = uuid.UUID(bytes_le=bytes.fromhex(line.strip()))
    f = u.fields
    print('{' + str(u).upper() + '}', f[0], f[1], f[2], f[3], f[4], f[5], u.hex, str(u))
)", input);
  ASSERT_EQ(lines.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    // The bytes are taken in the same order as uuid's bytes_le: the first three fields
    // little-endian, the last eight bytes as they stand.
    const SGuid g = CGUID::FromBytes(all[i].data());
    EXPECT_EQ(std::memcmp(&g, all[i].data(), 16), 0) << "in-memory layout";
    std::istringstream py(lines[i]);
    std::string text, hex, dashed;
    // The byte-sized fields are read into 64-bit integers too, since extracting into a uint8_t
    // would take one character instead of a number.
    uint64_t d1, d2, d3, c0, c1, node;
    // The order follows the print call above; no printed item contains a space, so whitespace
    // splits them correctly.
    py >> text >> d1 >> d2 >> d3 >> c0 >> c1 >> node >> hex >> dashed;
    EXPECT_EQ(CGUID::ToString(g), text);
    // node is a 48-bit number passed highest byte first: 0x00DD010662DA becomes 00, DD, 01, 06,
    // 62, DA.
    const SGuid made = CGUID::Create(
        static_cast<uint32_t>(d1), static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), static_cast<uint8_t>(c0),
        static_cast<uint8_t>(c1), static_cast<uint8_t>(node >> 40), static_cast<uint8_t>(node >> 32),
        static_cast<uint8_t>(node >> 24), static_cast<uint8_t>(node >> 16), static_cast<uint8_t>(node >> 8),
        static_cast<uint8_t>(node));
    EXPECT_EQ(made, g);
    EXPECT_EQ(CGUID::Parse(text.c_str()), g);
    EXPECT_EQ(CGUID::Parse(hex.c_str()), g);                         // no braces, no hyphens, lower case
    EXPECT_EQ(CGUID::Parse(dashed.c_str()), g);                      // no braces, lower case
    EXPECT_EQ(CGUID::Parse(("{" + dashed).c_str()), g);              // no closing brace
    EXPECT_EQ(CGUID::Parse((hex.substr(0, 8) + "-" + hex.substr(8)).c_str()), g);  // one hyphen only
  }
}

TEST(Values, GuidTextEdges) {
  EXPECT_EQ(CGUID::ToString(CGUID::empty()), "{00000000-0000-0000-0000-000000000000}");
  const SGuid g = CGUID::Parse("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(CGUID::ToString(g), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  // Data1 is a number, so its value reads like the text, while Data4 holds the bytes after the
  // third hyphen in text order.
  EXPECT_EQ(g.Data1, 0x6B29FC40u);
  EXPECT_EQ(g.Data4[0], 0xB3);
  EXPECT_EQ(CGUID::Parse("6B29FC40CA471067B31D00DD010662D"), CGUID::empty());    // 31 digits
  EXPECT_EQ(CGUID::Parse("6B29FC40CA471067B31D00DD010662DAF"), g);              // 33: the first 32
  EXPECT_EQ(CGUID::Parse("{6B29FC40-CA47-1067-B31D-00DD010662DA} trailing"), g);
  // A hyphen may be absent, but a second one in a row makes the whole text invalid.
  EXPECT_EQ(CGUID::Parse("6B29FC40--CA47-1067-B31D-00DD010662DA"), CGUID::empty());
  EXPECT_EQ(CGUID::Parse("{6B29FC40-CA47-1067-B31D00DD010662DA}"), g);
  EXPECT_EQ(CGUID::Parse("6B29FC4G-CA47-1067-B31D-00DD010662DA"), CGUID::empty());
  EXPECT_EQ(CGUID::Parse(""), CGUID::empty());
  EXPECT_EQ(CGUID::Parse("{"), CGUID::empty());
}

TEST(Values, PointsAndRectangles) {
  // The left and top edges belong to the rectangle, the right and bottom ones do not, so 9 is the
  // last coordinate inside.
  const SRect r(0, 0, 10, 10);
  EXPECT_TRUE(r.Contains({0, 0}));
  EXPECT_TRUE(r.Contains({9, 9}));
  EXPECT_FALSE(r.Contains({10, 5}));
  EXPECT_FALSE(r.Contains({5, 10}));
  SRect a = r;
  a.Inflate(2, 3);
  // Each side moves outward by the full amount, so the width grows by 4 and the height by 6.
  EXPECT_EQ(a, SRect(-2, -3, 12, 13));
  a = r;
  a.Offset(5, -5);
  EXPECT_EQ(a, SRect(5, -5, 15, 5));
  const SRect inverted(10, 0, 0, 10);
  EXPECT_EQ(inverted.width(), -10);
  // No x is both at least 10 and below 0, so an inverted rectangle contains nothing.
  EXPECT_FALSE(inverted.Contains({5, 5}));
  EXPECT_EQ(r.origin(), SPoint(0, 0));
  EXPECT_EQ(SRect(1, 2, 4, 8).size(), SSize(3, 6));
  EXPECT_TRUE(SPoint(1, 2) != SPoint(2, 1));
  a.Set(1, 2, 3, 4);
  EXPECT_EQ(a, SRect(1, 2, 3, 4));
  // Values from files may be extreme: the arithmetic wraps instead of overflowing.
  const SRect wide(std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 1);
  // The true difference is 2^32 - 1, which wraps to -1 in 32 bits.
  EXPECT_EQ(wide.width(), -1);
  SRect edge(0, 0, std::numeric_limits<int32_t>::max(), 1);
  edge.Inflate(1, 0);
  // 2147483647 + 1 wraps to the lowest int32_t.
  EXPECT_EQ(edge.right, std::numeric_limits<int32_t>::min());
}
