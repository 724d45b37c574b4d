// ConvertArray over every pair of element types against numpy's casts, and the fixed
// results for NaN, infinities and values beyond the truncation intermediates.
// The internal test runs each vector path against one element at a time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "support.h"
#include "tqa/convertarray.h"

using tqa::EDataType;

namespace {

// ConvertArray's element types in numpy's names, in EDataType order (UInt64 left out).
const EDataType kTypes[] = {EDataType::Int8,  EDataType::UInt8,  EDataType::Int16,
                            EDataType::UInt16, EDataType::Int32, EDataType::UInt32,
                            EDataType::Int64, EDataType::Flt32,  EDataType::Flt64};
// Indexed in step with kTypes, so entry i is the byte width of kTypes[i]. The indices 0 to 8 also
// stand for types in the peer's table and in the loops below, so a change of order here breaks all
// three.
const int kWidths[] = {1, 1, 2, 2, 4, 4, 8, 4, 8};

using tqatest::FromHex;
using tqatest::Hex;

// Converts bytes of type s into type d through buffers at odd offsets (pixel memory is
// not always aligned), the run repeated so that the vector loops and their tails run.
std::string Convert(int s, int d, const std::vector<uint8_t>& src, size_t repeat) {
  // The element count comes from the source width alone: 6 bytes of Int16 (s = 2) give n = 3, and
  // with five repeats 15 elements are converted, which as Flt64 need 3 + 120 bytes of output.
  const size_t n = src.size() / static_cast<size_t>(kWidths[s]);
  std::vector<uint8_t> in(1 + src.size() * repeat);
  for (size_t r = 0; r < repeat; ++r) std::memcpy(in.data() + 1 + r * src.size(), src.data(), src.size());
  // The three leading bytes shift the output to an odd offset and also serve as a guard: they must
  // still hold 0xCD after the call.
  std::vector<uint8_t> out(3 + n * repeat * static_cast<size_t>(kWidths[d]), 0xCD);
  // The last argument counts elements, not bytes.
  tqa::ConvertArray({out.data() + 3, kTypes[d]}, {in.data() + 1, kTypes[s]}, static_cast<uint32_t>(n * repeat));
  EXPECT_EQ(Hex(out.data(), 3), "cdcdcd");
  const size_t one = n * static_cast<size_t>(kWidths[d]);
  const std::string first = Hex(out.data() + 3, one);
  // Every repeat must give the bytes of the first, whether a vector loop or its tail handled it.
  // Only the first is returned for comparison with the peer.
  for (size_t r = 1; r < repeat; ++r) EXPECT_EQ(Hex(out.data() + 3 + r * one, one), first) << "repeat " << r;
  return first;
}

// D is named by the caller and S is deduced from the argument, so the literal's C++ type has to
// agree with st: 2.9f goes with Flt32, 2.9 with Flt64. Nothing checks this, and a mismatch would
// read the wrong bits.
template <class D, class S>
D ConvertOne(S v, EDataType dt, EDataType st) {
  D out{};
  tqa::ConvertArray({&out, dt}, {&v, st}, 1);
  return out;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Each row of the peer's output holds the source index, the destination index, the source bytes
// and the expected bytes in hex.
TEST(ConvertArray, EveryPairMatchesNumpy) {
  std::istringstream table(tqatest::Peer("convertarray_table.py"));
  int pairs = 0;
  int s = 0, d = 0;
  std::string srcHex, expHex;
  while (table >> s >> d >> srcHex >> expHex) {
    // The indices are used on kTypes and kWidths unchecked from here on, so a bad row has to end
    // the test.
    ASSERT_TRUE(s >= 0 && s < 9 && d >= 0 && d < 9);
    const auto src = FromHex(srcHex);
    ASSERT_FALSE(src.empty());
    EXPECT_EQ(Convert(s, d, src, 5), expHex) << "source " << s << " destination " << d;
    ++pairs;
  }
  // 9 sources times 9 destinations. The loop stops quietly at the first row it cannot parse, so
  // without this count a peer that printed nothing would pass.
  EXPECT_EQ(pairs, 81);
}

// NaN, infinities and truncations that do not fit the intermediate give its most
// negative value, of which 8-, 16-bit and UInt32 elements keep the low bits, 0.
TEST(ConvertArray, IndefiniteResultsForEveryFloatToIntegerPair) {
  // None of these fits a signed 64-bit integer; 9223372036854775808 is 2^63, the first value past
  // its top. 1e300 becomes infinity when narrowed to float.
  const double doubles[] = {kNaN, -kNaN, kInf, -kInf, 1e19, -1e19, 1e30, 9223372036854775808.0, 1e300};
  // Beyond 32 bits but well inside 64. -2147483904 is -2^31 - 256, the first float below the Int32
  // range, so it keeps its value in the Flt32 pass too.
  const double beyond32[] = {2147483648.0, -2147483904.0, 3e9, -3e9, 5e9};
  for (int fs = 7; fs <= 8; ++fs) {
    for (int d = 0; d <= 6; ++d) {
      // UInt32 and Int64 truncate through 64 bits, where the beyond32 values are ordinary numbers
      // with ordinary results, so those are added for the narrower intermediate only.
      const bool via64 = d >= 5;
      std::vector<double> values(std::begin(doubles), std::end(doubles));
      if (!via64) values.insert(values.end(), std::begin(beyond32), std::end(beyond32));
      for (double v : values) {
        uint8_t src[8];
        if (fs == 7) {
          const float f = static_cast<float>(v);  // finite values here are in float range or infinite
          std::memcpy(src, &f, 4);
        } else {
          std::memcpy(src, &v, 8);
        }
        uint8_t out[8];
        tqa::ConvertArray({out, kTypes[d]}, {src, kTypes[fs]}, 1);
        // The low 8 or 16 bits of 0x80000000 are zero, and so are the low 32 bits of
        // 0x8000000000000000. Only Int32 and Int64 keep the top bit that makes the value negative.
        const int64_t expect = d == 4 ? INT32_MIN : d == 6 ? INT64_MIN : 0;
        int64_t stored = 0;
        // Widens the stored element to 64 bits, by sign for the signed types and with zeros for
        // the others, so that one comparison serves all destinations. Only the element's own bytes
        // of out are read, as the rest are not initialised.
        switch (kWidths[d]) {
          case 1: stored = d == 0 ? static_cast<int8_t>(out[0]) : out[0]; break;
          case 2: { uint16_t u; std::memcpy(&u, out, 2); stored = d == 2 ? static_cast<int16_t>(u) : u; break; }
          case 4: { uint32_t u; std::memcpy(&u, out, 4); stored = d == 4 ? static_cast<int32_t>(u) : int64_t{u}; break; }
          default: std::memcpy(&stored, out, 8); break;
        }
        EXPECT_EQ(stored, expect) << "value " << v << " source " << fs << " destination " << d;
      }
    }
  }
}

TEST(ConvertArray, DocumentedExamples) {
  EXPECT_EQ((ConvertOne<int16_t>(2.9f, EDataType::Int16, EDataType::Flt32)), 2);
  EXPECT_EQ((ConvertOne<int16_t>(-2.9f, EDataType::Int16, EDataType::Flt32)), -2);
  // 40000 fits the 32-bit intermediate, and its low 16 bits read as signed give 40000 - 65536 =
  // -25536. 3e9 on the next line does not fit, hence 0.
  EXPECT_EQ((ConvertOne<int16_t>(40000.0f, EDataType::Int16, EDataType::Flt32)), -25536);
  EXPECT_EQ((ConvertOne<int16_t>(3e9f, EDataType::Int16, EDataType::Flt32)), 0);
  EXPECT_EQ((ConvertOne<uint32_t>(-1.0, EDataType::UInt32, EDataType::Flt64)), 4294967295u);
  EXPECT_EQ((ConvertOne<uint32_t>(1e19, EDataType::UInt32, EDataType::Flt64)), 0u);
  EXPECT_EQ((ConvertOne<int64_t>(1e19, EDataType::Int64, EDataType::Flt64)), INT64_MIN);
  // 5e9 fits 64 bits, and its low 32 bits are 5000000000 - 4294967296 = 705032704. As Int32 the
  // same value overflows the intermediate.
  EXPECT_EQ((ConvertOne<uint32_t>(5e9, EDataType::UInt32, EDataType::Flt64)), 705032704u);
  EXPECT_EQ((ConvertOne<int32_t>(5e9, EDataType::Int32, EDataType::Flt64)), INT32_MIN);
  EXPECT_EQ((ConvertOne<uint8_t>(-1.5, EDataType::UInt8, EDataType::Flt64)), 255);
  EXPECT_EQ((ConvertOne<uint16_t>(-1.5f, EDataType::UInt16, EDataType::Flt32)), 65535);
  // 2^53 + 1 lies halfway between two doubles and goes to the even one, 2^53. The Int32 case
  // 16777217 = 2^24 + 1 does the same in float.
  EXPECT_EQ((ConvertOne<double>(int64_t{9007199254740993}, EDataType::Flt64, EDataType::Int64)), 9007199254740992.0);
  EXPECT_EQ((ConvertOne<float>(4294967295u, EDataType::Flt32, EDataType::UInt32)), 4294967296.0f);
  EXPECT_EQ((ConvertOne<double>(4294967295u, EDataType::Flt64, EDataType::UInt32)), 4294967295.0);
  EXPECT_EQ((ConvertOne<float>(16777217, EDataType::Flt32, EDataType::Int32)), 16777216.0f);
  EXPECT_TRUE(std::isinf(ConvertOne<float>(1e39, EDataType::Flt32, EDataType::Flt64)));
  EXPECT_EQ((ConvertOne<uint8_t>(int16_t{300}, EDataType::UInt8, EDataType::Int16)), 44);
  EXPECT_EQ((ConvertOne<int8_t>(uint16_t{65535}, EDataType::Int8, EDataType::UInt16)), -1);
  EXPECT_EQ((ConvertOne<uint32_t>(int8_t{-1}, EDataType::UInt32, EDataType::Int8)), 4294967295u);
}

TEST(ConvertArray, SameTypeCopiesBitsAndOtherTypesAreLeftAlone) {
  // The first is a signalling NaN, which float arithmetic would turn into a quiet one; the others
  // are a quiet NaN with a payload and negative zero. A comparison of values could not tell these
  // apart, so the bytes are compared.
  const uint32_t fnan[] = {0x7FA00001u, 0xFFC12345u, 0x80000000u};
  uint32_t fout[3] = {};
  tqa::ConvertArray({fout, EDataType::Flt32}, {const_cast<uint32_t*>(fnan), EDataType::Flt32}, 3);
  EXPECT_EQ(std::memcmp(fout, fnan, sizeof fnan), 0);
  const uint64_t dnan = 0x7FF0000000000001ull;
  uint64_t dout = 0;
  tqa::ConvertArray({&dout, EDataType::Flt64}, {const_cast<uint64_t*>(&dnan), EDataType::Flt64}, 1);
  EXPECT_EQ(dout, dnan);

  uint8_t src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t dst[16];
  const EDataType others[] = {EDataType::UInt64, EDataType::RGB24, EDataType::RGBA64, EDataType::None,
                              static_cast<EDataType>(99), static_cast<EDataType>(-1)};
  for (EDataType t : others) {
    std::memset(dst, 0xEE, sizeof dst);
    // Each type is tried once as destination and once as source, since either one alone must stop
    // the conversion before it writes.
    tqa::ConvertArray({dst, t}, {src, EDataType::UInt8}, 4);
    tqa::ConvertArray({dst, EDataType::UInt8}, {src, t}, 4);
    for (uint8_t b : dst) EXPECT_EQ(b, 0xEE) << static_cast<int>(t);
  }
  std::memset(dst, 0xEE, sizeof dst);
  // Both types are valid here, so only the zero count keeps dst untouched.
  tqa::ConvertArray({dst, EDataType::Int16}, {src, EDataType::UInt8}, 0);
  for (uint8_t b : dst) EXPECT_EQ(b, 0xEE);
}

TEST(ConvertArray, InPlaceWhenTheDestinationIsNotWider) {
  std::vector<int32_t> ints(1000);
  // The subtraction wraps in size_t for small i and the cast brings the negative value back: i = 0
  // gives -3000000, i = 999 gives 13760223. All stay below 2^24 in magnitude, so each float is
  // exact.
  for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<int32_t>(i * 16777 - 3000000);
  // The conversion overwrites its own source, so the expected values need a copy.
  const std::vector<int32_t> orig = ints;
  tqa::ConvertArray({ints.data(), EDataType::Flt32}, {ints.data(), EDataType::Int32}, 1000);
  for (size_t i = 0; i < ints.size(); ++i) {
    float f;
    std::memcpy(&f, &ints[i], 4);
    EXPECT_EQ(f, static_cast<float>(orig[i])) << i;
  }
  std::vector<uint16_t> words(777);
  // i * 257 is i * 256 + i, so the low byte is i modulo 256: i = 300 gives 0x2D2C, stored as 0x2C
  // = 44. The odd count of 777 leaves a tail behind any vector width.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 257);
  tqa::ConvertArray({words.data(), EDataType::UInt8}, {words.data(), EDataType::UInt16}, 777);
  const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(bytes[i], static_cast<uint8_t>(i * 257)) << i;
}
