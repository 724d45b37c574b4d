// Counts to radiance over typed data: the whole-frame and listed forms for every pair of
// element types, orders -3 to 7 and counts around the groups of four, against the scalar
// ToRadiance narrowed once, inside canaries; the worked cases and type extremes as one
// table; the type check and that each pair reaches its own kernel; the pow orders bit for
// bit against the Python model (tests/peers/radiometric.py); in place against separate
// buffers; and the table builder over all 65,536 counts in its four modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "peer_checks.h"
#include "radiance_cases.h"
#include "tqa/numcast.h"
#include "tqareduce/radiance.h"

using tqa::EDataType;
using tqa::STypedData;
using tqa::reduce::CountsToRadiance;
using tqa::reduce::ToRadiance;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using radiancecases::Bytes;
using radiancecases::Code;
using radiancecases::ForEachPair;
using radiancecases::kCanary;
using radiancecases::SourceValues;

// Tests written with TEST_P on this fixture run once for each value that Paths() returns, while
// the plain TEST cases below run once. A check that can differ between kernel paths therefore
// belongs on this fixture.
class RadiancePaths : public tqatest::KernelPathTest {};
INSTANTIATE_TEST_SUITE_P(Paths, RadiancePaths, testing::ValuesIn(radiancecases::Paths()), tqatest::KernelPathName);

}  // namespace

// Every form x pair x order x count against the scalar per element, inside canaries.
TEST_P(RadiancePaths, EveryPairFormOrderAndCount) {
  // The seed is fixed so that a failure repeats. The generator is shared by reference across the
  // pairs, so each pair draws different numbers, and adding a draw changes the data of what
  // follows.
  std::mt19937_64 rng(85);
  const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17};
  // The frame must hold at least the largest count, 17, because the whole-frame forms read src[0]
  // to src[count - 1] and the same background elements.
  constexpr size_t kFrame = 24;
  ForEachPair([&]<class Src, class Dst>() {
    const std::vector<Src> src = SourceValues<Src>(rng, kFrame);
    // Eight coefficients cover the highest order in the loop, since order 7 reads indices 0 to 7.
    std::vector<double> coeffs(8), pixelBg(kFrame);
    for (auto& c : coeffs) c = std::uniform_real_distribution<double>(-2, 2)(rng);
    for (auto& b : pixelBg) b = std::uniform_real_distribution<double>(-50, 50)(rng);
    const double oneBg = 12.5, scale = 0.75;
    // As many indices as the largest count. They are drawn with a modulo, so they stay inside the
    // frame but may repeat and come in no order.
    std::vector<uint32_t> indices(17);
    for (auto& k : indices) k = static_cast<uint32_t>(rng() % kFrame);
    for (int order = -3; order <= 7; ++order) {
      for (uint32_t count : counts) {
        // form, listed, background kind (0 array, 1 value, 2 null array)
        for (int variant = 0; variant < 6; ++variant) {
          const bool listed = variant >= 3;
          const int bgKind = variant % 3;
          // Three extra elements follow the result, so a kernel that stores a full group of four
          // for a smaller remainder overwrites canary bytes and fails the comparison below. They
          // also keep the buffer non-empty at count 0.
          std::vector<unsigned char> dst((count + 3) * sizeof(Dst), kCanary);
          const STypedData d{dst.data(), Code<Dst>()};
          const STypedData s{const_cast<Src*>(src.data()), Code<Src>()};
          bool ok = false;
          if (!listed) {
            // The type of the background argument picks the overload: a double means one value for
            // all pixels, a pointer means one per pixel. The null array must take the pointer
            // overload, hence the nested conditional.
            ok = bgKind == 1 ? ToRadiance(d, s, count, coeffs.data(), order, oneBg, scale)
                             : ToRadiance(d, s, count, coeffs.data(), order, bgKind == 0 ? pixelBg.data() : nullptr,
                                          scale);
          } else {
            ok = bgKind == 1 ? ToRadiance(d, s, indices.data(), count, coeffs.data(), order, oneBg, scale)
                             : ToRadiance(d, s, indices.data(), count, coeffs.data(), order,
                                          bgKind == 0 ? pixelBg.data() : nullptr, scale);
          }
          // An ASSERT inside this lambda only returns from the lambda, so a failure skips the
          // remaining orders of this pair and does not itself end the test.
          ASSERT_TRUE(ok);
          std::vector<unsigned char> want((count + 3) * sizeof(Dst), kCanary);
          // For order -3 the loop body never runs, so the whole buffer is expected to keep its
          // canaries although the call returns true.
          for (uint32_t i = 0; i < count && order >= -2; ++i) {
            // The listed forms compact their output: result i goes to position i, while source and
            // background are both taken at pixel indices[i].
            const size_t p = listed ? indices[i] : i;
            const double b = bgKind == 1 ? oneBg : bgKind == 0 ? pixelBg[p] : 0.0;
            // The scalar works in double and is narrowed to Dst once at the end. A kernel that
            // computed in float along the way would differ in the last bits, and the comparison is
            // by bytes.
            const Dst v = tqa::num::convert<Dst>(
                ToRadiance(tqa::num::convert<double>(src[p]), coeffs.data(), order, b, scale));
            std::memcpy(want.data() + i * sizeof(Dst), &v, sizeof v);
          }
          ASSERT_EQ(dst, want) << "source " << static_cast<int>(Code<Src>()) << ", destination "
                               << static_cast<int>(Code<Dst>()) << ", order " << order << ", count " << count
                               << ", variant " << variant;
        }
      }
    }
  });
}

// The worked values: one row per call, the first destination element read back as double.
TEST(RadianceKernels, WorkedCases) {
  // With x = 5, b = 1 and scale 3, these coefficients separate the orders: order 1 gives (10 +
  // 2*5)*3 = 60 and ignores the background, order -1 gives 10 + 2*(5 - 1)*3 = 34, order -2 gives
  // (10 + 2*(5 - 1))*3 = 54, and order 0 gives 5*3 = 15 without coefficients.
  const double k102[] = {10, 2}, square[] = {0, 0, 1};
  // Only element 3 of bg3 is 1. Order -1 at pixel 3 then gives 34, whereas taking the background
  // at list position 0 would use 100 and give 10 + 2*(5 - 100)*3 = -560.
  const double bg1[] = {1}, bg3[] = {100, 0, 0, 1};
  const uint16_t five16[] = {5};
  // 65535 squared is 4294836225, too large for a signed 32-bit product, so the source must be
  // widened to double before it is multiplied. The next two sources do the same for Int32 and
  // UInt32.
  const uint16_t big16[] = {65535};
  const int32_t neg32[] = {-46341};
  const uint32_t big32[] = {4294967295u};
  // 4097 squared is 16785409, an odd number above 2^24 that a float cannot hold. The row passes
  // only if a float source is squared in double.
  const float f4097[] = {4097};
  const int8_t m1[] = {-1};
  const uint8_t u255[] = {255};
  // 2^53 + 1 lies halfway between two doubles, and rounding to nearest even gives 2^53.
  const int64_t two53p1[] = {(int64_t{1} << 53) + 1};
  const double d1e39[] = {1e39};
  const uint16_t frame[] = {7, 0, 0, 5};
  const uint32_t at3[] = {3};
  // Builds the typed view from an array, taking the type code from the element type. The
  // const_cast is needed because STypedData holds a non-const pointer; the views made here serve
  // only as sources.
  auto S = [](const auto* p) {
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
    return STypedData{const_cast<T*>(p), Code<T>()};
  };
  struct Row {
    const char* what;
    STypedData src;
    EDataType dst;
    // 0 is the whole frame with a background array, 1 the whole frame with one background, 12 and
    // 13 the listed counterparts. The form also decides whether bgArray or bg is read; the other
    // field is ignored.
    int form;  // 0, 1, 12, 13
    const double* coeffs;
    int order;
    const double* bgArray;
    double bg;
    double scale;
    double want;
  };
  const Row rows[] = {
      {"order 1, array", S(five16), EDataType::Flt32, 0, k102, 1, bg1, 0, 3, 60},
      {"order -1, array", S(five16), EDataType::Flt32, 0, k102, -1, bg1, 0, 3, 34},
      {"order -2, array", S(five16), EDataType::Flt32, 0, k102, -2, bg1, 0, 3, 54},
      {"order 0, array", S(five16), EDataType::Flt32, 0, k102, 0, bg1, 0, 3, 15},
      {"order 1, value", S(five16), EDataType::Flt64, 1, k102, 1, nullptr, 1, 3, 60},
      {"order -1, value", S(five16), EDataType::Flt64, 1, k102, -1, nullptr, 1, 3, 34},
      {"order -2, value", S(five16), EDataType::Flt64, 1, k102, -2, nullptr, 1, 3, 54},
      {"order 0, null coefficients", S(five16), EDataType::Flt64, 1, nullptr, 0, nullptr, 1, 3, 15},
      {"order -1, null array", S(five16), EDataType::Flt32, 0, k102, -1, nullptr, 0, 3, 40},
      {"order -2, null array", S(five16), EDataType::Flt32, 0, k102, -2, nullptr, 0, 3, 60},
      {"65535 squared", S(big16), EDataType::Flt64, 0, square, 2, nullptr, 0, 1, 4294836225.0},
      {"-46341 squared", S(neg32), EDataType::Flt64, 1, square, 2, nullptr, 0, 1, 2147488281.0},
      {"4294967295 squared", S(big32), EDataType::Flt64, 1, square, 2, nullptr, 0, 1, 1.8446744065119617e19},
      {"4097 squared from float", S(f4097), EDataType::Flt64, 0, square, 2, nullptr, 0, 1, 16785409.0},
      {"UInt32 max, order 0", S(big32), EDataType::Flt64, 0, nullptr, 0, nullptr, 0, 1, 4294967295.0},
      {"Int8 -1", S(m1), EDataType::Flt32, 0, nullptr, 0, nullptr, 0, 1, -1},
      {"UInt8 255", S(u255), EDataType::Flt32, 1, nullptr, 0, nullptr, 0, 1, 255},
      {"2^53 + 1 to nearest", S(two53p1), EDataType::Flt64, 0, nullptr, 0, nullptr, 0, 1, 9007199254740992.0},
      {"1e39 into float", S(d1e39), EDataType::Flt32, 1, nullptr, 0, nullptr, 0, 1,
       std::numeric_limits<double>::infinity()},
      {"1e39 into double", S(d1e39), EDataType::Flt64, 1, nullptr, 0, nullptr, 0, 1, 1e39},
      {"listed, background at the pixel", S(frame), EDataType::Flt32, 12, k102, -1, bg3, 0, 3, 34},
      {"listed, one background", S(frame), EDataType::Flt64, 13, k102, -2, nullptr, 1, 3, 54},
      {"listed, null array", S(frame), EDataType::Flt64, 12, k102, -1, nullptr, 0, 3, 40},
  };
  for (const auto& r : rows) {
    // NaN compares unequal to everything, so a Flt64 row whose call stores nothing fails instead
    // of passing on a leftover value.
    double out[2] = {kNaN, kNaN};
    const STypedData d{out, r.dst};
    bool ok = false;
    switch (r.form) {
      case 0: ok = ToRadiance(d, r.src, 1, r.coeffs, r.order, r.bgArray, r.scale); break;
      case 1: ok = ToRadiance(d, r.src, 1, r.coeffs, r.order, r.bg, r.scale); break;
      case 12: ok = ToRadiance(d, r.src, at3, 1, r.coeffs, r.order, r.bgArray, r.scale); break;
      default: ok = ToRadiance(d, r.src, at3, 1, r.coeffs, r.order, r.bg, r.scale); break;
    }
    ASSERT_TRUE(ok) << r.what;
    // A Flt32 result fills only the first four bytes of the double buffer, so it is loaded as a
    // float and widened, which is exact.
    const double got = r.dst == EDataType::Flt32 ? tqa::num::load<float>(out) : out[0];
    EXPECT_EQ(got, r.want) << r.what;
  }
  // Repeated, unordered indices; the elements from count on keep their contents.
  const double five79[] = {5, 7, 9};
  const uint32_t list[] = {2, 0, 2};
  float out[4] = {-1, -1, -1, -1};
  // The background is written 0.0 because a literal 0 converts to a null pointer as readily as to
  // double, which would make the overload ambiguous.
  ASSERT_TRUE(ToRadiance(STypedData{out, EDataType::Flt32}, S(five79), list, 3, nullptr, 0, 0.0, 1));
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{9, 5, 9, -1}));
  // Count 0 and orders below -2 with every pointer null: nothing read, nothing written, true.
  for (int order : {-3, -100, std::numeric_limits<int>::min()}) {
    EXPECT_TRUE(ToRadiance(STypedData{nullptr, EDataType::Flt32}, STypedData{nullptr, EDataType::Int16}, 5, nullptr,
                           order, nullptr, 1));
    EXPECT_TRUE(ToRadiance(STypedData{nullptr, EDataType::Flt64}, STypedData{nullptr, EDataType::Int64}, nullptr, 5,
                           nullptr, order, 1.0, 1));
  }
  // Order 3 would need coefficients, so this shows that count 0 returns before any pointer is
  // used.
  EXPECT_TRUE(ToRadiance(STypedData{nullptr, EDataType::Flt32}, STypedData{nullptr, EDataType::UInt8}, 0, nullptr, 3,
                         nullptr, 1));
  EXPECT_TRUE(ToRadiance(STypedData{nullptr, EDataType::Flt32}, STypedData{nullptr, EDataType::UInt8}, nullptr, 0,
                         nullptr, 3, nullptr, 1));
}

// Every destination and source code from -1 to 15 through the sixteen overloads: the 18
// pairs run, all others leave the destination and status bytes alone. The source bytes
// read differently as each type, so each pair shows it reached its own kernel, and the
// bytes written show the width.
TEST(RadianceKernels, TypeCheckAndKernelChoice) {
  // The bytes that hold the sign of the 8-, 16- and 32-bit reads have their top bit set, so the
  // signed and unsigned types of one width give different values.
  const unsigned char pattern[8] = {0x81, 0x92, 0xA3, 0xB4, 0x05, 0x16, 0x27, 0x48};
  const uint32_t at0[] = {0};
  const uint8_t selector0[] = {0};
  const double low[] = {-1e300}, high[] = {1e300}, one[] = {1.0}, zero[] = {0.0};
  const double* const noCoeffs[] = {nullptr};
  const int order0[] = {0};
  radiancecases::FormArgs args;
  args.indices = at0;
  args.selectors = selector0;
  args.count = 1;
  // The limits are wide and the arrays below hold order 0, null coefficients, background 0 and
  // scale 1. Each form then reduces to a plain conversion of the source, and one expected() serves
  // them all.
  args.lowLimit = -1e300, args.highLimit = 1e300, args.clampLow = -1e300, args.clampHigh = 1e300;
  args.lowLimits = low, args.highLimits = high, args.clampLows = low, args.clampHighs = high;
  args.coeffSets = noCoeffs, args.orders = order0, args.pixelBackgrounds = noCoeffs, args.backgrounds = zero;
  args.scales = one;
  // Builds the 16 bytes a call should leave: the converted value first, canaries after it. A Flt32
  // result thus leaves 12 canary bytes and a Flt64 result 8, which is how a wrong store width
  // shows.
  auto expected = [&](int dstCode, int srcCode) {
    std::vector<unsigned char> want(16, kCanary);
    double x = 0;
    // The codes are written as numbers, not taken from Code<>, so a change in the numbering of
    // EDataType fails here. Code 7 has no case and falls to the untouched buffer.
    switch (srcCode) {
      case 0: x = tqa::num::load<int8_t>(pattern); break;
      case 1: x = tqa::num::load<uint8_t>(pattern); break;
      case 2: x = tqa::num::load<int16_t>(pattern); break;
      case 3: x = tqa::num::load<uint16_t>(pattern); break;
      case 4: x = tqa::num::load<int32_t>(pattern); break;
      case 5: x = tqa::num::load<uint32_t>(pattern); break;
      case 6: x = static_cast<double>(tqa::num::load<int64_t>(pattern)); break;
      case 8: x = tqa::num::load<float>(pattern); break;
      case 9: x = tqa::num::load<double>(pattern); break;
      default: return want;
    }
    if (dstCode == 8) {
      tqa::num::store<float>(want.data(), static_cast<float>(x));
    } else if (dstCode == 9) {
      tqa::num::store<double>(want.data(), x);
    }
    return want;
  };
  for (int form = 0; form < radiancecases::kForms; ++form) {
    std::vector<std::vector<unsigned char>> seen;
    for (int dc = -1; dc <= 15; ++dc) {
      for (int sc = -1; sc <= 15; ++sc) {
        std::vector<unsigned char> out(16, kCanary);
        uint8_t flags[2] = {kCanary, kCanary};
        // The flags array is new in each pass, so the pointer has to be set again before the call.
        args.flags = flags;
        const STypedData d{out.data(), static_cast<EDataType>(dc)};
        const STypedData s{const_cast<unsigned char*>(pattern), static_cast<EDataType>(sc)};
        const bool ok = radiancecases::CallForm(form, d, s, args);
        // Two destinations times nine sources (codes 0 to 9 without 7) make the 18 supported
        // pairs.
        const bool supported = (dc == 8 || dc == 9) && sc >= 0 && sc <= 9 && sc != 7;
        EXPECT_EQ(ok, supported) << "form " << form << ", destination " << dc << ", source " << sc;
        const std::vector<unsigned char> want = supported ? expected(dc, sc) : std::vector<unsigned char>(16, kCanary);
        EXPECT_EQ(out, want) << "form " << form << ", destination " << dc << ", source " << sc;
        // Checked for supported pairs too: a value inside the limits leaves its status byte
        // unwritten.
        EXPECT_EQ(flags[0], kCanary) << "form " << form;
        if (supported) seen.push_back(out);
      }
    }
    // The 18 results differ from one another: no two pairs share a kernel.
    ASSERT_EQ(seen.size(), 18u);
    // Compares all 153 pairings of the 18 buffers. Without this, two source types that happened to
    // read the pattern alike could hide a kernel wired to the wrong pair.
    for (size_t i = 0; i < seen.size(); ++i)
      for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << form << ": " << i << ", " << j;
  }
}

// The pow orders bit for bit against the Python model, into double and into float.
TEST(RadianceKernels, PowOrdersAgainstPythonModel) {
  std::mt19937_64 rng(5);
  std::vector<std::vector<double>> gotDouble, gotFloat;
  peercheck::Cases peer;
  // Four orders with 13 values each give 52 cases. The count 13 is three groups of four plus one
  // left over.
  for (int order = 5; order <= 8; ++order) {
    std::vector<double> coeffs(order + 1);
    for (auto& c : coeffs) c = std::uniform_real_distribution<double>(-3, 3)(rng);
    std::vector<int32_t> src(13);
    for (auto& v : src) v = static_cast<int32_t>(rng() % 4001) - 2000;
    src[0] = 0;
    src[1] = std::numeric_limits<int32_t>::max();
    // One third has no exact double, so multiplying by the scale at a different step would change
    // the last bits.
    const double bg = 3, scale = 1.0 / 3;
    std::vector<double> d(src.size());
    std::vector<float> f(src.size());
    ASSERT_TRUE(ToRadiance({d.data(), EDataType::Flt64}, {src.data(), EDataType::Int32}, 13, coeffs.data(), order,
                           bg, scale));
    // The float run passes a null background while the double run passes 3, yet the model gets a
    // single b for both. That holds only because these positive orders do not use the background.
    ASSERT_TRUE(ToRadiance({f.data(), EDataType::Flt32}, {src.data(), EDataType::Int32}, 13, coeffs.data(), order,
                           nullptr, scale));
    for (size_t i = 0; i < src.size(); ++i) {
      // Each case stores the double result and the float result, the latter widened exactly. The
      // model must return its two numbers in this order, and cases are matched by position, so
      // this push and the peer.Add below must stay together.
      gotDouble.push_back({d[i], f[i]});
      peer.Add("radiance").Number("x", src[i]).Numbers("k", coeffs).Int("order", order).Number("b", bg);
      peer.Number("s", scale);
    }
  }
  const auto want = peer.Run("radiometric.py");
  ASSERT_EQ(want.size(), gotDouble.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(want[i].size(), 2u);
    EXPECT_TRUE(peercheck::SameBits(gotDouble[i], want[i])) << "case " << i;
  }
}

// A source converted in place into a destination of its own width equals a separate run.
TEST_P(RadiancePaths, InPlaceEqualsSeparateBuffers) {
  std::mt19937_64 rng(3);
  const double coeffs[] = {1.5, -0.25, 3e-3, 1e-6, -2e-9, 1e-12, 3e-15};
  auto check = [&]<class Src, class Dst>() {
    // Equal widths make element i of source and destination share the same bytes. The partial
    // overlap of unequal widths has its own test below.
    static_assert(sizeof(Src) == sizeof(Dst));
    // 23 elements are five groups of four plus three, so both group and remainder handling run in
    // place.
    const std::vector<Src> src = SourceValues<Src>(rng, 23);
    for (int order = -2; order <= 6; ++order) {
      for (int form : {0, 1}) {
        std::vector<Dst> separate(src.size());
        std::vector<Src> inPlace = src;
        const std::vector<double> bg(src.size(), 4.0);
        // The views same and inSame point at one buffer under two type codes; out and in use
        // separate memory and give the reference.
        const STypedData out{separate.data(), Code<Dst>()}, same{inPlace.data(), Code<Dst>()};
        const STypedData in{const_cast<Src*>(src.data()), Code<Src>()}, inSame{inPlace.data(), Code<Src>()};
        const uint32_t n = static_cast<uint32_t>(src.size());
        if (form == 0) {
          ASSERT_TRUE(ToRadiance(out, in, n, coeffs, order, bg.data(), 2.0));
          ASSERT_TRUE(ToRadiance(same, inSame, n, coeffs, order, bg.data(), 2.0));
        } else {
          ASSERT_TRUE(ToRadiance(out, in, n, coeffs, order, 4.0, 2.0));
          ASSERT_TRUE(ToRadiance(same, inSame, n, coeffs, order, 4.0, 2.0));
        }
        std::vector<Dst> result(src.size());
        // The buffer is a vector of Src that now holds Dst values. Copying the bytes out avoids
        // reading it through a pointer of the wrong type.
        std::memcpy(result.data(), inPlace.data(), result.size() * sizeof(Dst));
        // Comparing bytes rather than values lets equal NaNs match and tells -0 from 0.
        EXPECT_EQ(Bytes(result), Bytes(separate)) << static_cast<int>(Code<Src>()) << " order " << order;
      }
    }
  };
  check.template operator()<float, float>();
  check.template operator()<double, double>();
  check.template operator()<int64_t, double>();
}

// A destination that overlaps its source only in part (wider elements over a source that
// starts at or before it) converts element by element on every path: each element is
// read just before its own result is stored, so a later source element may already hold
// an earlier result. The model runs the same steps over a copy of the bytes.
TEST_P(RadiancePaths, PartialOverlapIsElementByElement) {
  const double coeffs[] = {0.5, 1.25, -0.01};
  // The offset is where the destination starts, in bytes after the source. For uint8_t into double
  // at offset 0, the first result covers bytes 0 to 7, so source elements 1 to 7 are read from
  // that result and no longer from the original data.
  auto check = [&]<class Src, class Dst>(size_t offset) {
    constexpr uint32_t n = 19;
    std::mt19937_64 rng(offset);
    std::vector<unsigned char> buffer(offset + n * sizeof(Dst) + n * sizeof(Src) + 8);
    for (auto& b : buffer) b = static_cast<unsigned char>(rng() % 7);  // small values of every type
    for (int order : {0, 1, 2, -2}) {
      // Both copies start from the same bytes, and the whole buffer is compared afterwards, so a
      // stray write beyond the destination also shows.
      std::vector<unsigned char> got = buffer, want = buffer;
      ASSERT_TRUE(ToRadiance({got.data() + offset, Code<Dst>()}, {got.data(), Code<Src>()}, n, coeffs, order, 3.0,
                             1.5));
      // Load and store must stay in one loop. Loading all sources first would give the result for
      // separate buffers, not the one for overlapping memory.
      for (uint32_t i = 0; i < n; ++i) {
        const double x = tqa::num::convert<double>(tqa::num::load<Src>(want.data() + i * sizeof(Src)));
        tqa::num::store<Dst>(want.data() + offset + i * sizeof(Dst),
                             tqa::num::convert<Dst>(ToRadiance(x, coeffs, order, 3.0, 1.5)));
      }
      EXPECT_EQ(got, want) << static_cast<int>(Code<Src>()) << " into " << static_cast<int>(Code<Dst>())
                           << " at offset " << offset << ", order " << order;
    }
  };
  for (size_t offset : {size_t{0}, size_t{4}, size_t{8}}) {
    check.template operator()<int16_t, float>(offset);
    check.template operator()<uint8_t, double>(offset);
    check.template operator()<float, double>(offset);
    check.template operator()<uint32_t, float>(offset);
  }
}

namespace {

// The builder's rules written out: the stored float, then the range test on it.
struct TableRef {
  std::vector<float> table;
  std::vector<uint8_t> flags;
};
TableRef Reference(uint16_t first, uint16_t last, bool clamp, double lo, double hi, double cLo, double cHi,
                   const double* coeffs, int order, double bg, double scale, float oldValue, uint8_t oldFlag,
                   bool withFlags) {
  // Both bounds are inclusive, and the sum is made in size_t so that 0 to 65535 gives 65536. A
  // last more than one below first would wrap to a huge size, so callers must not pass such a
  // range.
  const size_t n = static_cast<size_t>(last) - first + 1;
  TableRef r{std::vector<float>(n, oldValue), std::vector<uint8_t>(n, oldFlag)};
  // Without clamping the flags are cleared before the order is looked at, so they become 0 even
  // for orders below -2, where the table keeps its old values.
  if (withFlags && !clamp) std::fill(r.flags.begin(), r.flags.end(), 0);
  if (order < -2) return r;
  for (size_t i = 0; i < n; ++i) {
    // The value is rounded to float before the range test, so the test sees what the table will
    // hold.
    float v = static_cast<float>(ToRadiance(static_cast<double>(first + i), coeffs, order, bg, scale));
    uint8_t f = 0;
    if (clamp) {
      const double w = v;
      // The limits themselves count as outside. A NaN value or limit makes a comparison false, so
      // NaN on both limits means that nothing is tested.
      if (w <= lo || w >= hi) {
        // The high clamp comes first, which matters only when cLo is above cHi: with cLo 9 and cHi
        // 3, the value 5 becomes 3 with status 4, where the reverse order would give 9 with status
        // 2.
        if (w > cHi) {
          v = static_cast<float>(cHi), f = 4;
        } else if (w < cLo) {
          v = static_cast<float>(cLo), f = 2;
        } else {
          // The value reached a limit but does not pass a clamp value, so it is kept and only
          // marked.
          f = 1;
        }
      }
      if (withFlags) r.flags[i] = f;
    }
    r.table[i] = v;
  }
  return r;
}

}  // namespace

TEST(RadianceTable, EveryCountEveryModeEveryOrder) {
  const double coeffs[] = {-20.5, 0.0125, -1.5e-7, 2.5e-12, -1e-17, 3e-23};
  // The clamps lie inside the limits. At order 1, count 0 gives -20.5*1.25 = -25.625, which is
  // stored as -10 with status 2, while a value of 38 is above cHi but below hi and stays as it is
  // with status 0.
  const double lo = -15, hi = 40, cLo = -10, cHi = 35;
  for (int order = -3; order <= 5; ++order) {
    for (int mode = 1; mode <= 4; ++mode) {
      // Mode 1 is the plain table, 2 adds flags, 3 has flags and clamping, 4 clamps without flags.
      const bool withFlags = mode == 2 || mode == 3, clamp = mode >= 3;
      // One entry more than the 65,536 counts, holding a guard value that is checked at the end of
      // each pass.
      std::vector<float> table(65537, -7.0f);
      std::vector<uint8_t> flags(65537, 0x77);
      ASSERT_TRUE(CountsToRadiance(0, 65535, table.data(), withFlags ? flags.data() : nullptr, clamp, lo, hi, cLo,
                                   cHi, coeffs, order, 1000.0, 1.25));
      const TableRef want =
          Reference(0, 65535, clamp, lo, hi, cLo, cHi, coeffs, order, 1000.0, 1.25, -7.0f, 0x77, withFlags);
      EXPECT_EQ(Bytes(std::vector<float>(table.begin(), table.end() - 1)), Bytes(want.table))
          << "order " << order << ", mode " << mode;
      // In modes 1 and 4 the builder gets a null flags pointer, so the expected flags are the
      // untouched 0x77 bytes.
      EXPECT_EQ(std::vector<uint8_t>(flags.begin(), flags.end() - 1), want.flags)
          << "order " << order << ", mode " << mode;
      EXPECT_EQ(table.back(), -7.0f);
      EXPECT_EQ(flags.back(), 0x77);
    }
  }
}

TEST(RadianceTable, RangesAndRangeTest) {
  // With order 1 and scale 1 each table entry equals its count, so the expected values can be read
  // off directly.
  const double linear[] = {0, 1};
  float table[8];
  uint8_t flags[8];
  auto reset = [&] {
    std::fill(std::begin(table), std::end(table), -1.0f);
    std::fill(std::begin(flags), std::end(flags), 0x33);
  };
  // One entry; an empty range; a last well below first (nothing written either).
  reset();
  // The table is indexed from first, so count 7 lands in table[0].
  EXPECT_TRUE(CountsToRadiance(7, 7, table, flags, false, 0, 0, 0, 0, linear, 1, 0, 1));
  EXPECT_EQ(table[0], 7.0f);
  EXPECT_EQ(table[1], -1.0f);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], 0x33);
  // 6 is one below first and gives a length of exactly 0; 2 and 0 would give negative lengths. The
  // flags also stay untouched here, unlike the order -3 case further down.
  for (uint16_t last : {uint16_t{6}, uint16_t{2}, uint16_t{0}}) {
    reset();
    EXPECT_TRUE(CountsToRadiance(7, last, table, flags, false, 0, 0, 0, 0, linear, 1, 0, 1));
    EXPECT_TRUE(CountsToRadiance(7, last, table, flags, true, 0, 0, 0, 0, linear, 1, 0, 1));
    EXPECT_EQ(table[0], -1.0f);
    EXPECT_EQ(flags[0], 0x33);
  }
  // Counts 0 to 7 against limits 2 and 5: the limits themselves enter the test; values
  // equal to a clamp value stay with status 1; clampHigh is tested first.
  struct Row {
    const char* what;
    double lo, hi, cLo, cHi;
    std::vector<float> values;
    std::vector<uint8_t> status;
  };
  const Row rows[] = {
      {"clamped both ways", 2, 5, 1, 6, {1, 1, 2, 3, 4, 5, 6, 6}, {2, 1, 1, 0, 0, 1, 1, 4}},
      {"kept between the clamps", 2, 5, -100, 100, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 0, 0, 1, 1, 1}},
      {"clampLow above clampHigh", 2, 5, 9, 3, {9, 9, 9, 3, 4, 3, 3, 3}, {2, 2, 2, 0, 0, 4, 4, 4}},
      {"NaN limits: no test", kNaN, kNaN, 3, 4, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    reset();
    EXPECT_TRUE(CountsToRadiance(0, 7, table, flags, true, r.lo, r.hi, r.cLo, r.cHi, linear, 1, 0, 1));
    EXPECT_EQ(std::vector<float>(table, table + 8), r.values) << r.what;
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 8), r.status) << r.what;
    reset();
    // Without flags the stored values must be the same, and the flags array, which is not passed,
    // must keep its fill.
    EXPECT_TRUE(CountsToRadiance(0, 7, table, nullptr, true, r.lo, r.hi, r.cLo, r.cHi, linear, 1, 0, 1));
    EXPECT_EQ(std::vector<float>(table, table + 8), r.values) << r.what << " (no flags)";
    EXPECT_EQ(flags[0], 0x33);
  }
  // A double just below the high limit whose float rounds up to it enters the test.
  const double nearly[] = {16777217.5, 0};
  reset();
  EXPECT_TRUE(CountsToRadiance(0, 0, table, flags, true, -1e30, 16777218.0, -1e30, 1e30, nearly, 1, 0, 1));
  EXPECT_EQ(table[0], 16777218.0f);
  EXPECT_EQ(flags[0], 1);
  // Order -3: mode 2 zeroes the flags, the others change nothing.
  reset();
  // Null coefficients are accepted because an order below -2 evaluates nothing.
  EXPECT_TRUE(CountsToRadiance(0, 7, table, flags, false, 0, 0, 0, 0, nullptr, -3, 0, 1));
  EXPECT_EQ(table[0], -1.0f);
  EXPECT_EQ(std::vector<uint8_t>(flags, flags + 8), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(flags[7], 0);
  reset();
  EXPECT_TRUE(CountsToRadiance(0, 7, table, flags, true, 0, 0, 0, 0, nullptr, -3, 0, 1));
  EXPECT_EQ(table[0], -1.0f);
  EXPECT_EQ(flags[0], 0x33);
}
