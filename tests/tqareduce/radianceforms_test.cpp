// Counts to radiance with range flags, index lists and per-pixel selectors: the worked
// cases of the range test and the selectors as tables, run through every form they apply
// to; and, over every pair of element types and orders -3 to 7, each form against the one
// it extends: clamping = the plain result through the numpy range-test model
// (tests/peers/rangetest.py), listed = plain over the gathered source and background,
// one selector value throughout = the one-set form, and a frame mixing selectors up to 255
// against the scalar ToRadiance and the model, inside canaries and exactly sized arrays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "peer_checks.h"
#include "radiance_cases.h"
#include "tqa/numcast.h"
#include "tqareduce/radiance.h"

using radiancecases::CallForm;
using radiancecases::Code;
using radiancecases::FormArgs;
using radiancecases::kCanary;
using tqa::EDataType;
using tqa::STypedData;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Element i of a Flt32 or Flt64 buffer as a double.
double At(const std::vector<unsigned char>& buffer, EDataType type, size_t i) {
  return type == EDataType::Flt32 ? tqa::num::load<float>(buffer.data() + 4 * i)
                                  : tqa::num::load<double>(buffer.data() + 8 * i);
}

// One set of parameters and limits spread over the per-selector arrays at entry s, the
// other entries holding values that would show if read (NaN limits, skipping orders).
struct SelectorSets {
  std::vector<double> low, high, clampLow, clampHigh, background, scale;
  std::vector<const double*> coeffs, pixelBackground;
  std::vector<int> orders;
  explicit SelectorSets(size_t n)
      : low(n, kNaN), high(n, kNaN), clampLow(n, kNaN), clampHigh(n, kNaN), background(n, kNaN), scale(n, kNaN),
        coeffs(n, nullptr), pixelBackground(n, nullptr), orders(n, -3) {}
  void Set(size_t s, const FormArgs& a) {
    low[s] = a.lowLimit, high[s] = a.highLimit, clampLow[s] = a.clampLow, clampHigh[s] = a.clampHigh;
    background[s] = a.background, scale[s] = a.scale, coeffs[s] = a.coeffs, orders[s] = a.order;
    pixelBackground[s] = a.pixelBackground;
  }
  void Into(FormArgs& a) const {
    a.lowLimits = low.data(), a.highLimits = high.data(), a.clampLows = clampLow.data();
    a.clampHighs = clampHigh.data(), a.coeffSets = coeffs.data(), a.orders = orders.data();
    a.pixelBackgrounds = pixelBackground.data(), a.backgrounds = background.data(), a.scales = scale.data();
  }
};

}  // namespace

class RadianceFormPaths : public tqatest::KernelPathTest {};
INSTANTIATE_TEST_SUITE_P(Paths, RadianceFormPaths, testing::ValuesIn(radiancecases::Paths()),
                         tqatest::KernelPathName);

// The range test's worked values, order 0 over a Flt64 source (the result is x times the
// scale), each row through the eight forms with status bytes: one set for the call, and
// the same set at selector value 6 of eight (the other seven would show if read). Each
// row runs as it stands and repeated to 19 elements (the vector path's groups and rest).
TEST_P(RadianceFormPaths, RangeTestCases) {
  struct Row {
    const char* what;
    EDataType dst;
    double scale, lo, hi, cLo, cHi;
    std::vector<double> src;
    std::vector<uint8_t> before;
    std::vector<double> values;
    std::vector<uint8_t> after;
  };
  const Row rows[] = {
      {"limits 10/20, clamps 5/25", EDataType::Flt32, 1, 10, 20, 5, 25,
       {15, 11, 10, 20, 3, 30, 25, 5, 30, 15},
       {0, 0, 0, 0, 0, 0, 0, 0, 32, 32},
       {15, 11, 10, 20, 5, 25, 25, 5, 25, 15},
       {0, 0, 1, 1, 2, 4, 1, 1, 36, 32}},
      {"clamps 12/18", EDataType::Flt64, 1, 10, 20, 12, 18, {19, 21, 9}, {0, 0, 0}, {19, 18, 12}, {0, 4, 2}},
      {"crossed clamps", EDataType::Flt64, 1, 10, 20, 30, 0, {3, 25, 15}, {0, 0, 0}, {0, 0, 15}, {4, 4, 0}},
      {"crossed clamps, float", EDataType::Flt32, 1, 10, 20, 30, 0, {3, 25, 15}, {0, 0, 0}, {0, 0, 15}, {4, 4, 0}},
      {"limits 0/100, clamps -5/90", EDataType::Flt32, 1, 0, 100, -5, 90,
       {50, 95, 100, 0, -3, -10}, {0, 0, 0, 0, 0, 0}, {50, 95, 90, 0, -3, -5}, {0, 0, 4, 1, 1, 2}},
      {"low limit at or above the high one", EDataType::Flt64, 1, 20, 10, -100, 100, {15, -50, kNaN}, {0, 0, 0},
       {15, -50, kNaN}, {1, 1, 0}},
      {"accumulation", EDataType::Flt64, 1, 10, 20, 5, 25, {30, 3}, {2, 4}, {25, 5}, {6, 6}},
      {"NaN value, never flagged", EDataType::Flt32, 1, 10, 20, 5, 25, {kNaN}, {8}, {kNaN}, {8}},
      {"NaN low limit: no low side", EDataType::Flt64, 1, kNaN, 20, 5, 25, {3, 20}, {0, 0}, {3, 20}, {0, 1}},
      {"NaN high limit: no high side", EDataType::Flt64, 1, 10, kNaN, 5, 25, {30, 10}, {0, 0}, {30, 10}, {0, 1}},
      {"NaN clampHigh never stored", EDataType::Flt32, 1, 10, 20, 5, kNaN, {30, 3}, {0, 0}, {30, 5}, {1, 2}},
      {"NaN clampLow never stored", EDataType::Flt32, 1, 10, 20, kNaN, 25, {3, 30}, {0, 0}, {3, 25}, {1, 4}},
      {"NaN scale", EDataType::Flt64, kNaN, 10, 20, 5, 25, {3, 15, 30}, {1, 0, 2}, {kNaN, kNaN, kNaN}, {1, 0, 2}},
      // The test sees the stored value: a float destination narrows first.
      {"0.1 against 0.10000000001, float", EDataType::Flt32, 0.1, 0, 0.10000000001, 0, 1, {1}, {0},
       {static_cast<float>(0.1)}, {1}},
      {"0.1 against 0.10000000001, double", EDataType::Flt64, 0.1, 0, 0.10000000001, 0, 1, {1}, {0}, {0.1}, {0}},
      {"0.99999999999 against 1.0, float", EDataType::Flt32, 1, 0, 1.0, 0, 2, {0.99999999999}, {0}, {1.0}, {1}},
      {"0.99999999999 against 1.0, double", EDataType::Flt64, 1, 0, 1.0, 0, 2, {0.99999999999}, {0}, {0.99999999999},
       {0}},
      {"the float above 0.1 clamped to itself", EDataType::Flt32, 1, 0, 0.05, 0, 0.1, {0.1}, {0},
       {static_cast<float>(0.1)}, {4}},
      {"0.1 kept in a double", EDataType::Flt64, 1, 0, 0.05, 0, 0.1, {0.1}, {0}, {0.1}, {1}},
      {"infinities of a float meet the test", EDataType::Flt32, 1, 10, 20, 5, 25, {1e39, -1e39}, {0, 0}, {25, 5},
       {4, 2}},
      {"a clamp value beyond float stored as infinity", EDataType::Flt32, 1, 10, 20, -1e39, 1e39, {1e40, -1e40},
       {0, 0}, {kInf, -kInf}, {4, 2}},
  };
  std::vector<Row> repeated;
  for (const Row& r : rows) {
    repeated.push_back(r);
    Row& longer = repeated.emplace_back(r);
    while (longer.src.size() < 19) {
      longer.src.insert(longer.src.end(), r.src.begin(), r.src.end());
      longer.before.insert(longer.before.end(), r.before.begin(), r.before.end());
      longer.values.insert(longer.values.end(), r.values.begin(), r.values.end());
      longer.after.insert(longer.after.end(), r.after.begin(), r.after.end());
    }
  }
  for (const Row& r : repeated) {
    const uint32_t n = static_cast<uint32_t>(r.src.size());
    std::vector<uint32_t> identity(n);
    for (uint32_t i = 0; i < n; ++i) identity[i] = i;
    const std::vector<uint8_t> sixes(n, 6);
    FormArgs a;
    a.indices = identity.data(), a.selectors = sixes.data(), a.count = n;
    a.lowLimit = r.lo, a.highLimit = r.hi, a.clampLow = r.cLo, a.clampHigh = r.cHi;
    a.order = 0, a.scale = r.scale;
    SelectorSets sets(8);
    sets.Set(6, a);
    sets.Into(a);
    for (int form = 2; form <= 9; ++form) {
      const size_t width = r.dst == EDataType::Flt32 ? 4 : 8;
      std::vector<unsigned char> out((n + 1) * width, kCanary);
      std::vector<uint8_t> flags = r.before;
      flags.push_back(kCanary);
      a.flags = flags.data();
      ASSERT_TRUE(CallForm(form, {out.data(), r.dst}, {const_cast<double*>(r.src.data()), EDataType::Flt64}, a));
      for (uint32_t i = 0; i < n; ++i) {
        const double got = At(out, r.dst, i);
        EXPECT_TRUE(got == r.values[i] || (std::isnan(got) && std::isnan(r.values[i])))
            << r.what << ", form " << form << ", element " << i << ": " << got;
      }
      EXPECT_EQ(std::vector<uint8_t>(flags.begin(), flags.end() - 1), r.after) << r.what << ", form " << form;
      EXPECT_EQ(flags.back(), kCanary) << r.what;
      EXPECT_EQ(out[n * width], kCanary) << r.what;
    }
  }
}

// The selector forms' worked values: each row a frame, its selectors, the sets it uses
// and the destination it gives, through the forms it names (the listed ones with the
// list given, or the identity list).
TEST(RadianceForms, SelectorCases) {
  const double k102[] = {10, 2}, k12[] = {1, 2}, ones[] = {1, 1, 1, 1, 1, 1, 1}, square[] = {0, 0, 1};
  const double bgArray[] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Set {
    int order;
    const double* coeffs;
    double background;
    const double* pixelBackground;
    double scale;
  };
  struct Row {
    const char* what;
    std::vector<int> forms;
    std::vector<double> src;
    std::vector<uint8_t> selectors;
    std::vector<uint32_t> indices;  // empty: the identity
    std::vector<Set> sets;          // at selector values 0, 1, ...
    std::vector<double> want;       // NaN: the element keeps its old value
  };
  const Row rows[] = {
      {"orders 1 and -1 by selector", {11, 15, 4, 8}, {5, 5, 5}, {0, 1, 0}, {},
       {{1, k102, 1, nullptr, 3}, {-1, k102, 1, nullptr, 3}}, {60, 34, 60}},
      {"two selectors", {10, 11, 14, 15, 4, 5, 8, 9}, {10, 10}, {0, 1}, {},
       {{1, k12, 0, nullptr, 0.5}, {0, nullptr, 0, nullptr, 3}}, {10.5, 30}},
      {"a null background array and an array", {10, 14, 5, 9}, {5, 5, 5}, {0, 1, 1}, {},
       {{-1, k102, 0, nullptr, 3}, {-1, k102, 0, bgArray, 3}}, {40, 34, ((5 - 2.0) * 2) * 3 + 10}},
      {"order -3 skips its elements only", {10, 11, 14, 15, 4, 5, 8, 9}, {5, 5, 5}, {1, 0, 1}, {},
       {{1, k102, 1, nullptr, 3}, {-3, nullptr, 0, nullptr, 0}}, {kNaN, 60, kNaN}},
      {"listed 7, 2, 7, one background", {15, 8}, {0, 0, 4, 0, 0, 0, 0, 6, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
       {7, 2, 7}, {{-2, k102, 2, nullptr, 1}, {0, nullptr, 0, nullptr, 2}},
       {(6 - 2.0) * 2 + 10, 8, (6 - 2.0) * 2 + 10}},
      {"listed 7, 2, 7", {14, 9}, {0, 0, 4, 0, 0, 0, 0, 6, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {7, 2, 7},
       {{-2, k102, 2, bgArray, 1}, {0, nullptr, 0, nullptr, 2}}, {(6 - 7.0) * 2 + 10, 8, (6 - 7.0) * 2 + 10}},
      {"listed 3, 0, 3 over selectors 0, 1, 0, 1", {14, 9}, {1, 2, 3, 4}, {0, 1, 0, 1}, {3, 0, 3},
       {{-1, k102, 0, nullptr, 1}, {-1, k102, 0, bgArray, 1}}, {(4 - 3.0) * 2 + 10, 1 * 2 + 10, (4 - 3.0) * 2 + 10}},
      {"order 6 at 2, order 5 at 0", {10, 11, 4}, {2, 0}, {0, 1}, {},
       {{6, ones, 0, nullptr, 1}, {5, ones, 0, nullptr, 3}}, {127, 3}},
      {"background of a value only for orders -1 and -2", {11, 15}, {5, 5}, {0, 1}, {},
       {{2, square, 100, nullptr, 1}, {-2, k102, 100, nullptr, 1}}, {25, (5 - 100.0) * 2 + 10}},
  };
  for (const Row& r : rows) {
    const uint32_t frame = static_cast<uint32_t>(r.src.size());
    std::vector<uint32_t> indices = r.indices;
    if (indices.empty())
      for (uint32_t i = 0; i < frame; ++i) indices.push_back(i);
    const uint32_t n = static_cast<uint32_t>(indices.size());
    SelectorSets sets(r.sets.size());
    for (size_t s = 0; s < r.sets.size(); ++s) {
      FormArgs one;
      one.order = r.sets[s].order, one.coeffs = r.sets[s].coeffs, one.background = r.sets[s].background;
      one.pixelBackground = r.sets[s].pixelBackground, one.scale = r.sets[s].scale;
      one.lowLimit = -1e300, one.highLimit = 1e300, one.clampLow = 0, one.clampHigh = 0;
      sets.Set(s, one);
    }
    FormArgs a;
    a.indices = indices.data(), a.selectors = r.selectors.data(), a.count = n;
    sets.Into(a);
    for (int form : r.forms) {
      for (EDataType dst : {EDataType::Flt32, EDataType::Flt64}) {
        const size_t width = dst == EDataType::Flt32 ? 4 : 8;
        std::vector<unsigned char> out((n + 1) * width, kCanary);
        std::vector<uint8_t> flags(n + 1, kCanary);
        a.flags = flags.data();
        ASSERT_TRUE(CallForm(form, {out.data(), dst}, {const_cast<double*>(r.src.data()), EDataType::Flt64}, a));
        for (uint32_t i = 0; i < n; ++i) {
          const double want = std::isnan(r.want[i]) ? At(std::vector<unsigned char>(width, kCanary), dst, 0)
                              : dst == EDataType::Flt32 ? static_cast<float>(r.want[i])
                                                        : r.want[i];
          EXPECT_EQ(At(out, dst, i), want) << r.what << ", form " << form << ", element " << i;
        }
        EXPECT_EQ(out[n * width], kCanary) << r.what;
        EXPECT_EQ(flags, std::vector<uint8_t>(n + 1, kCanary)) << r.what << ", form " << form;
      }
    }
  }
  // The order-2 square in double for every source type.
  struct Square {
    STypedData src;
    double want;
  };
  const uint16_t u16[] = {50000};
  const int32_t i32[] = {-50000};
  const uint32_t u32[] = {100000};
  const float f32[] = {4097};
  const double* const squares[] = {square};
  const int two[] = {2};
  const double one[] = {1}, none[] = {0};
  const uint8_t sel0[] = {0};
  for (const Square& q : {Square{{const_cast<uint16_t*>(u16), EDataType::UInt16}, 2500000000.0},
                          Square{{const_cast<int32_t*>(i32), EDataType::Int32}, 2500000000.0},
                          Square{{const_cast<uint32_t*>(u32), EDataType::UInt32}, 10000000000.0},
                          Square{{const_cast<float*>(f32), EDataType::Flt32}, 16785409.0}}) {
    double out = 0;
    ASSERT_TRUE(tqa::reduce::ToRadiance({&out, EDataType::Flt64}, q.src, sel0, 1, squares, two, none, one));
    EXPECT_EQ(out, q.want);
  }
}

namespace {

// The comparisons that wait for the range-test model: what a kernel gave, values then
// status bytes, beside the case sent to the peer.
struct ModelChecks {
  peercheck::Cases peer;
  std::vector<std::vector<double>> got;
  std::vector<std::string> what;

  // values: the unchecked results as stored (doubles), flags: the bytes before the call.
  void Add(const std::string& label, const std::vector<double>& values, const std::vector<uint8_t>& flags,
           const std::vector<double> (&limits)[4], const std::vector<bool>& active, bool narrow,
           const std::vector<double>& result, const std::vector<uint8_t>& resultFlags) {
    peer.Add("range").Numbers("v", values).Numbers("f", std::vector<double>(flags.begin(), flags.end()));
    peer.Numbers("lo", limits[0]).Numbers("hi", limits[1]).Numbers("clo", limits[2]).Numbers("chi", limits[3]);
    peer.Int("narrow", narrow ? 1 : 0).Flags("active", active);
    std::vector<double> g = result;
    g.insert(g.end(), resultFlags.begin(), resultFlags.end());
    got.push_back(std::move(g));
    what.push_back(label);
  }
  void Check() {
    const auto want = peer.Run("rangetest.py");
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(peercheck::SameBits(got[i], want[i])) << what[i];
  }
};

}  // namespace

TEST_P(RadianceFormPaths, EachFormAgainstTheFormItExtends) {
  std::mt19937_64 rng(86);
  constexpr uint32_t kFrame = 24, kCount = 17;
  constexpr uint8_t kSet = 200;  // the one selector value of the one-set comparisons
  ModelChecks model;
  radiancecases::ForEachPair([&]<class Src, class Dst>() {
    const EDataType dstType = Code<Dst>();
    const size_t width = sizeof(Dst);
    const std::vector<Src> src = radiancecases::SourceValues<Src>(rng, kFrame);
    const STypedData s{const_cast<Src*>(src.data()), Code<Src>()};
    std::vector<double> coeffs(8), pixelBg(kFrame), coeffs2(8);
    for (auto& c : coeffs) c = std::uniform_real_distribution<double>(-2, 2)(rng);
    for (auto& c : coeffs2) c = std::uniform_real_distribution<double>(-1, 1)(rng);
    for (auto& b : pixelBg) b = std::uniform_real_distribution<double>(-50, 50)(rng);
    std::vector<uint32_t> indices(kCount);
    for (auto& k : indices) k = static_cast<uint32_t>(rng() % kFrame);
    std::vector<uint8_t> flagsBefore(kCount);
    for (auto& f : flagsBefore) f = static_cast<uint8_t>(rng() & 0xE8);  // bits the test never sets, sometimes
    // The gathered source and background: the plain forms over them are the listed forms.
    std::vector<Src> gathered(kCount);
    std::vector<double> gatheredBg(kCount);
    for (uint32_t i = 0; i < kCount; ++i) gathered[i] = src[indices[i]], gatheredBg[i] = pixelBg[indices[i]];

    for (int order = -3; order <= 7; ++order) {
      FormArgs a;
      a.count = kCount, a.indices = indices.data();
      a.lowLimit = -20, a.highLimit = 40, a.clampLow = -50, a.clampHigh = 60;
      a.coeffs = coeffs.data(), a.order = order, a.pixelBackground = pixelBg.data(), a.background = 12.5;
      a.scale = 0.75;
      const std::vector<uint8_t> selectors(kFrame, kSet);
      SelectorSets sets(256);
      sets.Set(kSet, a);
      a.selectors = selectors.data();
      sets.Into(a);

      // Runs one form into fresh buffers with canaries: destination bytes and flags.
      auto run = [&](int form, const FormArgs& args, STypedData source) {
        std::vector<unsigned char> out((kCount + 1) * width, kCanary);
        std::vector<uint8_t> flags = flagsBefore;
        flags.push_back(kCanary);
        FormArgs call = args;
        call.flags = flags.data();
        EXPECT_TRUE(CallForm(form, {out.data(), dstType}, source, call));
        EXPECT_EQ(out[kCount * width], kCanary) << "form " << form;
        EXPECT_EQ(flags.back(), kCanary) << "form " << form;
        flags.pop_back();
        if (!radiancecases::HasFlags(form)) {
          EXPECT_EQ(flags, flagsBefore) << "form " << form;
        }
        return std::make_pair(out, flags);
      };
      const std::string label = std::to_string(static_cast<int>(Code<Src>())) + " to " +
                                std::to_string(static_cast<int>(dstType)) + ", order " + std::to_string(order);

      // Forms 0 and 1 over the frame and over the gathered frame.
      FormArgs overGathered = a;
      overGathered.pixelBackground = gatheredBg.data();
      const STypedData g{gathered.data(), Code<Src>()};
      const auto plain0 = run(0, a, s), plain1 = run(1, a, s);
      const auto listed0 = run(0, overGathered, g), listed1 = run(1, overGathered, g);
      const auto unchanged = std::vector<unsigned char>((kCount + 1) * width, kCanary);
      if (order < -2) {
        EXPECT_EQ(plain0.first, unchanged) << label;
      }

      // Listed forms: the plain forms over the gathered frame.
      EXPECT_EQ(run(12, a, s).first, listed0.first) << label;
      EXPECT_EQ(run(13, a, s).first, listed1.first) << label;
      // Selector forms with one selector value throughout: the one-set forms.
      for (auto [form, same] : {std::pair{10, 0}, {11, 1}, {14, 12}, {15, 13}, {5, 2}, {4, 3}, {9, 6}, {8, 7}}) {
        const auto got = run(form, a, s), want = run(same, a, s);
        EXPECT_EQ(got.first, want.first) << label << ", form " << form;
        EXPECT_EQ(got.second, want.second) << label << ", form " << form;
      }
      // Clamping forms: the unchecked result through the model.
      const std::vector<double> limits[4] = {std::vector<double>(kCount, a.lowLimit),
                                             std::vector<double>(kCount, a.highLimit),
                                             std::vector<double>(kCount, a.clampLow),
                                             std::vector<double>(kCount, a.clampHigh)};
      for (auto [form, base] : {std::pair{2, &plain0}, {3, &plain1}, {6, &listed0}, {7, &listed1}}) {
        const auto got = run(form, a, s);
        if (order < -2) {
          EXPECT_EQ(got.first, unchanged) << label << ", form " << form;
          EXPECT_EQ(got.second, flagsBefore) << label << ", form " << form;
          continue;
        }
        std::vector<double> values(kCount), result(kCount);
        for (uint32_t i = 0; i < kCount; ++i)
          values[i] = At(base->first, dstType, i), result[i] = At(got.first, dstType, i);
        model.Add(label + ", form " + std::to_string(form), values, flagsBefore, limits,
                  std::vector<bool>(kCount, true), sizeof(Dst) == 4, result, got.second);
      }

      // A frame mixing selector values 3 (a skipping order), 77 (order 2) and 255 (this
      // order) with limits of their own, against the scalar and the model.
      SelectorSets mixed(256);
      FormArgs set = a;
      mixed.Set(3, set);
      set.order = 2, set.coeffs = coeffs2.data(), set.scale = -1.5, set.background = -4;
      set.lowLimit = -5, set.highLimit = 5, set.clampLow = -7, set.clampHigh = 6;
      mixed.Set(77, set);
      mixed.orders[3] = -3;
      set = a;
      set.lowLimit = 0, set.highLimit = 100, set.clampLow = 10, set.clampHigh = 90, set.background = 7;
      mixed.Set(255, set);
      const uint8_t values[] = {3, 77, 255};
      std::vector<uint8_t> sel(kFrame);
      for (auto& v : sel) v = values[rng() % 3];
      FormArgs m = a;
      m.selectors = sel.data();
      mixed.Into(m);
      for (int form : {10, 11, 14, 15, 4, 5, 8, 9}) {
        const auto got = run(form, m, s);
        const bool listed = radiancecases::IsListed(form);
        const bool pixelBackground = radiancecases::HasPixelBackground(form);
        std::vector<double> unchecked(kCount), result(kCount);
        std::vector<double> lim[4] = {std::vector<double>(kCount), std::vector<double>(kCount),
                                      std::vector<double>(kCount), std::vector<double>(kCount)};
        std::vector<bool> active(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
          const size_t p = listed ? indices[i] : i;
          const uint8_t q = sel[p];
          result[i] = At(got.first, dstType, i);
          lim[0][i] = mixed.low[q], lim[1][i] = mixed.high[q], lim[2][i] = mixed.clampLow[q];
          lim[3][i] = mixed.clampHigh[q];
          active[i] = mixed.orders[q] >= -2;
          if (!active[i]) {
            unchecked[i] = At(std::vector<unsigned char>(width, kCanary), dstType, 0);
            continue;
          }
          const double* pb = mixed.pixelBackground[q];
          const double b = pixelBackground ? (pb != nullptr ? pb[p] : 0.0) : mixed.background[q];
          unchecked[i] = tqa::num::convert<Dst>(tqa::reduce::ToRadiance(
              tqa::num::convert<double>(src[p]), mixed.coeffs[q], mixed.orders[q], b, mixed.scale[q]));
        }
        if (!radiancecases::HasFlags(form)) {
          for (uint32_t i = 0; i < kCount; ++i)
            EXPECT_EQ(tqa::num::bits(result[i]), tqa::num::bits(unchecked[i]))
                << label << ", form " << form << ", " << i;
          continue;
        }
        model.Add(label + ", mixed form " + std::to_string(form), unchecked, flagsBefore, lim, active,
                  sizeof(Dst) == 4, result, got.second);
      }
    }
  });
  model.Check();
}

// The whole-frame forms with status bytes or selectors convert a source in place into a
// destination of its own width as into a separate buffer, status bytes included; an
// element skipped for its selector's order keeps its source bits.
TEST_P(RadianceFormPaths, InPlaceEqualsSeparateBuffers) {
  std::mt19937_64 rng(7);
  const double coeffs[] = {1.5, -0.25, 3e-3, 1e-6, -2e-9, 1e-12, 3e-15};
  auto check = [&]<class Src, class Dst>() {
    static_assert(sizeof(Src) == sizeof(Dst));
    constexpr uint32_t n = 23;
    const std::vector<Src> src = radiancecases::SourceValues<Src>(rng, n);
    const std::vector<double> bg(n, 4.0);
    std::vector<uint8_t> sel(n);
    for (auto& v : sel) v = static_cast<uint8_t>(rng() % 3);
    for (int order = -2; order <= 6; ++order) {
      FormArgs a;
      a.count = n, a.coeffs = coeffs, a.order = order, a.pixelBackground = bg.data(), a.background = 4.0;
      a.scale = 2.0, a.lowLimit = -10, a.highLimit = 10, a.clampLow = -20, a.clampHigh = 20;
      a.selectors = sel.data();
      SelectorSets sets(3);
      sets.Set(0, a);
      FormArgs other = a;
      other.order = 2, other.scale = -0.5, other.lowLimit = 0, other.highLimit = 1;
      sets.Set(1, other);
      sets.Set(2, a);
      sets.orders[2] = -3;  // skipped
      sets.Into(a);
      for (int form : {2, 3, 4, 5, 10, 11}) {
        std::vector<Dst> separate(n);
        std::vector<Src> inPlace = src;
        std::vector<uint8_t> flagsSeparate(n, 0), flagsInPlace(n, 0);
        if (radiancecases::HasSelectors(form)) std::memcpy(separate.data(), src.data(), n * sizeof(Src));
        FormArgs b = a;
        b.flags = flagsSeparate.data();
        ASSERT_TRUE(CallForm(form, {separate.data(), Code<Dst>()}, {const_cast<Src*>(src.data()), Code<Src>()}, b));
        b.flags = flagsInPlace.data();
        ASSERT_TRUE(CallForm(form, {inPlace.data(), Code<Dst>()}, {inPlace.data(), Code<Src>()}, b));
        EXPECT_EQ(std::memcmp(inPlace.data(), separate.data(), n * sizeof(Dst)), 0)
            << static_cast<int>(Code<Src>()) << ", form " << form << ", order " << order;
        EXPECT_EQ(flagsInPlace, flagsSeparate) << static_cast<int>(Code<Src>()) << ", form " << form;
      }
    }
  };
  check.template operator()<float, float>();
  check.template operator()<double, double>();
  check.template operator()<int64_t, double>();
}
