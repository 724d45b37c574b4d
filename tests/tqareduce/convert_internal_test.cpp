// Temperature scales in place and the gather-and-cast kernels.
//
// The scale change is checked against numpy (tests/peers/tempscale_inplace.py): 10^5
// values of every element type through each of the twelve scale pairs, whole arrays and
// one value at a time, on each path (baseline and AVX2). The gather-and-cast table is walked entry by entry against the
// cast rules written apart in Python (tests/peers/gathercast_table.py), with guard bytes
// after every output; the index-to-point mappings against their defining examples.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "convert/elementtypes.h"
#include "convert/gathercast.h"
#include "convert/tempscale.h"
#include "kernelpaths.h"
#include "support.h"
#include "tqareduce/gathercast.h"

using tqa::EDataType;
using tqa::ETempType;
using tqa::SPoint;
using tqa::STypedData;
using namespace tqa::reduce;

namespace {

constexpr uint32_t kPeerCount = 100000;
// A scale pair packed into one number, source * 4 + target: 7 means 7 / 4 = 1 to 7 % 4 = 3. The
// numbers 0, 5, 10 and 15 would be equal pairs, where nothing is converted, so they are left out.
// The order has to match the order of the result blocks in the peer's file.
constexpr int kFormulas[] = {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14};

ETempType Scale(int32_t v) { return static_cast<ETempType>(v); }

// Takes the next n values off the byte stream and moves at past them, so the order of calls
// decides how the file is read. memcpy makes no alignment demand on the byte buffer. The length is
// not checked here: the caller has to know that n values remain.
template <class T>
std::vector<T> Elements(const std::vector<uint8_t>& bytes, size_t& at, size_t n) {
  std::vector<T> v(n);
  std::memcpy(v.data(), bytes.data() + at, n * sizeof(T));
  at += n * sizeof(T);
  return v;
}

// Index of the first element whose bits differ, or n.
template <class T>
size_t FirstDifference(const std::vector<T>& a, const std::vector<T>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    // Bytes are compared, not values: a NaN then equals the same NaN, and -0 differs from +0. b
    // must be at least as long as a.
    if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return i;
  }
  return a.size();
}

// Shows the stored bits, so that two NaNs or two nearly equal floats can be told apart in a
// message. The word starts at zero, which leaves no stray digits for narrow types.
template <class T>
std::string Hex(T v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof(T));
  std::ostringstream s;
  s << std::hex << bits;
  return s.str();
}

// Consumes one type's section of the peer's file: a block of source values, then one result block
// for each entry of kFormulas. The blocks are read through the shared offset, so a block left
// unread would shift everything behind it.
template <class T>
void CheckAgainstPeer(const std::vector<uint8_t>& bytes, size_t& at, int code) {
  const std::vector<T> src = Elements<T>(bytes, at, kPeerCount);
  for (const int f : kFormulas) {
    const std::vector<T> expected = Elements<T>(bytes, at, kPeerCount);
    const ETempType from = Scale(f / 4), to = Scale(f % 4);
    std::vector<T> whole = src;
    ConvertTemperatureInPlace<T>(whole.data(), kPeerCount, from, to);
    const size_t i = FirstDifference(whole, expected);
    // i equals the size when nothing differs. The message operands are evaluated only on failure,
    // so src[i] is not read past the end on success.
    EXPECT_EQ(i, whole.size()) << "type " << code << " formula " << f << " element " << i << ": source "
                               << Hex(src[i]) << " gives " << Hex(whole[i]) << ", numpy " << Hex(expected[i]);
    std::vector<T> single(kPeerCount);
    for (size_t k = 0; k < kPeerCount; ++k) single[k] = ConvertTemperatureValue<T>(src[k], from, to);
    const size_t j = FirstDifference(single, expected);
    EXPECT_EQ(j, single.size()) << "single values, type " << code << " formula " << f << " element " << j;
    // Unaligned memory (a host's packed record) takes the same path to the same bits.
    if constexpr (sizeof(T) > 1) {
      // Vector storage starts aligned, so the offset of one byte misaligns these wider types. The
      // 4096 elements are the beginning of the source block, and the beginning of expected is
      // their answer.
      std::vector<uint8_t> raw(1 + 4096 * sizeof(T));
      std::memcpy(raw.data() + 1, src.data(), 4096 * sizeof(T));
      ConvertTemperatureInPlace<T>(reinterpret_cast<T*>(raw.data() + 1), 4096, from, to);
      EXPECT_EQ(std::memcmp(raw.data() + 1, expected.data(), 4096 * sizeof(T)), 0) << "unaligned, type " << code;
    }
  }
}

// The comma fold runs left to right, so the types take their sections from the file in rising
// index order, as the shared offset requires.
template <size_t... I>
void CheckAllAgainstPeer(const std::vector<uint8_t>& bytes, std::index_sequence<I...>) {
  size_t at = 0;
  (CheckAgainstPeer<convert::ElementType<I>>(bytes, at, static_cast<int>(I)), ...);
  EXPECT_EQ(at, bytes.size());
}

// Scales that leave an array untouched, bit for bit.
template <class T>
void CheckUntouched(int code) {
  std::vector<T> values(64);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint64_t bits = 0x7FA5A5A5A5A5A5A5ull ^ (i * 0x9E3779B97F4A7C15ull);
    std::memcpy(&values[i], &bits, sizeof(T));
  }
  if constexpr (std::is_same_v<T, float>) {
    // Arithmetic on the signalling NaN would set its quiet bit, turning 0x7F800001 into
    // 0x7FC00001, and adding +0 would turn -0 into +0. Even a conversion that changes no value is
    // noticed this way.
    const uint32_t quietless = 0x7F800001u, negZero = 0x80000000u;  // signalling NaN, -0
    std::memcpy(&values[0], &quietless, 4);
    std::memcpy(&values[1], &negZero, 4);
  }
  const std::vector<T> before = values;
  const int32_t pairs[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 4}, {4, 0}, {2, 7}, {7, 1},
                              {-1, 0}, {3, -1}, {INT32_MIN, 2}, {1, INT32_MAX}};
  for (const auto& p : pairs) {
    ConvertTemperatureInPlace<T>(values.data(), static_cast<uint32_t>(values.size()), Scale(p[0]), Scale(p[1]));
    EXPECT_EQ(FirstDifference(values, before), values.size()) << "type " << code << " scales " << p[0] << ", " << p[1];
    // The hex text is compared because element 0 is a NaN for float, and a NaN is not equal to
    // itself.
    EXPECT_EQ(Hex(ConvertTemperatureValue<T>(before[0], Scale(p[0]), Scale(p[1]))), Hex(before[0]));
  }
  ConvertTemperatureInPlace<T>(nullptr, 0, ETempType::Celsius, ETempType::Kelvin);
}

template <size_t... I>
void CheckAllUntouched(std::index_sequence<I...>) {
  (CheckUntouched<convert::ElementType<I>>(static_cast<int>(I)), ...);
}

constexpr auto kAllTypes = std::make_index_sequence<convert::kNumElementTypes>{};

}  // namespace

// The peer's answers, computed once for every path.
const std::vector<uint8_t>& PeerBytes() {
  // A local static is initialised on the first call and then kept, so the script runs once
  // although the suite runs on two paths. The file is read into memory before dir leaves the
  // scope.
  static const std::vector<uint8_t> bytes = [] {
    tqatest::TempDir dir;
    const std::string path = dir.file("expected.bin");
    tqatest::Peer("tempscale_inplace.py", {path, std::to_string(kPeerCount)});
    return tqatest::ReadFile(path);
  }();
  return bytes;
}

class TemperatureScalePaths : public tqatest::KernelPathTest {};

TEST_P(TemperatureScalePaths, EveryTypeAndPairAgainstNumpy) {
  const std::vector<uint8_t>& bytes = PeerBytes();
  // 42 is the sum of the ten element widths (1+1+2+2+4+4+8+8+4+8) and 13 the source block plus
  // twelve results: 54,600,000 bytes. It has to be an ASSERT, as the reads that follow do not
  // check for the end.
  ASSERT_EQ(bytes.size(), size_t{42} * 13 * kPeerCount);
  CheckAllAgainstPeer(bytes, kAllTypes);
}

TEST_P(TemperatureScalePaths, EqualOrUnknownScalesLeaveTheBits) { CheckAllUntouched(kAllTypes); }

INSTANTIATE_TEST_SUITE_P(Paths, TemperatureScalePaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0}, tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

TEST(TemperatureScales, DefiningExamples) {
  const auto C = ETempType::Celsius, F = ETempType::Fahrenheit, K = ETempType::Kelvin, R = ETempType::Rankine;
  // Doubles are compared exactly, so the last digits pin the rounding of the intermediate steps: a
  // formula that is equal on paper but rounds differently fails.
  EXPECT_EQ(ConvertTemperatureValue(0.0, C, R), 491.66999999999996);
  EXPECT_EQ(ConvertTemperatureValue(491.67, R, C), 0.0);
  EXPECT_EQ(ConvertTemperatureValue(491.67, R, K), 273.15);
  EXPECT_EQ(ConvertTemperatureValue(300.0, K, F), 80.32999999999998);
  EXPECT_EQ(ConvertTemperatureValue(212.0, F, C), 100.0);
  EXPECT_EQ(ConvertTemperatureValue(32.0, F, C), 0.0);
  EXPECT_EQ(ConvertTemperatureValue(-273.15, C, K), 0.0);
  EXPECT_EQ(ConvertTemperatureValue<int32_t>(273, K, C), 0);
  // Integer results are cut toward zero, then wrapped to the width of the type. 300 K is 26.85 and
  // gives 26; 0 K is -273.15, cut to -273, and 65536 - 273 = 65263. Below, 100 C is 212 F, and 212
  // - 256 = -44 in int8.
  EXPECT_EQ(ConvertTemperatureValue<uint16_t>(300, K, C), 26);
  EXPECT_EQ(ConvertTemperatureValue<uint16_t>(0, K, C), 65263);
  EXPECT_EQ(ConvertTemperatureValue<uint32_t>(0, K, C), 4294967023u);
  EXPECT_EQ(ConvertTemperatureValue<int8_t>(100, C, F), -44);
  EXPECT_EQ(ConvertTemperatureValue<uint8_t>(200, C, F), 136);
  // As a float, 293.15 is about 293.149994, so the way back does not reach 20 again.
  EXPECT_EQ(ConvertTemperatureValue(ConvertTemperatureValue(20.0f, C, K), K, C), 19.999994f);
  // UInt64 above 2^63 keeps its value; below zero it keeps the two's complement bits.
  EXPECT_EQ(ConvertTemperatureValue<uint64_t>(uint64_t{1} << 63, R, K), uint64_t{5124095576030431232});
  EXPECT_EQ(ConvertTemperatureValue<uint64_t>(0, K, C), static_cast<uint64_t>(-273));
}

// ---- Gather and cast ----

namespace {

struct PeerPair {
  std::vector<uint8_t> src;
  std::vector<uint8_t> cast;
};

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// Indexed by type code 0 to 9 without a range check, so callers must pass the code of an element
// type.
size_t WidthOf(size_t code) {
  static constexpr size_t kWidths[] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
  return kWidths[code];
}

}  // namespace

TEST(GatherCast, EveryTableEntryAgainstTheCastRules) {
  std::vector<PeerPair> pairs(100);
  std::istringstream lines(tqatest::Peer("gathercast_table.py"));
  size_t lineCount = 0;
  for (std::string line; std::getline(lines, line); ++lineCount) {
    std::istringstream words(line);
    size_t s = 0, d = 0;
    std::string src, cast;
    words >> s >> d >> src >> cast;
    ASSERT_LT(s * 10 + d, pairs.size());
    pairs[s * 10 + d] = {FromHex(src), FromHex(cast)};
  }
  ASSERT_EQ(lineCount, 100u);

  constexpr uint8_t kGuard = 0xCD;
  constexpr size_t kGuardBytes = 16;
  for (size_t e = 0; e < convert::kGatherEntries; ++e) {
    const bool withStatus = e >= convert::kGatherWithStatus;
    // The last two digits of an entry hold source and destination: entry 37 reads type 3 and
    // writes type 7, and so does 137.
    const size_t s = (e % 100) / 10, d = e % 10;
    const PeerPair& pair = pairs[s * 10 + d];
    const size_t n = pair.src.size() / WidthOf(s);
    ASSERT_EQ(pair.cast.size(), n * WidthOf(d)) << "entry " << e;
    // Every element once in reverse order, then every third again: order and repeats.
    std::vector<uint32_t> indices;
    // The test comes before the decrement, so the unsigned counter ends after 0. With n = 7 the
    // list is 6 down to 0, then 0, 3, 6: ten entries.
    for (size_t i = n; i-- > 0;) indices.push_back(static_cast<uint32_t>(i));
    for (size_t i = 0; i < n; i += 3) indices.push_back(static_cast<uint32_t>(i));
    std::vector<uint8_t> srcStatus(n);
    for (size_t i = 0; i < n; ++i) srcStatus[i] = static_cast<uint8_t>(i * 7 + 1);

    const size_t count = indices.size(), w = WidthOf(d);
    // The guard bytes lie directly behind the output in the same allocation, so a short overrun
    // lands in memory that the test owns and can inspect.
    std::vector<uint8_t> dst(count * w + kGuardBytes, kGuard), status(count + kGuardBytes, kGuard);
    convert::kGatherCast[e](pair.src.data(), srcStatus.data(), dst.data(), status.data(), indices.data(),
                            static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
      const size_t at = indices[i];
      EXPECT_EQ(std::memcmp(dst.data() + i * w, pair.cast.data() + at * w, w), 0)
          << "entry " << e << " (source " << s << ", destination " << d << "), source element " << at;
      EXPECT_EQ(status[i], withStatus ? srcStatus[at] : 0) << "entry " << e << " status " << i;
    }
    for (size_t g = 0; g < kGuardBytes; ++g) {
      EXPECT_EQ(dst[count * w + g], kGuard) << "entry " << e << " wrote past its output";
      EXPECT_EQ(status[count + g], kGuard) << "entry " << e << " wrote past its status bytes";
    }
    if (!withStatus) {
      // Without status bytes only the values are written.
      std::vector<uint8_t> again(count * w + kGuardBytes, kGuard);
      convert::kGatherCast[e](pair.src.data(), nullptr, again.data(), nullptr, indices.data(),
                              static_cast<uint32_t>(count));
      EXPECT_EQ(std::memcmp(again.data(), dst.data(), again.size()), 0) << "entry " << e;
    }
  }
}

TEST(GatherCast, GetImageDataChoosesTheFamilyAndRefusesOtherTypes) {
  const uint16_t src[] = {10, 20, 30};
  const uint8_t srcStatus[] = {1, 0, 4};
  const uint32_t indices[] = {2, 0, 2};
  int32_t dst[4] = {-7, -7, -7, -7};
  uint8_t status[4] = {9, 9, 9, 9};

  ASSERT_TRUE(GetImageData(STypedData(const_cast<uint16_t*>(src), EDataType::UInt16), nullptr,
                           STypedData(dst, EDataType::Int32), status, indices, 3));
  EXPECT_EQ((std::vector<int32_t>(dst, dst + 4)), (std::vector<int32_t>{30, 10, 30, -7}));
  EXPECT_EQ((std::vector<uint8_t>(status, status + 4)), (std::vector<uint8_t>{0, 0, 0, 9}));

  ASSERT_TRUE(GetImageData(STypedData(const_cast<uint16_t*>(src), EDataType::UInt16), srcStatus,
                           STypedData(dst, EDataType::Int32), status, indices, 3));
  EXPECT_EQ((std::vector<uint8_t>(status, status + 4)), (std::vector<uint8_t>{4, 1, 4, 9}));

  // A source status plane without a destination plane is ignored.
  int32_t values[3] = {};
  EXPECT_TRUE(GetImageData(STypedData(const_cast<uint16_t*>(src), EDataType::UInt16), srcStatus,
                           STypedData(values, EDataType::Int32), nullptr, indices, 3));
  EXPECT_EQ((std::vector<int32_t>(values, values + 3)), (std::vector<int32_t>{30, 10, 30}));

  // A count of 0 touches nothing.
  EXPECT_TRUE(GetImageData(STypedData(nullptr, EDataType::UInt64), nullptr, STypedData(nullptr, EDataType::Flt64),
                           nullptr, nullptr, 0));

  // Colour types, None and codes outside the enumeration (negative ones too) write nothing.
  for (const int32_t bad : {10, 11, 12, 13, 14, 15, -1, INT32_MIN}) {
    int32_t untouched[3] = {-7, -7, -7};
    uint8_t st[3] = {9, 9, 9};
    EXPECT_FALSE(GetImageData(STypedData(const_cast<uint16_t*>(src), static_cast<EDataType>(bad)), srcStatus,
                              STypedData(untouched, EDataType::Int32), st, indices, 3)) << bad;
    EXPECT_FALSE(GetImageData(STypedData(const_cast<uint16_t*>(src), EDataType::UInt16), srcStatus,
                              STypedData(untouched, static_cast<EDataType>(bad)), st, indices, 3)) << bad;
    EXPECT_EQ(untouched[0], -7);
    EXPECT_EQ(st[0], 9);
  }
}

TEST(IndiciesToPoints, EachFormMapsAndOnlyResizesWhereItCannot) {
  using Points = std::vector<SPoint>;
  Points points;
  // With width 320, index 641 is 2 * 320 + 1: column 1, row 2. Index 320 * 240 gives row 240, one
  // past the last, so the height does not limit the result.
  IndiciesToPoints(uint16_t{320}, uint16_t{240}, {641, 320 * 240, 0xFFFFFFFFu}, points);
  EXPECT_EQ(points, (Points{{1, 2}, {0, 240}, {static_cast<int32_t>(0xFFFFFFFFu % 320), static_cast<int32_t>(0xFFFFFFFFu / 320)}}));

  // Columns 20 to 29 make a width of 10. Index 25 is column 20 + 5, row 10 + 2; index 300 gives
  // row 10 + 30 = 40, beyond the area's last row.
  IndiciesToPoints(SArea{10, 20, 30, 29}, {25, 300}, points);
  EXPECT_EQ(points, (Points{{25, 12}, {20, 40}}));

  const std::vector<SScanLine> lines = {{5, 3, 4}, {7, 9, 8}, {6, 0, 2}};  // the middle line covers nothing
  points.clear();
  // The first line holds indices 0 and 1, the last one 2 to 4. Index 5 lies past the five covered
  // points and leaves the zero point that the resize put there.
  IndiciesToPoints(lines, {0, 1, 2, 4, 5}, points);
  EXPECT_EQ(points, (Points{{3, 5}, {4, 5}, {0, 6}, {2, 6}, {0, 0}}));

  // Points already there stay where an index locates nothing; the vector takes the
  // length of the list.
  const Points before = {{7, 7}, {8, 8}, {9, 9}};
  points = before;
  IndiciesToPoints(lines, {1, 99}, points);
  EXPECT_EQ(points, (Points{{4, 5}, {8, 8}}));

  // No divisor: width 0, an area whose columns run backwards or span all 65536.
  for (const SArea area : {SArea{0, 5, 9, 4}, SArea{0, 5, 9, 2}, SArea{3, 0, 9, 65535}}) {
    points = before;
    // Four indices meet three points: the old points stay and the resize adds a zero point. The
    // first area has the width 4 - 5 + 1 = 0.
    IndiciesToPoints(area, {0, 1, 2, 3}, points);
    EXPECT_EQ(points, (Points{{7, 7}, {8, 8}, {9, 9}, {0, 0}})) << area.col0 << ".." << area.col1;
  }
  points = before;
  IndiciesToPoints(uint16_t{0}, uint16_t{10}, {5, 6}, points);
  EXPECT_EQ(points, (Points{{7, 7}, {8, 8}}));
}
