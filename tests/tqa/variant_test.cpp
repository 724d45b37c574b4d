// The variant: conversions, text, its binary form against Python's struct, its store
// form, and the bounds of both loaders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqa/memstore.h"
#include "tqa/variant.h"

namespace {

using tqa::CMemFile;
using tqa::CMemStore;
using tqa::CVariant;

// The first argument is the numeric value, not an index into the name table; here the two happen
// to coincide.
CVariant OnOff(int64_t value) {
  CVariant v(value, {{"Off", 0}, {"On", 1}});
  return v;
}

// 0x0A checks that the text form keeps a leading zero digit, and the final 0x00 that length, not a
// terminator, ends the blob.
const uint8_t kBlob[] = {0x0A, 0xFF, 0x00};

// One variant of every type, in type order.
std::vector<CVariant> OnePerType() {
  // The position of an element equals its type code in the binary form: the text is 12 (0x0C), the
  // blob 13, the enumeration 14. The peer script's output is matched line by line, so a new entry
  // must be added on both sides.
  std::vector<CVariant> v;
  v.emplace_back();
  v.emplace_back(true);
  v.emplace_back(int8_t{-5});
  v.emplace_back(uint8_t{200});
  v.emplace_back(int16_t{-300});
  v.emplace_back(uint16_t{65000});
  v.emplace_back(int32_t{-70000});
  v.emplace_back(uint32_t{4000000000u});
  v.emplace_back(int64_t{-5000000000000});
  // 2^63 + 1 fits neither int64_t nor, exactly, a double, so a detour through either would show.
  v.emplace_back(uint64_t{9223372036854775809u});
  v.emplace_back(0.1f);
  v.emplace_back(-2.5e-300);
  v.emplace_back("h\xC3\xA9llo");
  v.emplace_back(kBlob, 3u);
  v.push_back(OnOff(1));
  return v;
}

// The stream's bytes in the hexadecimal the peer prints, and a stream of such bytes.
std::string Hex(const CMemFile& f) { return tqatest::Hex(f.data(), f.size()); }
CMemFile FromHex(const std::string& hex) { return tqatest::FileOf(tqatest::FromHex(hex)); }

// The loop goes by the count of a; should b have fewer entries, its getters return an empty name
// and 0 past the end, so the mismatch is reported without a bad access.
void ExpectSame(const CVariant& a, const CVariant& b, const std::string& what) {
  EXPECT_EQ(a.getType(), b.getType()) << what;
  EXPECT_EQ(a.ToString(), b.ToString()) << what;
  EXPECT_EQ(a.getEnumValue(), b.getEnumValue()) << what;
  EXPECT_EQ(a.GetEnumCount(), b.GetEnumCount()) << what;
  for (int i = 0; i < a.GetEnumCount(); ++i) {
    EXPECT_STREQ(a.GetEnumName(i), b.GetEnumName(i)) << what;
    EXPECT_EQ(a.GetEnumValue(i), b.GetEnumValue(i)) << what;
  }
}

TEST(VariantBinary, MatchesStructInBothByteOrders) {
  // The peer prints one line per variant, first the whole list in native order and then the whole
  // list swapped; the nested loops consume the lines in that sequence.
  std::istringstream lines(tqatest::Peer("variant_struct.py"));
  const std::vector<CVariant> values = OnePerType();
  for (bool swap : {false, true}) {
    for (const CVariant& v : values) {
      std::string expected;
      std::getline(lines, expected);
      CMemFile f;
      f.swapBytes = swap;
      EXPECT_TRUE(v.Save(&f));
      const std::string what = std::string(CVariant::TypeToString(v.getType())) + (swap ? " swapped" : "");
      EXPECT_EQ(Hex(f), expected) << what;

      CMemFile in = FromHex(expected);
      in.swapBytes = swap;
      CVariant back;
      EXPECT_TRUE(back.Load(&in)) << what;
      // Load must consume exactly what Save wrote, leaving no trailing bytes.
      EXPECT_EQ(in.GetRemaining(), 0) << what;
      ExpectSame(back, v, what);
      if (v.getType() == CVariant::Enum) {
        // Type 4, value 8 and count 4 make 16 bytes; each entry is a 4-byte name length, the name
        // and an 8-byte value: 15 for Off and 14 for On, together 45.
        EXPECT_EQ(f.size(), 45u);
      }

      // Every shorter prefix is refused, without reading past what is there.
      for (uint64_t n = 0; n < in.size(); ++n) {
        CMemFile part;
        part.WriteBytes(in.data(), static_cast<uint32_t>(n));
        // Writing leaves the position at the end, so without this the load would fail for lack of
        // bytes and not because of the cut.
        part.SeekToBegin();
        part.swapBytes = swap;
        CVariant cut;
        EXPECT_FALSE(cut.Load(&part)) << what << " " << n;
      }
    }
  }
}

TEST(VariantBinary, HostileLengthsAreBoundedByTheBytesLeft) {
  // A blob and a text claiming 4 GiB with three bytes behind them, an enumeration
  // claiming 2^32 - 1 entries with one behind it.
  for (const char* hex : {"0D000000FFFFFFFF0A0B0C", "0C000000FFFFFFFF414243",
                          "0E0000000100000000000000FFFFFFFF01000000410500000000000000"}) {
    CMemFile f = FromHex(hex);
    CVariant v;
    EXPECT_FALSE(v.Load(&f)) << hex;
    // What was present may be kept: at most the three bytes, their six hex digits as text, or the
    // single complete entry.
    EXPECT_LE(v.blob().size(), 3u);
    EXPECT_LE(v.ToString().size(), 6u);
    EXPECT_LE(v.GetEnumCount(), 1);
  }
  // Entries of an enumeration are appended to the table already present.
  CVariant v = OnOff(0);
  CMemFile f;
  OnOff(1).Save(&f);
  // Save left the position behind the last byte.
  f.SeekToBegin();
  EXPECT_TRUE(v.Load(&f));
  // Two entries from OnOff(0) and two from the stream. Load does not clear the table first.
  EXPECT_EQ(v.GetEnumCount(), 4);
  // A type beyond the list has no fields.
  CMemFile odd = FromHex("63000000");
  CVariant o;
  EXPECT_TRUE(o.Load(&odd));
  EXPECT_STREQ(CVariant::TypeToString(o.getType()), "Undefined");
}

TEST(VariantStore, RoundTripsEveryType) {
  for (const CVariant& v : OnePerType()) {
    CMemStore store;
    // Save and Load both work relative to the store's current node. Load follows without another
    // cd, so Save has to leave the store where it found it.
    store.cd("v");
    EXPECT_TRUE(v.Save(store));
    // Starts as a different type with a non-zero value, so anything Load fails to replace shows up
    // in the comparison.
    CVariant back(int32_t{77});
    EXPECT_TRUE(back.Load(store));
    ExpectSame(back, v, CVariant::TypeToString(v.getType()));
  }
  CMemStore store;
  OnOff(1).Save(store);
  EXPECT_EQ(store.GetString("Type", ""), "Enum");
  EXPECT_EQ(store.GetString("Value", ""), "On");
  EXPECT_EQ(store.GetString("EnumValues/Count", ""), "2");
  // Entries are numbered from zero with three digits, so [001] is the second one.
  EXPECT_EQ(store.GetString("EnumValues/[001]/Name", ""), "On");
  EXPECT_EQ(store.GetString("EnumValues/[001]/Value", ""), "1");
  CMemStore undefined;
  CVariant().Save(undefined);
  // The "?" default differs from both expected texts, so it would show if Save had written
  // nothing.
  EXPECT_EQ(undefined.GetString("Type", "?"), "Undefined");
  EXPECT_EQ(undefined.GetString("Value", "?"), "");
}

TEST(VariantStore, HostileCountCreatesNothing) {
  CMemStore store;
  // Lower case is accepted here although Save writes "Enum".
  store.SetString("Type", "enum");
  store.SetString("Value", "B");
  store.SetString("EnumValues/Count", "4294967295");
  store.SetString("EnumValues/[000]/Name", "A");
  store.SetString("EnumValues/[000]/Value", "5");
  store.SetString("EnumValues/[001]/Name", "B");  // no Value: the previous one's
  // Counted before loading, so that nodes created by probing for the claimed entries can be
  // detected.
  const size_t before = store.nodes.size();
  CVariant v;
  // Load reports failure because the count promises more than exists, yet the type and the two
  // entries it found are kept.
  EXPECT_FALSE(v.Load(store));
  EXPECT_EQ(v.getType(), CVariant::Enum);
  ASSERT_EQ(v.GetEnumCount(), 2);
  EXPECT_EQ(v.GetEnumValue(1), 5);
  // The stored value is the name B, which the table resolves to 5.
  EXPECT_EQ(v.getEnumValue(), 5);
  EXPECT_LE(store.nodes.size(), before + 1);  // only [001]/Value, made by its getter
}

TEST(VariantConversions, TableOfCases) {
  const CVariant def;
  EXPECT_EQ(def.ToString(), "");
  EXPECT_EQ(def.ToInt32(), 0);
  EXPECT_FALSE(def.ToBool());

  const CVariant m5(int32_t{-5});
  // Integer conversions keep the low bits: 65536 - 5 = 65531.
  EXPECT_EQ(m5.ToUInt16(), 65531);
  EXPECT_EQ(m5.ToUInt64(), UINT64_MAX - 4);
  EXPECT_EQ(m5.ToFlt64(), -5.0);
  EXPECT_EQ(m5.ToString(), "-5");

  const CVariant big(uint64_t{1} << 63);
  // The same 64 bits read as signed; the double below is exact because 2^63 is a power of two.
  EXPECT_EQ(big.ToInt64(), INT64_MIN);
  EXPECT_EQ(big.ToFlt64(), 9.223372036854776e18);
  EXPECT_EQ(big.ToString(), "9223372036854775808");

  // Fractions are cut toward zero for both signs.
  EXPECT_EQ(CVariant(3.9).ToInt32(), 3);
  EXPECT_EQ(CVariant(-3.9).ToInt32(), -3);
  EXPECT_EQ(CVariant(0.1).ToString(), "0.1");
  EXPECT_EQ(CVariant(1e20).ToString(), "1e+20");
  // Widening keeps the float's own value, which is not the double 0.1.
  EXPECT_EQ(CVariant(0.1f).ToFlt64(), static_cast<double>(0.1f));

  EXPECT_TRUE(CVariant("YES").ToBool());
  EXPECT_FALSE(CVariant("1").ToBool());
  // Converting a text variant honours the hex prefix, whereas FromString on an Int32 variant,
  // below, does not and yields 0.
  EXPECT_EQ(CVariant("0x10").ToInt32(), 16);
  CVariant i32(int32_t{9});
  EXPECT_EQ(i32.FromString("0x10").ToInt32(), 0);
  EXPECT_EQ(CVariant(std::string("2.5")).ToFlt32(), 2.5f);
}

TEST(VariantConversions, FloatingValuesOutOfRangeSaturate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CVariant n(nan);
  // NaN counts as true, although its integer conversions give 0.
  EXPECT_TRUE(n.ToBool());
  EXPECT_EQ(n.ToInt8(), 0);
  EXPECT_EQ(n.ToInt32(), 0);
  EXPECT_EQ(n.ToUInt32(), 0u);
  EXPECT_EQ(n.ToInt64(), 0);
  EXPECT_EQ(n.ToUInt64(), 0u);
  EXPECT_EQ(CVariant(std::numeric_limits<float>::quiet_NaN()).ToInt32(), 0);
  const CVariant hi(1e30);
  EXPECT_EQ(hi.ToInt32(), INT32_MAX);
  EXPECT_EQ(hi.ToInt64(), INT64_MAX);
  EXPECT_EQ(hi.ToUInt64(), UINT64_MAX);
  EXPECT_EQ(hi.ToUInt32(), 0xFFFFFFFFu);  // low bits of the saturated 64-bit value
  EXPECT_EQ(hi.ToUInt8(), 0xFF);
  const CVariant lo(-1e30f);
  EXPECT_EQ(lo.ToInt32(), INT32_MIN);
  EXPECT_EQ(lo.ToInt64(), INT64_MIN);
  EXPECT_EQ(lo.ToUInt64(), 0u);
  // The low 16 bits of the saturated minimum are zero, so narrowing yields 0 and not INT16_MIN.
  EXPECT_EQ(lo.ToInt16(), 0);
  // The narrower unsigned conversion takes the low bits of a signed -1; clamping at zero, as
  // ToUInt64 does for lo above, would give 0.
  EXPECT_EQ(CVariant(-1.0).ToUInt32(), 0xFFFFFFFFu);
  EXPECT_EQ(CVariant(std::numeric_limits<double>::infinity()).ToInt64(), INT64_MAX);
}

TEST(VariantText, BlobsEnumsAndSetValue) {
  CVariant b(kBlob, 2u);
  EXPECT_EQ(b.ToString(), "0AFF");
  b.FromString("0aff");
  EXPECT_EQ(b.ToString(), "0AFF");
  // The pair "0g" holds a bad digit and yields a zero byte, where reading ends.
  b.FromString("0g1");
  EXPECT_EQ(b.ToString(), "00");
  CVariant u;
  // FromString leaves the type Undefined but still stores hex bytes: AB is one byte, and the
  // unpaired C is dropped.
  u.FromString("ABC");
  EXPECT_EQ(u.getType(), CVariant::Undefined);
  EXPECT_EQ(u.ToString(), "AB");

  CVariant e = OnOff(1);
  EXPECT_EQ(e.ToString(), "On");
  e.FromString("Off");
  EXPECT_EQ(e.getEnumValue(), 0);
  // No entry is called "7", so the text is taken as a number. It need not be in the table, and a
  // value without a name has empty text.
  e.FromString("7");
  EXPECT_EQ(e.getEnumValue(), 7);
  EXPECT_EQ(e.ToString(), "");
  EXPECT_FALSE(e.IsEnumValueValid(7));
  EXPECT_TRUE(e.IsEnumNameValid("On"));
  EXPECT_FALSE(e.IsEnumNameValid("on"));
  EXPECT_STREQ(e.GetEnumName(5), "");
  EXPECT_EQ(e.GetEnumValue(5), 0);
  // Only a negative index throws; one past the end gives an empty name or 0, as above.
  EXPECT_THROW(e.GetEnumName(-1), std::out_of_range);
  // The initial element shows that GetEnumNames replaces the contents and does not append.
  std::vector<std::string> names{"x"};
  e.GetEnumNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Off", "On"}));

  // setValue keeps the target's type and table and converts the source: "On" is looked up in e and
  // gives 1, while the Int32 below cannot parse it and becomes 0.
  e.setValue(CVariant("On"));
  EXPECT_EQ(e.getEnumValue(), 1);
  CVariant i(int32_t{4});
  i.setValue(CVariant("On"));
  EXPECT_EQ(i.ToInt32(), 0);
  e.setEnumValue(0);
  EXPECT_EQ(e.GetEnumCount(), 2);
  // Plain assignment takes over the new type and drops the table, unlike setEnumValue just before.
  e = int32_t{3};
  EXPECT_EQ(e.GetEnumCount(), 0);
  EXPECT_EQ(e.getType(), CVariant::Int32);

  CVariant blob(kBlob, 3u);
  // A blob takes nothing from an integer and ends up empty, not unchanged.
  blob.setValue(CVariant(int32_t{1}));
  EXPECT_EQ(blob.blob().size(), 0u);

  CVariant s;
  s = "text";
  EXPECT_EQ(s.getType(), CVariant::String);
  EXPECT_EQ(CVariant::ParseType("uint16"), CVariant::UInt16);
  EXPECT_EQ(CVariant::ParseType(nullptr), CVariant::Undefined);
  EXPECT_EQ(CVariant::ParseType("nonsense"), CVariant::Undefined);
}

TEST(VariantAssignment, SelfAssignmentKeepsTheValue) {
  for (const CVariant& original : OnePerType()) {
    CVariant v = original;
    CVariant& alias = v;
    // Source and target are one object here, so releasing the old text, blob or table before
    // copying would lose the value.
    v = alias;
    ExpectSame(v, original, CVariant::TypeToString(original.getType()));
    v.setValue(alias);
    ExpectSame(v, original, CVariant::TypeToString(original.getType()));
  }
  CVariant copy;
  copy = OnOff(1);
  EXPECT_EQ(copy.ToString(), "On");
  CVariant blobCopy;
  // The temporary is gone when the text is read below, so the copy must not depend on its
  // lifetime.
  blobCopy = CVariant(kBlob, 3u);
  EXPECT_EQ(blobCopy.ToString(), "0AFF00");
}

}  // namespace
