// Radiance to temperature over typed data: the type check and kernel choice of every form
// for every pair; the worked cases of the four methods as tables; the polynomial forms
// against the scalar (product orders, area forms) and against the numpy float32 model of
// the rounded-term sum (tests/peers/totemperature.py); the area, masked-area and scan-line
// walks against numpy slicing on random rectangles; walks that end at row or column
// 65535; the table and R/B/F/O forms per element; in place against separate buffers; and
// the band Planck law and its inverse round trip.

#include "tqareduce/totemperature.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "peer_checks.h"
#include "tqa/numcast.h"

using tqa::EDataType;
using tqa::ETempType;
using tqa::STypedData;
using tqa::reduce::SArea;
using tqa::reduce::SScanLine;
using namespace tqa::reduce;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Fills destinations before a call. A byte that still holds it afterwards is taken as not written.
constexpr unsigned char kCanary = 0xA5;
// kErr is the scale code that names no temperature scale. The tables below expect it to give the
// Celsius number, as with 30 in the lookup rows.
constexpr ETempType kC = ETempType::Celsius, kF = ETempType::Fahrenheit, kK = ETempType::Kelvin,
                    kR = ETempType::Rankine, kErr = ETempType::Error;

template <class T>
constexpr EDataType Code() {
  // Every type other than float maps to Flt64, so this may be used with float and double only.
  return std::is_same_v<T, float> ? EDataType::Flt32 : EDataType::Flt64;
}

// f.template operator()<Src, Dst>() for the four pairs.
template <class F>
void ForEachPair(F&& f) {
  // The template keyword is needed because f has a dependent type. The order of the pairs matters
  // to the tests that share one generator: changing it changes the random data each pair receives.
  f.template operator()<float, float>();
  f.template operator()<float, double>();
  f.template operator()<double, float>();
  f.template operator()<double, double>();
}

// The same bits, or NaN on both sides.
::testing::AssertionResult Same(double got, double want) {
  // Comparing bits tells 0 from -0, which == would not. NaNs are matched by kind only, since their
  // payload bits are not part of what the forms promise.
  if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want) || (std::isnan(got) && std::isnan(want)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " (" << peercheck::Bits(got) << ") against " << want << " ("
                                       << peercheck::Bits(want) << ")";
}

// A destination of n elements of type Dst behind canaries; Got(i) reads element i.
template <class Dst>
struct Out {
  std::vector<unsigned char> bytes;
  // Two spare elements follow the n outputs, so a form that writes past its end hits canary bytes
  // inside the vector. They also give a destination of zero elements real storage to check.
  explicit Out(size_t n) : bytes((n + 2) * sizeof(Dst), kCanary) {}
  STypedData typed() { return {bytes.data(), Code<Dst>()}; }
  // Loads through the raw bytes. Widening a float to double is exact, so callers can compare the
  // result bit for bit.
  double Got(size_t i) const { return tqa::num::load<Dst>(bytes.data() + i * sizeof(Dst)); }
  // Elements from n on still hold the canary.
  bool UntouchedFrom(size_t n) const {
    // Counts in bytes from the start of element n, so even a partly written element is found.
    for (size_t b = n * sizeof(Dst); b < bytes.size(); ++b)
      if (bytes[b] != kCanary) return false;
    return true;
  }
};

template <class Src>
STypedData In(const std::vector<Src>& v) {
  // STypedData holds a non-const pointer, hence the cast; the views made here are passed only as
  // sources. The view does not own the data, so the vector must outlive it.
  return {const_cast<Src*>(v.data()), Code<Src>()};
}

// Radiances: positive and moderate, with zeros, negatives, NaN and infinities mixed in.
template <class T>
std::vector<T> Radiances(std::mt19937_64& rng, size_t n) {
  std::vector<T> v(n);
  // The exponent runs from -8 to 3, which gives radiances from about 0.0003 to about 20.
  for (auto& e : v) e = static_cast<T>(std::exp(std::uniform_real_distribution<double>(-8, 3)(rng)));
  const T special[] = {0, -1.5, static_cast<T>(kNaN), static_cast<T>(kInf), static_cast<T>(-kInf), 1e-30f};
  // The special values go to indices 0, 3, 6 and so on up to 15, as far as the vector reaches. The
  // NaN is therefore at index 6, and any vector of 16 or more elements holds all six.
  for (size_t i = 0; i < std::size(special) && i * 3 < n; ++i) v[i * 3] = special[i];
  return v;
}

}  // namespace

// Every destination and source code from -1 to 15 through every typed form: the four float
// pairs run, the rest return false with the destination untouched. The source bytes read
// differently as float and as double, so each pair shows it reached its own kernel.
TEST(ToTemperatureForms, TypeCheckAndKernelChoice) {
  // Low word 3.0f, high word 0x40A00000: a float reads 3, a double about 2048.
  const unsigned char pattern[8] = {0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0xA0, 0x40};
  // Index, selector, rectangle, mask and scan line all describe the single element 0, so each form
  // converts exactly one value. The bounds of SArea and SScanLine are inclusive, which makes all
  // zeros one pixel and not an empty walk.
  const uint32_t at0[] = {0};
  const uint8_t sel0[] = {0};
  const SArea one{0, 0, 0, 0};
  const uint8_t mask1[] = {1};
  const std::vector<SScanLine> line{{0, 0, 0}};
  // Identity polynomial (k0 0, k1 1): every scheme gives the value, rounded once.
  const double ident[] = {0, 1};
  // The coefficient forms get four slots, one for each selector from 0 to 3. The lookup and RBF
  // arrays below have one slot, which is enough because the only selector used is 0.
  const double* const ks[] = {ident, ident, ident, ident};
  const int orders[] = {1, 1, 1, 1};
  // The table spans both readings of the pattern, 3 and about 2048, so the lookup forms cannot
  // fail for being out of range and a false result can only come from the type check.
  const double X[] = {-1e6, 1e6}, Y[] = {-40, 900};
  const double* const Xs[] = {X};
  const double* const Ys[] = {Y};
  const int32_t n2[] = {2};
  const double R[] = {500000}, B[] = {1400}, F[] = {1}, O[] = {0};
  const float fl[] = {0};
  struct Form {
    const char* name;
    // One signature for every form: destination and source go in, the result comes back, and the
    // remaining arguments are fixed in the lambda.
    std::function<bool(STypedData, STypedData)> call;
    std::function<double(double)> scalar;
  };
  const auto identity = [](double x) { return x; };
  const auto lookup = [&](double x) {
    double t = kNaN;
    EXPECT_TRUE(ToTemperatureLookup(t, x, X, Y, 2, true, 1, kK));
    return t;
  };
  const auto planck = [](double x) { return ToTemperaturePlanck(x, 14, 8, 1, kK); };
  const auto rbf = [](double x) { return ToTemperatureRBF(x, 500000, 1400, 1, 0, 0, 0, 0, 0, 1, kK); };
  const Form forms[] = {
      {"coeffs plain", [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, 1, ident, 1, 1, kC); }, identity},
      {"coeffs index", [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, at0, 1, ident, 1, 1, kC); }, identity},
      {"coeffs selector", [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, sel0, 1, ks, orders, 1, kC); },
       identity},
      {"coeffs index-selector",
       [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, at0, sel0, 1, ks, orders, 1, kC); }, identity},
      {"coeffs area", [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, 1, 1, one, ident, 1, 1, kC); }, identity},
      {"coeffs masked area",
       [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, 1, 1, one, mask1, 1, ident, 1, 1, kC); }, identity},
      {"coeffs scan lines", [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, 1, 1, line, ident, 1, 1, kC); },
       identity},
      {"coeffs selector area",
       [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, sel0, 1, 1, one, ks, orders, 1, kC); }, identity},
      {"coeffs selector masked area",
       [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, sel0, 1, 1, one, mask1, 1, ks, orders, 1, kC); },
       identity},
      {"coeffs selector scan lines",
       [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, sel0, 1, 1, line, ks, orders, 1, kC); }, identity},
      {"lookup plain", [&](auto d, auto s) { return ToTemperatureLookup(d, s, 1, X, Y, 2, true, 1, kK); }, lookup},
      {"lookup index", [&](auto d, auto s) { return ToTemperatureLookup(d, s, at0, 1, X, Y, 2, true, 1, kK); }, lookup},
      {"lookup selector", [&](auto d, auto s) { return ToTemperatureLookup(d, s, sel0, 1, Xs, Ys, n2, true, 1, kK); },
       lookup},
      {"lookup index-selector",
       [&](auto d, auto s) { return ToTemperatureLookup(d, s, at0, sel0, 1, Xs, Ys, n2, true, 1, kK); }, lookup},
      {"planck plain", [&](auto d, auto s) { return ToTemperaturePlanck(d, s, 1, 14, 8, 1, kK); }, planck},
      {"planck index", [&](auto d, auto s) { return ToTemperaturePlanck(d, s, at0, 1, 14, 8, 1, kK); }, planck},
      {"planck area", [&](auto d, auto s) { return ToTemperaturePlanck(d, s, 1, 1, one, 14, 8, 1, kK); }, planck},
      {"planck masked area",
       [&](auto d, auto s) { return ToTemperaturePlanck(d, s, 1, 1, one, mask1, 1, 14, 8, 1, kK); }, planck},
      {"planck scan lines", [&](auto d, auto s) { return ToTemperaturePlanck(d, s, 1, 1, line, 14, 8, 1, kK); },
       planck},
      {"rbf plain", [&](auto d, auto s) { return ToTemperatureRBF(d, s, 1, 500000, 1400, 1, 0, 0, 0, 0, 0, 1, kK); },
       rbf},
      {"rbf index",
       [&](auto d, auto s) { return ToTemperatureRBF(d, s, at0, 1, 500000, 1400, 1, 0, 0, 0, 0, 0, 1, kK); }, rbf},
      {"rbf selector",
       [&](auto d, auto s) { return ToTemperatureRBF(d, s, sel0, 1, R, B, F, O, fl, fl, fl, fl, 1, kK); }, rbf},
      {"rbf index-selector",
       [&](auto d, auto s) { return ToTemperatureRBF(d, s, at0, sel0, 1, R, B, F, O, fl, fl, fl, fl, 1, kK); }, rbf},
  };
  for (const Form& form : forms) {
    for (int dstCode = -1; dstCode <= 15; ++dstCode) {
      for (int srcCode = -1; srcCode <= 15; ++srcCode) {
        unsigned char dst[16];
        // Sixteen bytes hold the widest result, a double, and at least eight more that must stay
        // as they are.
        std::memset(dst, kCanary, sizeof dst);
        const bool ok = form.call({dst, static_cast<EDataType>(dstCode)},
                                  {const_cast<unsigned char*>(pattern), static_cast<EDataType>(srcCode)});
        unsigned char want[16];
        std::memset(want, kCanary, sizeof want);
        // Codes 8 and 9 are the float and double types, as the loads below use them. The other
        // codes stand for types the forms must refuse, on either side.
        const bool supported = (dstCode == 8 || dstCode == 9) && (srcCode == 8 || srcCode == 9);
        if (supported) {
          const double x = srcCode == 8 ? tqa::num::load<float>(pattern) : tqa::num::load<double>(pattern);
          const double t = form.scalar(x);
          if (dstCode == 8) {
            // The expected value is computed in double and rounded once at the end, so a kernel
            // that rounds at an earlier stage can be told apart.
            tqa::num::store<float>(want, tqa::num::convert<float>(t));
          } else {
            tqa::num::store<double>(want, t);
          }
        }
        EXPECT_EQ(ok, supported) << form.name << ", destination " << dstCode << ", source " << srcCode;
        // Compares the whole buffer: for a refused pair that means no byte was written, for a
        // supported pair that nothing follows the one result.
        EXPECT_EQ(std::memcmp(dst, want, sizeof dst), 0)
            << form.name << ", destination " << dstCode << ", source " << srcCode;
      }
    }
  }
}

// The worked values of the polynomial forms and the shapes of their walks.
TEST(ToTemperatureForms, PolynomialWorkedCases) {
  const double k[] = {2.5, 0.5, 0.25, 0.125};
  std::vector<double> src(64);
  // Each value equals its own index, so a result also tells which position was read.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<double>(i);
  const auto scalar = [&](double x, int order = 3, ETempType t = kC) { return ToTemperatureCoeffs(x, k, order, 1, t); };

  // Order -1: 0 Celsius converted, nothing read (null coefficients); below -1 the same.
  for (int order : {-1, -2, std::numeric_limits<int>::min()}) {
    // The constant 0 Celsius on each scale; in Rankine it is 273.15 * 1.8 = 491.67.
    for (auto [type, want] : {std::pair{kF, 32.0}, {kK, 273.15}, {kR, 273.15 * 1.8}, {kC, 0.0}, {kErr, 0.0}}) {
      Out<double> out(3);
      ASSERT_TRUE(ToTemperatureCoeffs(out.typed(), In(src), 3, nullptr, order, 1, type));
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out.Got(i), want) << order << " " << static_cast<int>(type);
      Out<double> area(2);
      // Row 0, columns 0 to 1: two outputs, of which the second is checked. The null coefficients
      // show that the area form does not read them for a negative order either.
      ASSERT_TRUE(ToTemperatureCoeffs(area.typed(), In(src), 8, 8, SArea{0, 0, 0, 1}, nullptr, order, 1, type));
      EXPECT_EQ(area.Got(1), want);
      EXPECT_EQ(ToTemperatureCoeffs(7.0, nullptr, order, 1, type), want);
    }
  }
  // Order 0: k0 for every value, in every form without selectors and in the selector area
  // forms; the selector forms over arrays refuse it at the first value.
  {
    Out<float> out(2);
    ASSERT_TRUE(ToTemperatureCoeffs(out.typed(), In(src), 2, k, 0, 1, kK));
    // 2.5 + 273.15 = 275.65, added in double and then rounded to float.
    EXPECT_EQ(out.Got(1), tqa::num::convert<float>(2.5 + 273.15));
    const double* const ks[] = {k, k, k, k};
    const int zero[] = {0, 0, 0, 0};
    const uint8_t sel[64] = {};
    Out<double> refused(2);
    // Order 0 is refused here before the first result is stored, whereas the selector area form
    // below accepts the same slots and returns k0.
    EXPECT_FALSE(ToTemperatureCoeffs(refused.typed(), In(src), sel, 2, ks, zero, 1, kC));
    EXPECT_TRUE(refused.UntouchedFrom(0));
    Out<double> area(1);
    ASSERT_TRUE(ToTemperatureCoeffs(area.typed(), In(src), sel, 8, 8, SArea{1, 1, 1, 1}, ks, zero, 1, kC));
    EXPECT_EQ(area.Got(0), 2.5);
  }
  // Order 3 in the scalar form: the written-out polynomial.
  EXPECT_EQ(scalar(2.0), 2.5 + 0.5 * 2 + 0.25 * 4 + 0.125 * 8);

  // Selector 4 at value 3, in every selector form: false, results 0 to 2 written.
  {
    const double* const ks[] = {k, k, k, k};
    const int orders[] = {3, 3, 3, 3};
    uint8_t sel[64] = {};
    // There are four slots, 0 to 3, so 4 is the first selector out of range. It sits at position
    // 3, which is also the fourth value visited by each of the walks below.
    sel[3] = 4;
    const uint32_t list[] = {0, 1, 2, 3, 4};
    const std::vector<SScanLine> lines{{0, 0, 5}};
    // Only the first row is selected. With a row length of 8 it lets through all the columns 0 to
    // 5 that the masked area visits.
    const uint8_t mask[64] = {1, 1, 1, 1, 1, 1, 1, 1};
    using Call = std::function<bool(STypedData)>;
    const std::pair<const char*, Call> calls[] = {
        {"selector", [&](STypedData d) { return ToTemperatureCoeffs(d, In(src), sel, 6, ks, orders, 1, kC); }},
        {"index-selector",
         [&](STypedData d) { return ToTemperatureCoeffs(d, In(src), list, sel, 5, ks, orders, 1, kC); }},
        {"selector area",
         [&](STypedData d) {
           return ToTemperatureCoeffs(d, In(src), sel, 8, 8, SArea{0, 0, 0, 5}, ks, orders, 1, kC);
         }},
        {"selector masked area",
         [&](STypedData d) {
           return ToTemperatureCoeffs(d, In(src), sel, 8, 8, SArea{0, 0, 0, 5}, mask, 8, ks, orders, 1, kC);
         }},
        {"selector scan lines",
         [&](STypedData d) { return ToTemperatureCoeffs(d, In(src), sel, 8, 8, lines, ks, orders, 1, kC); }},
    };
    for (const auto& [name, call] : calls) {
      Out<double> out(6);
      EXPECT_FALSE(call(out.typed())) << name;
      // The results stored before the stop must remain. A small tolerance is used because the
      // selector forms are compared bit for bit with the numpy model elsewhere, not with the
      // scalar.
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(out.Got(i), scalar(static_cast<double>(i)), 1e-12) << name;
      EXPECT_TRUE(out.UntouchedFrom(3)) << name;
    }
  }
  // The index list {5, 0, 5}; the index-selector list {7}, value 0 with selector 7's slot.
  {
    // The repeated 5 shows that the list may name an element twice and that the outputs follow the
    // order of the list.
    const uint32_t list[] = {5, 0, 5};
    Out<double> out(3);
    ASSERT_TRUE(ToTemperatureCoeffs(out.typed(), In(src), list, 3, k, 3, 1, kC));
    EXPECT_EQ(out.Got(0), scalar(5));
    EXPECT_EQ(out.Got(1), scalar(0));
    EXPECT_EQ(out.Got(2), scalar(5));
    EXPECT_TRUE(out.UntouchedFrom(3));
    const double ones[] = {1, 1}, twos[] = {2, 2};
    const double* const ks[] = {ones, ones, twos, ones};
    const int orders[] = {1, 1, 1, 1};
    uint8_t sel[8] = {};
    // In the index-selector form the list entry picks the selector but not the value. Entry 7
    // leads to slot 2 with coefficients {2, 2}, while the value is source element 0, so the result
    // is 2 + 2 * 3 = 8. The source has only one element, so reading element 7 of it would run past
    // the end.
    sel[7] = 2;
    const uint32_t seven[] = {7};
    const std::vector<double> three{3.0};
    Out<double> one(1);
    ASSERT_TRUE(ToTemperatureCoeffs(one.typed(), In(three), seven, sel, 1, ks, orders, 1, kC));
    EXPECT_EQ(one.Got(0), 2.0 + 2.0 * 3.0);
  }
  // Area, masked area and scan lines: the positions each reads, in order.
  struct Walk {
    const char* name;
    std::function<bool(STypedData)> call;
    std::vector<size_t> positions;
  };
  uint8_t mask16[64] = {};
  // The mask has its own row length of 16: column 1 of rows 2 and 3 is at 2 * 16 + 1 = 33 and 3 *
  // 16 + 1 = 49. In the picture of width 10 the same pixels are 21 and 31.
  mask16[33] = mask16[49] = 1;
  // With width 8 the first line is position 4 * 8 + 3 = 35, and the second gives 0 and 1. The
  // third runs from column 5 to 4 and yields nothing. The lines are walked in the order given, not
  // sorted by row.
  const std::vector<SScanLine> lines{{4, 3, 3}, {0, 0, 1}, {2, 5, 4}};
  const std::vector<SScanLine> none;
  const Walk walks[] = {
      {"area",
       [&](STypedData d) {
         return ToTemperatureCoeffs(d, In(src), 10, 4, SArea{2, 1, 3, 2}, k, 3, 1, kC);
       },
       {21, 22, 31, 32}},
      {"masked area",
       [&](STypedData d) {
         return ToTemperatureCoeffs(d, In(src), 10, 4, SArea{2, 1, 3, 2}, mask16, 16, k, 3, 1, kC);
       },
       {21, 31}},
      {"scan lines",
       [&](STypedData d) { return ToTemperatureCoeffs(d, In(src), 8, 8, lines, k, 3, 1, kC); },
       {35, 0, 1}},
      {"rows reversed",
       [&](STypedData d) {
         return ToTemperatureCoeffs(d, In(src), 10, 4, SArea{3, 1, 2, 2}, k, 3, 1, kC);
       },
       {}},
      {"columns reversed",
       [&](STypedData d) {
         return ToTemperatureCoeffs(d, In(src), 10, 4, SArea{2, 2, 3, 1}, k, 3, 1, kC);
       },
       {}},
      {"no scan lines", [&](STypedData d) { return ToTemperatureCoeffs(d, In(src), 8, 8, none, k, 3, 1, kC); }, {}},
  };
  for (const Walk& w : walks) {
    // Sized by the expected positions, so one output too many lands in the canaries. The reversed
    // and empty walks expect no output and still return true.
    Out<double> out(w.positions.size());
    ASSERT_TRUE(w.call(out.typed())) << w.name;
    for (size_t i = 0; i < w.positions.size(); ++i)
      EXPECT_EQ(out.Got(i), scalar(static_cast<double>(w.positions[i]))) << w.name << " " << i;
    EXPECT_TRUE(out.UntouchedFrom(w.positions.size())) << w.name;
  }
  // n = 0 writes nothing and is true.
  Out<double> empty(0);
  EXPECT_TRUE(ToTemperatureCoeffs(empty.typed(), In(src), 0u, k, 3, 1, kC));
  EXPECT_TRUE(empty.UntouchedFrom(0));
}

// Plain and index forms against the scalar (orders -3 to 6) and the numpy float32 model
// (0, 7, 8); selector and index-selector forms against the model for every order.
TEST(ToTemperatureForms, PolynomialAgainstScalarAndModel) {
  // A fixed seed keeps the data, and so any failure, repeatable.
  std::mt19937_64 rng(84);
  peercheck::Cases peer;
  std::vector<double> got;
  std::vector<std::string> what;
  ForEachPair([&]<class Src, class Dst>() {
    // With 21 elements all six special values are present, so NaN, infinities and zero pass
    // through every order and scale.
    const std::vector<Src> src = Radiances<Src>(rng, 21);
    std::vector<uint32_t> list(13);
    for (auto& e : list) e = static_cast<uint32_t>(rng() % src.size());
    // Order 8 is the highest used and reads nine coefficients.
    std::vector<double> k(9);
    for (auto& c : k) c = std::uniform_real_distribution<double>(-3, 3)(rng);
    const double scale = 0.7;
    const std::string pair = std::to_string(sizeof(Src)) + "->" + std::to_string(sizeof(Dst));
    for (ETempType type : {kC, kF, kK, kR, kErr}) {
      for (int order = -3; order <= 8; ++order) {
        for (bool listed : {false, true}) {
          const uint32_t n = listed ? static_cast<uint32_t>(list.size()) : static_cast<uint32_t>(src.size());
          Out<Dst> out(n);
          ASSERT_TRUE(listed ? ToTemperatureCoeffs(out.typed(), In(src), list.data(), n, k.data(), order, scale, type)
                             : ToTemperatureCoeffs(out.typed(), In(src), n, k.data(), order, scale, type));
          ASSERT_TRUE(out.UntouchedFrom(n));
          for (uint32_t i = 0; i < n; ++i) {
            const double x = src[listed ? list[i] : i];
            // These orders must match the scalar to the bit. Orders 0, 7 and 8 are queued for the
            // numpy model instead.
            if (order < 0 || (order >= 1 && order <= 6)) {
              ASSERT_TRUE(
                  Same(out.Got(i), tqa::num::convert<Dst>(ToTemperatureCoeffs(x, k.data(), order, scale, type))))
                  << pair << " order " << order << " listed " << listed << " value " << i;
            } else {
              // The result, its label and the model case are appended together. The comparison at
              // the end pairs them by position alone, so a case added without its result would
              // shift all those after it.
              got.push_back(out.Got(i));
              what.push_back(pair + " order " + std::to_string(order) + (listed ? " listed" : " plain"));
              peer.Add("rsum").Number("x", x).Numbers("k", k).Int("order", order).Number("s", scale);
              peer.Int("type", static_cast<int>(type)).Int("dst", static_cast<int>(Code<Dst>()));
            }
          }
        }
      }
      // Four slots of orders 1, 2, 6 and 8; selectors 0 to 3 at random.
      const double* const ks[] = {k.data(), k.data() + 1, k.data(), k.data()};
      const int orders[] = {1, 2, 6, 8};
      std::vector<uint8_t> sel(src.size());
      for (auto& s : sel) s = static_cast<uint8_t>(rng() % 4);
      for (bool listed : {false, true}) {
        const uint32_t n = listed ? static_cast<uint32_t>(list.size()) : static_cast<uint32_t>(src.size());
        Out<Dst> out(n);
        ASSERT_TRUE(listed
                        ? ToTemperatureCoeffs(out.typed(), In(src), list.data(), sel.data(), n, ks, orders, scale, type)
                        : ToTemperatureCoeffs(out.typed(), In(src), sel.data(), n, ks, orders, scale, type));
        ASSERT_TRUE(out.UntouchedFrom(n));
        for (uint32_t i = 0; i < n; ++i) {
          // The selector is found through the list, but the value below is src[i] and not
          // src[list[i]], as the index-selector form defines it.
          const uint8_t s = sel[listed ? list[i] : i];
          // Takes just the order + 1 coefficients of the slot, so the model cannot use any beyond
          // them.
          const std::vector<double> slot(ks[s], ks[s] + orders[s] + 1);
          got.push_back(out.Got(i));
          what.push_back(pair + (listed ? " index-selector" : " selector") + " slot " + std::to_string(s));
          peer.Add("rsum").Number("x", src[i]).Numbers("k", slot).Int("order", orders[s]).Number("s", scale);
          peer.Int("type", static_cast<int>(type)).Int("dst", static_cast<int>(Code<Dst>()));
        }
      }
    }
  });
  // The model runs once for all the queued cases and returns one row for each, in the order they
  // were added.
  const auto want = peer.Run("totemperature.py");
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(want[i].size(), 1u);
    EXPECT_TRUE(Same(got[i], want[i][0])) << what[i] << " (case " << i << ")";
  }
}

// The area, masked-area and scan-line forms of both methods that have them, on random
// rectangles (empty and reversed ones included), masks and scan lines: the positions
// numpy slicing gives, each value as the scalar gives it.
TEST(ToTemperatureForms, WalksAgainstNumpy) {
  std::mt19937_64 rng(1984);
  struct Shape {
    uint16_t width, height;
    int kind;  // 0 area, 1 masked area, 2 scan lines
    SArea area;
    std::vector<uint8_t> mask;
    uint32_t rowLength;
    std::vector<SScanLine> lines;
  };
  std::vector<Shape> shapes;
  peercheck::Cases peer;
  for (int n = 0; n < 36; ++n) {
    Shape s{};
    s.width = static_cast<uint16_t>(1 + rng() % 13);
    s.height = static_cast<uint16_t>(1 + rng() % 9);
    // The kinds take turns, which gives 12 shapes of each over the 36 rounds.
    s.kind = n % 3;
    const auto row = [&] { return static_cast<uint16_t>(rng() % s.height); };
    const auto col = [&] { return static_cast<uint16_t>(rng() % s.width); };
    // The order is first row, first column, last row, last column. Braces evaluate from left to
    // right, so the random draws, and with them the shapes, are the same on every run.
    s.area = {row(), col(), row(), col()};  // reversed about half the time on each axis
    // Up to three bytes longer than the picture is wide, so a walk that steps through the mask by
    // width instead of rowLength reads the wrong pixels.
    s.rowLength = s.width + static_cast<uint32_t>(rng() % 4);
    s.mask.resize(static_cast<size_t>(s.height) * s.rowLength);
    // About a third of the bytes are forced to 0. The others take any byte value, so the test
    // covers masks in which a set pixel is not just 1.
    for (auto& m : s.mask) m = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % 256);
    for (int l = static_cast<int>(rng() % 5); l > 0; --l) s.lines.push_back({row(), col(), col()});
    std::vector<double> area{double(s.area.row0), double(s.area.col0), double(s.area.row1), double(s.area.col1)};
    std::vector<double> mask(s.mask.begin(), s.mask.end()), lines;
    for (const auto& l : s.lines) lines.insert(lines.end(), {double(l.row), double(l.col0), double(l.col1)});
    peer.Add("walk").Int("width", s.width).Int("height", s.height).Int("shape", s.kind).Numbers("area", area);
    peer.Numbers("mask", mask).Int("rowLength", s.rowLength).Numbers("lines", lines);
    shapes.push_back(std::move(s));
  }
  const auto positions = peer.Run("totemperature.py");
  ASSERT_EQ(positions.size(), shapes.size());
  const double k[] = {1.5, -0.25, 0.125};
  // The four slots have different orders, among them -1, which gives the converted 0 Celsius, and
  // 0, which gives k0. A picture with several selectors therefore mixes constant pixels with
  // computed ones.
  const double* const ks[] = {k, k + 1, k, k};
  const int orders[] = {2, 1, -1, 0};
  for (size_t n = 0; n < shapes.size(); ++n) {
    const Shape& s = shapes[n];
    const size_t pixels = size_t{s.width} * s.height;
    std::vector<float> src = Radiances<float>(rng, pixels + 6);
    std::vector<uint8_t> sel(pixels);
    for (auto& e : sel) e = static_cast<uint8_t>(rng() % 4);
    const std::vector<double>& want = positions[n];
    // Form 0 the polynomial, 1 its selector form, 2 band Planck.
    for (int form = 0; form < 3; ++form) {
      // The number of outputs comes from the numpy positions; the canaries behind them catch a
      // walk that is too long.
      Out<double> out(want.size());
      const STypedData d = out.typed(), x = In(src);
      bool ok = false;
      const uint8_t* m = s.mask.data();
      if (form == 0) {
        ok = s.kind == 0   ? ToTemperatureCoeffs(d, x, s.width, s.height, s.area, k, 2, 2, kF)
             : s.kind == 1 ? ToTemperatureCoeffs(d, x, s.width, s.height, s.area, m, s.rowLength, k, 2, 2, kF)
                           : ToTemperatureCoeffs(d, x, s.width, s.height, s.lines, k, 2, 2, kF);
      } else if (form == 1) {
        const uint8_t* q = sel.data();
        ok = s.kind == 0   ? ToTemperatureCoeffs(d, x, q, s.width, s.height, s.area, ks, orders, 2, kF)
             : s.kind == 1 ? ToTemperatureCoeffs(d, x, q, s.width, s.height, s.area, m, s.rowLength, ks, orders, 2, kF)
                           : ToTemperatureCoeffs(d, x, q, s.width, s.height, s.lines, ks, orders, 2, kF);
      } else {
        ok = s.kind == 0   ? ToTemperaturePlanck(d, x, s.width, s.height, s.area, 14, 8, 2, kR)
             : s.kind == 1 ? ToTemperaturePlanck(d, x, s.width, s.height, s.area, m, s.rowLength, 14, 8, 2, kR)
                           : ToTemperaturePlanck(d, x, s.width, s.height, s.lines, 14, 8, 2, kR);
      }
      ASSERT_TRUE(ok) << "shape " << n << " form " << form;
      for (size_t i = 0; i < want.size(); ++i) {
        // The peer returns its numbers as doubles; a position is at most 13 * 9 - 1 = 116, which
        // converts back exactly.
        const size_t p = static_cast<size_t>(want[i]);
        const double v = src[p];
        // In these walks the selector belongs to the pixel, so it is read at position p, the same
        // index as the value. The destination is double, so the scalar's result is compared
        // without further rounding.
        const double expect = form == 0   ? ToTemperatureCoeffs(v, k, 2, 2, kF)
                              : form == 1 ? ToTemperatureCoeffs(v, ks[sel[p]], orders[sel[p]], 2, kF)
                                          : ToTemperaturePlanck(v, 14, 8, 2, kR);
        ASSERT_TRUE(Same(out.Got(i), expect)) << "shape " << n << " form " << form << " output " << i;
      }
      EXPECT_TRUE(out.UntouchedFrom(want.size())) << "shape " << n << " form " << form;
    }
  }
}

// Rows and columns at 65535 end their walks (counted in 32 bits), and their positions are
// r * width + c in full.
TEST(ToTemperatureForms, WalksEndAtTheLastCoordinate) {
  std::vector<float> src(65536);
  // The remainder keeps the values small and exact in float while still marking the end of the
  // array: position 65534 holds 534 and position 65535 holds 535.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i % 1000);
  const double k[] = {0, 1};
  const std::vector<uint8_t> selectors(65536, 0);
  const uint8_t* sel = selectors.data();
  const double* const ks[] = {k, k, k, k};
  const int orders[] = {1, 1, 1, 1};
  std::vector<uint8_t> mask(65536, 1);
  // Width 1: rows 65534 and 65535 are positions 65534 and 65535, as are columns 65534 and
  // 65535 of row 0.
  const std::vector<SScanLine> lines{{65535, 0, 0}, {0, 65534, 65535}};
  struct Case {
    const char* name;
    std::function<bool(STypedData)> call;
    std::vector<double> want;
  };
  // A 16-bit counter would go from 65535 back to 0 and never pass the bound, so the walk would not
  // end. The height is given as 0 in these calls, and the expected results show that the area or
  // line bounds alone decide how far a walk goes. With width 1 a column of 65534 in row 0 is
  // position 65534.
  const Case cases[] = {
      {"area to row 65535",
       [&](STypedData d) {
         return ToTemperatureCoeffs(d, In(src), 1, 0, SArea{65534, 0, 65535, 0}, k, 1, 1, kC);
       },
       {534, 535}},
      {"masked area to row 65535",
       [&](STypedData d) {
         return ToTemperatureCoeffs(d, In(src), 1, 0, SArea{65534, 0, 65535, 0}, mask.data(), 1, k, 1, 1, kC);
       },
       {534, 535}},
      {"selector area to row 65535",
       [&](STypedData d) {
         return ToTemperatureCoeffs(d, In(src), sel, 1, 0, SArea{65534, 0, 65535, 0}, ks, orders, 1, kC);
       },
       {534, 535}},
      {"planck area to row 65535",
       [&](STypedData d) {
         return ToTemperaturePlanck(d, In(src), 1, 0, SArea{65535, 0, 65535, 0}, 14, 8, 1, kK);
       },
       {ToTemperaturePlanck(535, 14, 8, 1, kK)}},
      {"area to column 65535",
       [&](STypedData d) {
         return ToTemperatureCoeffs(d, In(src), 1, 0, SArea{0, 65534, 0, 65535}, k, 1, 1, kC);
       },
       {534, 535}},
      {"scan line to column 65535",
       [&](STypedData d) { return ToTemperatureCoeffs(d, In(src), 1, 0, lines, k, 1, 1, kC); },
       {535, 534, 535}},
  };
  for (const Case& c : cases) {
    Out<double> out(c.want.size());
    ASSERT_TRUE(c.call(out.typed())) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out.Got(i), c.want[i]) << c.name << " " << i;
    EXPECT_TRUE(out.UntouchedFrom(c.want.size())) << c.name;
  }
}

TEST(ToTemperatureForms, LookupWorkedCases) {
  // The second interval is twice as steep as the first, so interpolating in the wrong one gives a
  // different number.
  const double X[] = {1, 2, 3}, Y[] = {10, 20, 40};
  struct Row {
    const char* what;
    double radiance;
    double scale;
    ETempType type;
    bool clamp;
    bool result;
    double want;
  };
  // 2.5 lies halfway between 2 and 3, so the result is halfway between 20 and 40, which is 30; a
  // radiance of 5 with scale 2 is the same point. Outside the table the scalar writes the
  // temperature at the nearer end even when it returns false: 3.5 gives 40 Celsius, or 313.15
  // Kelvin. In Fahrenheit 30 becomes 30 * 1.8 + 32 = 86.
  const Row rows[] = {
      {"2.5", 2.5, 1, kC, false, true, 30},
      {"below, clamp", 0.5, 1, kC, true, true, 10},
      {"below, no clamp", 0.5, 1, kC, false, false, 10},
      {"above", 3.5, 1, kK, false, false, 313.15},
      {"last entry", 3, 1, kC, false, true, 40},
      {"first entry", 1, 1, kC, false, true, 10},
      {"scale 2", 5, 2, kC, false, true, 30},
      {"Kelvin", 2.5, 1, kK, false, true, 303.15},
      {"Fahrenheit", 2.5, 1, kF, false, true, 86},
      {"Rankine", 2.5, 1, kR, false, true, 545.67},
      {"error scale", 2.5, 1, kErr, false, true, 30},
  };
  for (const Row& r : rows) {
    // Starts as NaN, so a row in which nothing is written fails the comparison.
    double t = kNaN;
    EXPECT_EQ(ToTemperatureLookup(t, r.radiance, X, Y, 3, r.clamp, r.scale, r.type), r.result) << r.what;
    EXPECT_NEAR(t, r.want, 1e-9) << r.what;
  }
  // NaN: interpolated with the search's last interval, true.
  double t = 0;
  EXPECT_TRUE(ToTemperatureLookup(t, kNaN, X, Y, 3, false, 1, kC));
  EXPECT_TRUE(std::isnan(t));
  // ToRadianceLookup: the temperature column searched, the radiance times the scale.
  struct Back {
    double temperature;
    ETempType type;
    bool result;
    double want;
  };
  // 303.15 Kelvin is 30 Celsius, halfway between 20 and 40, so the radiance is 2.5 and the scale 2
  // makes it 5. At 278.15 Kelvin, or 5 Celsius, the value is below the table: the result is false,
  // but the first radiance times the scale, 2, is written.
  for (const Back& b : {Back{303.15, kK, true, 5}, Back{278.15, kK, false, 2}, Back{40, kC, true, 6},
                        Back{86, kF, true, 5}, Back{545.67, kR, true, 5}, Back{100, kC, false, 6}}) {
    double r = kNaN;
    EXPECT_EQ(ToRadianceLookup(r, b.temperature, X, Y, 3, false, 2, b.type), b.result) << b.temperature;
    EXPECT_NEAR(r, b.want, 1e-9) << b.temperature;
  }
  // Fewer than 2 entries: false and nothing written, by the scalar and typed forms alike.
  const std::vector<double> src{2.5, 1.5, 0.5, 2};
  for (int32_t entries : {1, 0, -1}) {
    double s = -7;
    EXPECT_FALSE(ToTemperatureLookup(s, 2.5, X, Y, entries, true, 1, kC));
    EXPECT_FALSE(ToRadianceLookup(s, 20, X, Y, entries, true, 1, kC));
    EXPECT_EQ(s, -7);
    Out<double> out(4);
    // Even with no values to convert the answer is false, so the table size is checked before the
    // count is considered. The clamp flag does not excuse a table that is too small.
    EXPECT_FALSE(ToTemperatureLookup(out.typed(), In(src), 0u, X, Y, entries, true, 1, kC));
    const uint32_t list[] = {0};
    EXPECT_FALSE(ToTemperatureLookup(out.typed(), In(src), list, 1, X, Y, entries, true, 1, kC));
    EXPECT_TRUE(out.UntouchedFrom(0));
  }
  // Plain form, clamp off, third value below the table: false, two results written.
  {
    Out<double> out(4);
    // The first two values give 30 and 15. The third, 0.5, ends the call without a result of its
    // own, unlike the scalar, which would still store 10.
    EXPECT_FALSE(ToTemperatureLookup(out.typed(), In(src), 4, X, Y, 3, false, 1, kC));
    EXPECT_EQ(out.Got(0), 30);
    EXPECT_EQ(out.Got(1), 15);
    EXPECT_TRUE(out.UntouchedFrom(2));
    Out<float> clamped(4);
    EXPECT_TRUE(ToTemperatureLookup(clamped.typed(), In(src), 4, X, Y, 3, true, 1, kC));
    EXPECT_EQ(clamped.Got(2), 10);
    EXPECT_EQ(clamped.Got(3), 20);
  }
  // Index list 7, 2; NaN stops the plain and index forms whatever the clamp flag.
  {
    std::vector<double> frame(8, 1.0);
    // Only the elements the list names differ from 1.0, so a result of 10 would mean that the list
    // was not followed. Entry 5 leads to the NaN, which stops the call after two results.
    frame[7] = 2.5;
    frame[2] = 1.5;
    frame[5] = kNaN;
    const uint32_t list[] = {7, 2, 5};
    Out<double> out(3);
    EXPECT_FALSE(ToTemperatureLookup(out.typed(), In(frame), list, 3, X, Y, 3, true, 1, kC));
    EXPECT_EQ(out.Got(0), 30);
    EXPECT_EQ(out.Got(1), 15);
    EXPECT_TRUE(out.UntouchedFrom(2));
  }
  // Selector forms: a value equal to the first entry is outside (false with clamp off,
  // while the plain form interpolates it); a one-entry table with clamp on gives its one
  // temperature; selector 4, or a table of 0 entries, stops; NaN with clamp takes the last.
  {
    const double X1[] = {5}, Y1[] = {77};
    const double* const Xs[] = {X, X1, X, X};
    const double* const Ys[] = {Y, Y1, Y, Y};
    // Slot 1 has a single entry and slot 2 none. Slot 3 repeats the table of slot 0, so a case can
    // move between slots without changing the expected numbers.
    const int32_t entries[] = {3, 1, 0, 3};
    const std::vector<double> values{1, 2.5, 9, kNaN, 2.5, 0.5};
    struct Sel {
      const char* what;
      std::vector<uint8_t> selectors;
      bool clamp;
      bool result;
      std::vector<double> want;  // the outputs written
    };
    // With clamping the values 1, 2.5, 9, NaN, 2.5 and 0.5 give 10, 30, 40, 40, 30 and 10: both 9
    // and NaN take the last temperature. In the cases that stop, want holds only the results
    // stored before the stop.
    const Sel cases[] = {
        {"first entry, clamp off", {0, 0}, false, false, {}},
        {"first entry, clamp on", {0, 0, 3, 3, 0, 0}, true, true, {10, 30, 40, 40, 30, 10}},
        {"one entry", {1, 1, 1, 1, 1, 1}, true, true, {77, 77, 77, 77, 77, 77}},
        {"no entries", {3, 2}, true, false, {10}},
        {"selector 4", {3, 3, 4}, true, false, {10, 30}},
    };
    for (const Sel& c : cases) {
      std::vector<uint8_t> sel = c.selectors;
      // Padded to the number of values so that the spreading loop below can read one selector for
      // each. The calls themselves use only as many values as the case lists.
      sel.resize(values.size(), 0);
      // The index-selector form: the same values, the selectors found through the list.
      std::vector<uint8_t> spread(2 * values.size(), 9);
      std::vector<uint32_t> list(values.size());
      for (size_t i = 0; i < values.size(); ++i) {
        // Gives 10, 8, 6, 4, 2, 0: descending and even. The unused entries of spread keep 9, which
        // is no valid slot, so a selector read at i or at any odd index would stop the call.
        list[i] = static_cast<uint32_t>(2 * (values.size() - 1 - i));
        spread[list[i]] = sel[i];
      }
      for (bool listed : {false, true}) {
        Out<double> out(values.size());
        const uint32_t n = static_cast<uint32_t>(c.selectors.size());
        const bool ok =
            listed ? ToTemperatureLookup(out.typed(), In(values), list.data(), spread.data(), n, Xs, Ys, entries,
                                         c.clamp, 1, kC)
                   : ToTemperatureLookup(out.typed(), In(values), sel.data(), n, Xs, Ys, entries, c.clamp, 1, kC);
        EXPECT_EQ(ok, c.result) << c.what;
        // A call that succeeds must fill all n outputs; one that fails must leave everything after
        // the listed results untouched.
        const size_t written = c.result ? n : c.want.size();
        if (c.result) {
          ASSERT_EQ(c.want.size(), n) << c.what;
        }
        for (size_t i = 0; i < written; ++i) EXPECT_EQ(out.Got(i), c.want[i]) << c.what << " " << i;
        EXPECT_TRUE(out.UntouchedFrom(written)) << c.what << (listed ? " listed" : "");
      }
    }
  }
}

// The table forms per element against the scalar on random values and tables, every pair.
TEST(ToTemperatureForms, LookupAgainstScalar) {
  std::mt19937_64 rng(103);
  ForEachPair([&]<class Src, class Dst>() {
    std::vector<double> X(9), Y(9);
    double x = 0.01, y = -20;
    for (size_t j = 0; j < X.size(); ++j) {
      // Every step is at least 0.01, so the table rises strictly, as a search needs. The
      // temperatures rise too, by at least 1 each.
      X[j] = x += std::uniform_real_distribution<double>(0.01, 1)(rng);
      Y[j] = y += std::uniform_real_distribution<double>(1, 30)(rng);
    }
    std::vector<Src> src(40);
    for (auto& v : src) v = static_cast<Src>(std::uniform_real_distribution<double>(0, 12)(rng));
    // Multiplied by the scale of 1.5 that the calls divide out again, so the first nine values
    // land on the table entries, or next to them after rounding.
    for (size_t j = 0; j < X.size(); ++j) src[j] = static_cast<Src>(X[j] * 1.5);  // on the entries
    const double* const Xs[] = {X.data(), X.data(), X.data(), X.data()};
    const double* const Ys[] = {Y.data(), Y.data(), Y.data(), Y.data()};
    const int32_t entries[] = {9, 9, 9, 9};
    std::vector<uint8_t> sel(src.size());
    for (auto& s : sel) s = static_cast<uint8_t>(rng() % 4);
    for (ETempType type : {kC, kF, kK, kR}) {
      Out<Dst> plain(src.size()), selected(src.size());
      const uint32_t n = static_cast<uint32_t>(src.size());
      ASSERT_TRUE(ToTemperatureLookup(plain.typed(), In(src), n, X.data(), Y.data(), 9, true, 1.5, type));
      ASSERT_TRUE(ToTemperatureLookup(selected.typed(), In(src), sel.data(), n, Xs, Ys, entries, true, 1.5, type));
      for (uint32_t i = 0; i < n; ++i) {
        double t = kNaN;
        EXPECT_TRUE(ToTemperatureLookup(t, src[i], X.data(), Y.data(), 9, true, 1.5, type));
        EXPECT_TRUE(Same(plain.Got(i), tqa::num::convert<Dst>(t))) << i;
        // On an entry the plain and selector forms may choose different neighbouring intervals, or
        // clamp instead of interpolating, which can change the last bits. The first nine values
        // therefore get a relative tolerance, and only the rest must be identical.
        EXPECT_NEAR(selected.Got(i), plain.Got(i), std::abs(plain.Got(i)) * 1e-6) << i;
        if (i >= X.size()) {
          EXPECT_TRUE(Same(selected.Got(i), plain.Got(i))) << i;
        }
      }
    }
  });
}

TEST(ToTemperatureForms, PlanckAndRbfWorkedCases) {
  struct Row {
    const char* what;
    double got;
    double want;
    double tolerance;
  };
  // Worked by hand for the 8 to 12 band: its middle is 10, and 100000 is the fifth power of that.
  // The logarithm is of 47642.64 / 10000 + 1 = 5.764264, about 1.7517, which gives about 821.40
  // Kelvin or 548.25 Celsius.
  const double tk = 14388.3 / (10 * std::log(47642.64 / (100000 * 0.1) + 1));
  // R / signal + F is 500000 / 5000 + 1 = 101, and 1400 / ln(101) is about 303.351 Kelvin.
  const double rbf = 1400 / std::log(101.0);
  // The offset is taken from the signal first: 5000 - 1000 leaves 4000, and 1400 / ln(126) is
  // 289.479. A signal at or below the offset gives absolute zero in the requested scale. For the
  // signal of 1e12 with F 1, the plain formula would reach about 2.8e9 Kelvin; the expected
  // 7.0007e6 shows that the logarithm's argument is kept away from 1.
  const Row rows[] = {
      {"Planck 0.1 Celsius", ToTemperaturePlanck(0.1, 12, 8, 1, kC), 548.25, 0.01},
      {"Planck 0.1 Kelvin", ToTemperaturePlanck(0.1, 12, 8, 1, kK), tk, 1e-9},
      {"Planck 0.1 Fahrenheit", ToTemperaturePlanck(0.1, 12, 8, 1, kF), tk * 1.8 - 459.67, 1e-9},
      {"Planck 0.1 Rankine", ToTemperaturePlanck(0.1, 12, 8, 1, kR), tk * 1.8, 1e-9},
      {"Planck 0.1 error scale", ToTemperaturePlanck(0.1, 12, 8, 1, kErr), tk - 273.15, 1e-9},
      {"Planck radiance 0", ToTemperaturePlanck(0, 12, 8, 1, kC), -273.15, 0},
      {"Planck radiance 0, Fahrenheit", ToTemperaturePlanck(0, 12, 8, 1, kF), -459.67, 0},
      {"Planck law back", ToRadiancePlanck(548.25, 12, 8, 1, kC), 0.1, 1e-5},
      {"RBF", ToTemperatureRBF(5000, 500000, 1400, 1, 0, 0, 0, 0, 0, 1, kK), rbf, 1e-9},
      {"RBF 303.351", ToTemperatureRBF(5000, 500000, 1400, 1, 0, 0, 0, 0, 0, 1, kK), 303.351, 1e-3},
      {"RBF Celsius", ToTemperatureRBF(5000, 500000, 1400, 1, 0, 0, 0, 0, 0, 1, kC), 30.201, 1e-3},
      {"RBF Fahrenheit", ToTemperatureRBF(5000, 500000, 1400, 1, 0, 0, 0, 0, 0, 1, kF), 86.361, 1e-3},
      {"RBF Rankine", ToTemperatureRBF(5000, 500000, 1400, 1, 0, 0, 0, 0, 0, 1, kR), 546.031, 1e-3},
      {"RBF error scale", ToTemperatureRBF(5000, 500000, 1400, 1, 0, 0, 0, 0, 0, 1, kErr), rbf - 273.15, 1e-9},
      {"RBF scale 2", ToTemperatureRBF(10000, 500000, 1400, 1, 0, 0, 0, 0, 0, 2, kK), rbf, 1e-9},
      {"RBF offset", ToTemperatureRBF(5000, 500000, 1400, 1, 1000, 0, 0, 0, 0, 1, kK), 289.479, 1e-3},
      {"RBF at the offset", ToTemperatureRBF(1000, 500000, 1400, 1, 1000, 0, 0, 0, 0, 1, kC), -273.15, 0},
      {"RBF below the offset", ToTemperatureRBF(900, 500000, 1400, 1, 1000, 0, 0, 0, 0, 1, kF), -459.67, 0},
      {"RBF huge signal, F 1", ToTemperatureRBF(1e12, 500000, 1400, 1, 0, 0, 0, 0, 0, 1, kK), 7.0007e6, 100},
      {"RBF huge signal, F 2", ToTemperatureRBF(1e12, 500000, 1400, 2, 0, 0, 0, 0, 0, 1, kK), 2019.19, 0.01},
      {"RBF F 0.5", ToTemperatureRBF(5000, 500000, 1400, 0.5, 0, 0, 0, 0, 0, 1, kK), 303.677, 1e-3},
      {"RBF B 0", ToTemperatureRBF(5000, 500000, 0, 1, 0, 0, 0, 0, 0, 1, kK), 0, 0},
      {"RBF floats ignored", ToTemperatureRBF(5000, 500000, 1400, 1, 0, kNaN, -1, 1e30f, 0, 1, kK), rbf, 0},
  };
  for (const Row& r : rows) EXPECT_NEAR(r.got, r.want, r.tolerance) << r.what;
  // The law must rise with temperature, which a check at one point cannot show.
  EXPECT_LT(ToRadiancePlanck(500, 12, 8, 1, kC), ToRadiancePlanck(548.25, 12, 8, 1, kC));

  // Typed Planck and RBF forms per element against their scalars, every pair; the index
  // and selector forms read what they should.
  std::mt19937_64 rng(105);
  ForEachPair([&]<class Src, class Dst>() {
    std::vector<Src> src = Radiances<Src>(rng, 23);
    std::vector<Src> signal(src.size());
    // Runs from below both offsets to far above them, so the absolute-zero branch and the
    // logarithm are both used.
    for (auto& v : signal) v = static_cast<Src>(std::uniform_real_distribution<double>(-500, 1e5)(rng));
    signal[1] = static_cast<Src>(kNaN);
    const uint32_t n = static_cast<uint32_t>(src.size());
    // Out of order and with 3 twice, from the first element to the last of the 23. Index 1 leads
    // to the NaN signal.
    std::vector<uint32_t> list{3, 1, 22, 0, 3};
    std::vector<uint8_t> sel(src.size());
    // Only selectors 0 and 1, because the parameter arrays below have two entries.
    for (auto& s : sel) s = static_cast<uint8_t>(rng() % 2);
    const double R[] = {500000, 250000}, B[] = {1400, 1500}, F[] = {1, 2}, O[] = {0, 100};
    // NaN and 1e30 would spoil any result they entered. The expected values are computed with
    // zeros in their place, so a match shows that the four float parameters have no effect.
    const float fl[] = {std::numeric_limits<float>::quiet_NaN(), 1e30f};
    for (ETempType type : {kC, kF, kK, kR, kErr}) {
      Out<Dst> planck(n), planckListed(list.size()), rbf(n), rbfListed(list.size()), rbfSel(n), rbfListSel(list.size());
      const uint32_t ln = static_cast<uint32_t>(list.size());
      ASSERT_TRUE(ToTemperaturePlanck(planck.typed(), In(src), n, 14, 8, 1.5, type));
      ASSERT_TRUE(ToTemperaturePlanck(planckListed.typed(), In(src), list.data(), ln, 14, 8, 1.5, type));
      ASSERT_TRUE(ToTemperatureRBF(rbf.typed(), In(signal), n, 500000, 1400, 1.5, 20, 1, 2, 3, 4, 2, type));
      ASSERT_TRUE(
          ToTemperatureRBF(rbfListed.typed(), In(signal), list.data(), ln, 500000, 1400, 1.5, 20, 1, 2, 3, 4, 2, type));
      ASSERT_TRUE(ToTemperatureRBF(rbfSel.typed(), In(signal), sel.data(), n, R, B, F, O, fl, fl, fl, fl, 2, type));
      ASSERT_TRUE(ToTemperatureRBF(rbfListSel.typed(), In(signal), list.data(), sel.data(), ln, R, B, F, O, fl, fl, fl,
                                   fl, 2, type));
      // Expected result of the selector forms: the scalar with the parameters of slot q, rounded
      // to the destination type.
      const auto rbfOf = [&](double s, int q) {
        return tqa::num::convert<Dst>(ToTemperatureRBF(s, R[q], B[q], F[q], O[q], 0, 0, 0, 0, 2, type));
      };
      for (uint32_t i = 0; i < n; ++i) {
        EXPECT_TRUE(Same(planck.Got(i), tqa::num::convert<Dst>(ToTemperaturePlanck(src[i], 14, 8, 1.5, type))));
        EXPECT_TRUE(Same(rbf.Got(i), tqa::num::convert<Dst>(
                                         ToTemperatureRBF(signal[i], 500000, 1400, 1.5, 20, 0, 0, 0, 0, 2, type))));
        EXPECT_TRUE(Same(rbfSel.Got(i), rbfOf(signal[i], sel[i])));
      }
      for (uint32_t i = 0; i < ln; ++i) {
        // The index forms must give the same bits as the plain form at the listed element, so they
        // are compared with its output and not with the scalar again.
        EXPECT_TRUE(Same(planckListed.Got(i), planck.Got(list[i])));
        EXPECT_TRUE(Same(rbfListed.Got(i), rbf.Got(list[i])));
        // The value is signal[i] while the selector is sel[list[i]], the same rule as for the
        // polynomial's index-selector form.
        EXPECT_TRUE(Same(rbfListSel.Got(i), rbfOf(signal[i], sel[list[i]])));
      }
      EXPECT_TRUE(planck.UntouchedFrom(n) && rbfSel.UntouchedFrom(n) && rbfListSel.UntouchedFrom(ln));
    }
  });
}

// The band law undoes its inverse to 1e-12 over eight decades of radiance, in every scale.
TEST(ToTemperatureForms, PlanckRoundTrip) {
  for (auto [upper, lower] : {std::pair{12.0, 8.0}, {14.0, 8.0}, {5.0, 3.0}}) {
    for (double scale : {1.0, 1e4}) {
      for (ETempType type : {kC, kF, kK, kR, kErr}) {
        // A step of 0.25 is exact in binary, so the loop reaches 1 exactly and covers 37 radiances
        // from 1e-8 to 10.
        for (double e = -8; e <= 1; e += 0.25) {
          const double L = std::pow(10.0, e);
          const double back =
              ToRadiancePlanck(ToTemperaturePlanck(L, upper, lower, scale, type), upper, lower, scale, type);
          // The ratio makes the tolerance relative. An absolute limit of 1e-12 would ask much less
          // of a radiance of 1e-8 than of one of 10.
          EXPECT_NEAR(back / L, 1.0, 1e-12)
              << upper << "-" << lower << " scale " << scale << " type " << static_cast<int>(type) << " L " << L;
        }
      }
    }
  }
}

// The forms that read value i before writing result i, run in place, equal a separate run.
TEST(ToTemperatureForms, InPlaceEqualsSeparateBuffers) {
  std::mt19937_64 rng(7);
  // Nine coefficients for order 8, shrinking quickly so that the high powers do not swamp the rest
  // at radiances up to about 20.
  const double k[] = {1.5, -0.25, 3e-3, 1e-6, -2e-9, 1e-12, 3e-15, 1e-18, 1e-21};
  const double* const ks[] = {k, k, k, k};
  const int orders[] = {3, 8, 1, 6};
  const double X[] = {0, 1, 5, 10, 30}, Y[] = {-40, 0, 100, 250, 900};
  const double* const Xs[] = {X, X, X, X};
  const double* const Ys[] = {Y, Y, Y, Y};
  const int32_t entries[] = {5, 5, 5, 5};
  const double R[] = {5e5, 4e5, 3e5, 2e5}, B[] = {1400, 1400, 1500, 1500}, F[] = {1, 2, 0.5, 1}, O[] = {0, 1, 2, 3};
  const float fl[] = {0, 0, 0, 0};
  auto check = [&]<class T>() {
    std::vector<T> src = Radiances<T>(rng, 37);
    // Twice as many selectors as values, so the index-selector lists can point beyond the source
    // length. That is allowed, because the list is used for the selectors only.
    std::vector<uint8_t> sel(src.size() * 2);
    for (auto& s : sel) s = static_cast<uint8_t>(rng() % 4);
    std::vector<uint32_t> list(src.size());
    // 7 has no common factor with the 74 selectors, so the 37 list entries are all different and
    // jump about instead of rising with i.
    for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<uint32_t>((i * 7) % sel.size());
    const uint32_t n = static_cast<uint32_t>(src.size());
    using Call = std::function<bool(STypedData, STypedData)>;
    // The plain index forms are left out: they read the source at list[i], which may already have
    // been overwritten in place. The forms here read value i and then write result i. The RBF
    // calls use a scale of 1e-4, which lifts the small radiances to signals of up to about 200000.
    const std::pair<const char*, Call> calls[] = {
        {"coeffs plain order 3", [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, n, k, 3, 2, kK); }},
        {"coeffs plain order 8", [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, n, k, 8, 2, kK); }},
        {"coeffs selector",
         [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, sel.data(), n, ks, orders, 2, kF); }},
        {"coeffs index-selector",
         [&](auto d, auto s) { return ToTemperatureCoeffs(d, s, list.data(), sel.data(), n, ks, orders, 2, kF); }},
        {"lookup plain", [&](auto d, auto s) { return ToTemperatureLookup(d, s, n, X, Y, 5, true, 1, kR); }},
        {"lookup selector",
         [&](auto d, auto s) { return ToTemperatureLookup(d, s, sel.data(), n, Xs, Ys, entries, true, 1, kR); }},
        {"lookup index-selector",
         [&](auto d, auto s) {
           return ToTemperatureLookup(d, s, list.data(), sel.data(), n, Xs, Ys, entries, true, 1, kR);
         }},
        {"planck plain", [&](auto d, auto s) { return ToTemperaturePlanck(d, s, n, 14, 8, 1, kC); }},
        {"rbf plain", [&](auto d, auto s) { return ToTemperatureRBF(d, s, n, 5e5, 1400, 1, 0, 0, 0, 0, 0, 1e-4, kC); }},
        {"rbf selector",
         [&](auto d, auto s) { return ToTemperatureRBF(d, s, sel.data(), n, R, B, F, O, fl, fl, fl, fl, 1e-4, kC); }},
    };
    for (const auto& [name, call] : calls) {
      // Both start as the source, so that a call that stops leaves the same tail in each.
      std::vector<T> separate = src, inPlace = src;
      // The first run reads src and writes to another buffer; the second uses one buffer for both.
      // Source and destination have the same type here, so elements line up byte for byte.
      const bool a = call({separate.data(), Code<T>()}, In(src));
      const bool b = call({inPlace.data(), Code<T>()}, {inPlace.data(), Code<T>()});
      // The results are compared with each other and not with true, because the plain lookup stops
      // at the NaN at index 6 even with clamping on. Both runs must stop at the same place.
      EXPECT_EQ(a, b) << name;
      for (size_t i = 0; i < src.size(); ++i) EXPECT_TRUE(Same(inPlace[i], separate[i])) << name << " " << i;
    }
  };
  check.template operator()<float>();
  check.template operator()<double>();
}
