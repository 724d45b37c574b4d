// The bulk radiance kernels of the Ospren measurement class through its exported members:
// the worked cases of the chain (grouping, clipping ties, the invalid path, the modes) as
// tables, the preset and index-list forms' cases, every one of the 300 instances against a
// model of the chain written again in Python (tests/peers/ospren_radiance.py), the forms
// against each other over all 100 type pairs, in place against separate buffers, and the
// scalar and range members on the same chain. The member form runs on baseline and AVX2
// registers; the tests of it run on both.
//
// White-box in one respect: the objects get their chain settings and radiance
// coefficients directly (OspChain::Assign, AssignRadiance), so that cases can name exact
// gains, limits, constants and coefficients, NaN ones too, which no calibration yields.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kernelpaths.h"
#include "ospcal.h"
#include "ospkernelcases.h"

using namespace ospcases;

namespace {

using Coefficients = std::array<double, 3>;

void Set(COspMeasConv& object, const Settings& s, const Coefficients& c) {
  OspChain::Assign(object, s);
  const double k[3] = {c[0], c[1], c[2]};
  OspChain::AssignRadiance(object, k);
}

// r = s: the radiance shows the object signal, here the pow value (K1 = 1, K2 = 0).
constexpr Coefficients kIdentity = {0.0, 1.0, 0.0};

uint64_t Bits(double x) { return std::bit_cast<uint64_t>(x); }

// The member form of one object over uint16 image values into double.
std::vector<double> One(const Settings& s, const Coefficients& c, std::vector<uint16_t> src,
                        std::vector<uint8_t>* status = nullptr) {
  COspMeasConv object;
  Set(object, s, c);
  std::vector<double> dst(src.size());
  if (status) status->assign(src.size(), 0xEE);
  object.imgToRad(Typed(dst), Typed(src), status ? status->data() : nullptr, static_cast<unsigned>(src.size()));
  return dst;
}

class OspRadiancePaths : public tqatest::KernelPathTest {};

// ---- The chain's worked cases.

TEST_P(OspRadiancePaths, RadianceIsGroupedAsTheCameraComputesIt) {
  Settings s = Plain();
  s.K1 = 0.1;
  s.K2 = 0.3;
  const std::vector<double> got = One(s, {0.3, 1.1, 0.7}, {12});
  // (((0.7 s) s) + 1.1 s) + 0.3 would give 1.8570000000000004.
  EXPECT_EQ(Bits(got[0]), Bits(1.8570000000000002));
}

// One image value through one object: its radiance (with kIdentity the pow value after
// clipping) and its status byte.
struct SChainCase {
  const char* what;
  Settings settings;
  uint16_t value;
  double want;
  uint8_t status;
};

Settings Limits(double low, double high, double under, double over) {
  Settings s = Plain();
  s.clipOn = 1;
  s.lowLimit = low;
  s.highLimit = high;
  s.clipMin = under;
  s.clipMax = over;
  return s;
}
Settings Off(Settings s) {
  s.clipOn = 0;
  return s;
}
Settings WithModes(uint32_t drift, int16_t adjust) {
  Settings s = DriftAdjust();
  s.driftMode = drift;
  s.adjustMode = adjust;
  s.K1 = 1.0;
  s.K2 = 0.0;
  return s;
}

TEST_P(OspRadiancePaths, ChainCases) {
  const double above100 = std::nextafter(100.0, kInf), below100 = std::nextafter(100.0, 0.0);
  Settings nanPow = Limits(100, 16000, 50, 16100);
  nanPow.driftMode = 1;
  nanPow.driftGain = kNaN;
  Settings invalidOff = Plain();
  invalidOff.K1 = 0.25;
  invalidOff.K2 = 3.0;
  const std::vector<SChainCase> cases = {
      {"inside the limits", Limits(100, 16000, 50, 16100), 101, 101, 0},
      {"at the low limit", Limits(100, 16000, 50, 16100), 100, 100, 1},
      {"at the high limit", Limits(100, 16000, 50, 16100), 16000, 16000, 1},
      {"below range", Limits(100, 16000, 50, 16100), 20, 50, 2},
      {"above range", Limits(100, 16000, 50, 16100), 16383, 16100, 4},
      {"at the overflow value", Limits(0.5, 50, 1e-6, 100), 100, 100, 1},
      {"the next double above the overflow value", Limits(0.5, 50, 1e-6, below100), 100, below100, 4},
      {"at the underflow value", Limits(200, 16000, 100, 16100), 100, 100, 1},
      {"the next double below the underflow value", Limits(200, 16000, above100, 16100), 100, above100, 2},
      {"clipping off, far below", Off(Limits(100, 16000, 50, 16100)), 1, 1, 0},
      {"clipping off, far above", Off(Limits(100, 16000, 50, 16100)), 16383, 16383, 0},
      {"clipping off, invalid", Off(Limits(100, 16000, 50, 16100)), 0, -1, 32},
      {"invalid, s = -K1 - K2", invalidOff, 0, -3.25, 32},
      {"invalid, overflow value below -1", Limits(0, 16000, -5, -2), 0, -2, 36},
      {"invalid, underflow value above -1", Limits(100, 16000, 50, 16100), 0, 50, 34},
      {"invalid, within underflow and overflow", Limits(-1, 16000, -5, 16100), 0, -1, 33},
      {"invalid, inside the limits", Limits(-2, 16000, -5, 16100), 0, -1, 32},
      {"drift 1, adjust 2", WithModes(1, 2), 100, 102.1875, 0},
      {"drift 2: no pre-scale", WithModes(2, 2), 100, 67.125, 0},
      {"drift 0: no pre-scale", WithModes(0, 2), 100, 67.125, 0},
      {"adjust 1: no adjustment", WithModes(1, 1), 100, 146.75, 0},
      {"a NaN pow value is not clipped", nanPow, 20, kNaN, 0},
  };
  for (const SChainCase& c : cases) {
    std::vector<uint8_t> status;
    const double got = One(c.settings, kIdentity, {c.value}, &status)[0];
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.what;
    } else {
      EXPECT_EQ(Bits(got), Bits(c.want)) << c.what << ": " << got;
    }
    EXPECT_EQ(status[0], c.status) << c.what;
  }
  // With clipping off every status byte is 0 or 32, whatever the limits.
  std::vector<uint16_t> all(16384);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i);
  std::vector<uint8_t> status;
  One(Off(Limits(8000, 8001, 9000, 7000)), kIdentity, all, &status);
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(status[i], i == 0 ? 32 : 0) << i;
}

// A converter before any object parameters or fit holds zeros where those would go:
// clipping on with every limit 0 and coefficients 0, so every value is defined.
TEST(OspRadianceChain, ConverterWithoutParametersGivesDefinedValues) {
  COspMeasConv fresh;
  std::vector<uint16_t> src = {0, 1, 9000, 16383};
  std::vector<double> dst(4, kNaN);
  std::vector<uint8_t> status(4);
  fresh.imgToRad(Typed(dst), Typed(src), status.data(), 4);
  EXPECT_EQ(dst, (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(status, (std::vector<uint8_t>{34, 4, 4, 4}));
}

// ---- The preset and index-list forms' cases.

TEST(OspRadianceForms, EachPixelTakesItsOwnConverter) {
  // Converter 0 clips, converter 1 does not; 255 is named like any other element.
  std::vector<COspMeasConv> convs(256);
  Set(convs[0], Limits(100, 16000, 50, 16100), kIdentity);
  Set(convs[1], Off(Limits(100, 16000, 50, 16100)), {1.0, 2.0, 0.0});
  Set(convs[255], DriftAdjust(), {0.5, -1.0, 0.001});
  std::vector<uint16_t> src = {20, 20, 0, 0, 100, 16383};
  const std::vector<uint8_t> presets = {0, 1, 0, 1, 255, 1};
  std::vector<double> dst(src.size());
  std::vector<uint8_t> status(src.size(), 0xEE);
  COspMeasConv::imgToRad(convs.data(), Typed(dst), Typed(src), presets.data(), status.data(), 6);
  const double s255 = 100 * 1.5 - 3.25;
  const double p255 = ((s255 - 10.5) * 0.75) * 2.5 - 100.0;
  EXPECT_EQ(dst, (std::vector<double>{50, 41, 50, -1, (0.001 * p255) * p255 + (-1.0 * p255 + 0.5), 32767}));
  EXPECT_EQ(status, (std::vector<uint8_t>{2, 0, 34, 32, 0, 0}));
}

TEST(OspRadianceForms, IndexListNamesOnlyThePreset) {
  std::vector<COspMeasConv> convs(2);
  Set(convs[0], Plain(), {1.0, 2.0, 0.0});
  Set(convs[1], Plain(), {0.0, -1.0, 0.0});
  // Values 10, 20, 30 with indices 5, 0, 5; presets[0] = 1, presets[5] = 0. Position 5 of
  // the dense arrays is neither read nor written.
  std::vector<uint16_t> src = {10, 20, 30, 1, 1, 999, 1};
  std::vector<double> dst(7, -7.0);
  std::vector<uint8_t> status(7, 0xEE);
  const std::vector<uint8_t> presets = {1, 0, 0, 0, 0, 0};
  const std::vector<uint32_t> indices = {5, 0, 5};
  COspMeasConv::imgToRad(convs.data(), Typed(dst), Typed(src), indices.data(), presets.data(), status.data(), 3);
  EXPECT_EQ(dst, (std::vector<double>{21, -20, 61, -7, -7, -7, -7}));
  EXPECT_EQ(status, (std::vector<uint8_t>{0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));

  // Indices far beyond count read the presets there and touch only positions 0 to 2.
  std::vector<uint8_t> far(70001, 200);
  far[0] = 0;
  far[1000] = 1;
  far[70000] = 0;
  const std::vector<uint32_t> farIndices = {0, 1000, 70000};
  dst.assign(7, -7.0);
  status.assign(7, 0xEE);
  COspMeasConv::imgToRad(convs.data(), Typed(dst), Typed(src), farIndices.data(), far.data(), status.data(), 3);
  EXPECT_EQ(dst, (std::vector<double>{21, -20, 61, -7, -7, -7, -7}));
  EXPECT_EQ(status, (std::vector<uint8_t>{0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// ---- All 300 instances against the model.

// Objects whose radiances cover the stores: small, past 2^31 and 2^63, negative, NaN and
// infinite, through every step of the chain.
struct SModel {
  std::vector<Settings> settings;
  std::vector<Coefficients> coefficients;
};
SModel Model() {
  Settings big = Clipping();
  big.K1 = 1.5;
  big.K2 = -10.0;
  Settings small = Plain();
  small.K1 = 0.1;
  small.K2 = 0.3;
  return {{small, DriftAdjust(), big, Huge(), Negative(), Plain(), Clipping()},
          {{0.3, 1.1, 0.7},
           {-5.5, 2.25, -0.001},
           {1e3, -2.5e5, 3e4},
           {0.0, 1.0, 1e-30},
           {0.25, -1.0, 1e-3},
           {kNaN, 1.0, 1.0},
           {0.0, 0.0, 1e300}}};
}

struct SForms {
  std::vector<COspMeasConv> objects;
  SPicks picks;

  enum EForm { kOne, kPreset, kListed };
  void Run(EForm f, size_t one, STypedData dst, STypedData src, uint8_t* status, unsigned count) const {
    switch (f) {
      case kOne: objects[one].imgToRad(dst, src, status, count); break;
      case kPreset: COspMeasConv::imgToRad(objects.data(), dst, src, picks.presets.data(), status, count); break;
      case kListed:
        COspMeasConv::imgToRad(objects.data(), dst, src, picks.indices.data(), picks.map.data(), status, count);
        break;
    }
  }
};

SForms ModelForms() {
  const SModel m = Model();
  SForms f;
  f.objects = std::vector<COspMeasConv>(m.settings.size());
  for (size_t k = 0; k < m.settings.size(); ++k) Set(f.objects[k], m.settings[k], m.coefficients[k]);
  f.picks = ModelPicks(static_cast<uint32_t>(m.settings.size()));
  return f;
}

TEST_P(OspRadiancePaths, EveryInstanceMatchesTheModel) {
  const SForms forms = ModelForms();
  const SModel model = Model();
  std::vector<std::string> objects, runs;
  for (size_t k = 0; k < model.settings.size(); ++k) {
    const Coefficients& c = model.coefficients[k];
    objects.push_back(ModelObject(model.settings[k], {c[0], c[1], c[2]}));
    runs.push_back("{\"form\": \"one\", \"object\": " + std::to_string(k) + "}");
  }
  runs.push_back("{\"form\": \"preset\", \"presets\": " + JsonList(forms.picks.presets) + "}");
  runs.push_back("{\"form\": \"listed\", \"indices\": " + JsonList(forms.picks.indices) +
                 ", \"map\": " + JsonList(forms.picks.map) + "}");
  ExpectModel("ospren_radiance.py", objects, runs, [&](size_t r, STypedData dst, STypedData src, uint8_t* status) {
    const size_t n = objects.size();
    const SForms::EForm f = r < n ? SForms::kOne : r == n ? SForms::kPreset : SForms::kListed;
    forms.Run(f, r < n ? r : 0, dst, src, status, kSourceCount);
  });
}

// ---- The forms against each other.

SOut RunForm(const SForms& forms, SForms::EForm f, size_t one, EDataType d, EDataType s, bool withStatus) {
  return RunIntoCanaries(d, s, withStatus, [&](STypedData dst, STypedData src, uint8_t* status) {
    forms.Run(f, one, dst, src, status, kSourceCount);
  });
}

// Canaries after count untouched, every status byte written, the same values without a
// status array, and the per-pixel forms with every preset p equal to the member form of p.
TEST_P(OspRadiancePaths, FormsAgreeOverEveryPair) {
  const SForms forms = ModelForms();
  const size_t n = forms.objects.size();
  std::vector<SForms> sameFor(n, forms);
  for (size_t p = 0; p < n; ++p) {
    sameFor[p].picks.presets.assign(kSourceCount, static_cast<uint8_t>(p));
    sameFor[p].picks.map.assign(forms.picks.map.size(), static_cast<uint8_t>(p));
  }
  ForEveryPair([&](EDataType d, EDataType s) {
    for (size_t p = 0; p < n; ++p) {
      const SOut one = RunForm(forms, SForms::kOne, p, d, s, true);
      for (size_t i = kSourceCount * kSizes[static_cast<int>(d)]; i < one.dst.size(); ++i) {
        ASSERT_EQ(one.dst[i], kCanary);
      }
      for (size_t i = 0; i < one.status.size(); ++i) ASSERT_EQ(one.status[i] == kCanary, i >= kSourceCount) << i;
      const SOut quiet = RunForm(forms, SForms::kOne, p, d, s, false);
      EXPECT_EQ(quiet.dst, one.dst);
      EXPECT_EQ(quiet.status, std::vector<uint8_t>(kSourceCount + 4, kCanary));
      const SForms& same = sameFor[p];
      EXPECT_EQ(RunForm(same, SForms::kPreset, 0, d, s, true), one);
      EXPECT_EQ(RunForm(same, SForms::kListed, 0, d, s, true), one);
      EXPECT_EQ(RunForm(same, SForms::kPreset, 0, d, s, false).dst, one.dst);
      EXPECT_EQ(RunForm(same, SForms::kListed, 0, d, s, false).dst, one.dst);
    }
  });
}

// Long enough to pass several blocks of the loop and end in a partial one.
TEST_P(OspRadiancePaths, InPlaceEqualsSeparateBuffers) {
  constexpr unsigned kRepeats = 30, kLong = kSourceCount * kRepeats;
  SForms forms = ModelForms();
  const std::vector<std::vector<uint8_t>> sources = Sources();
  SPicks picks;
  picks.map.resize(kLong);
  for (unsigned i = 0; i < kLong; ++i) {
    picks.presets.push_back(forms.picks.presets[i % kSourceCount]);
    picks.indices.push_back(kLong - 1 - (i * 7) % kLong);
    picks.map[i] = forms.picks.map[i % forms.picks.map.size()];
  }
  forms.picks = picks;
  ForEveryPair([&](EDataType d, EDataType s) {
    const size_t sd = kSizes[static_cast<int>(d)], ss = kSizes[static_cast<int>(s)];
    if (sd > ss) return;
    std::vector<uint8_t> src;
    for (unsigned r = 0; r < kRepeats; ++r) {
      src.insert(src.end(), sources[static_cast<int>(s)].begin(), sources[static_cast<int>(s)].end());
    }
    for (auto f : {SForms::kOne, SForms::kPreset, SForms::kListed}) {
      std::vector<uint8_t> copy = src, separate(kLong * sd), status(kLong), statusInPlace(kLong);
      forms.Run(f, 2, {separate.data(), d}, {copy.data(), s}, status.data(), kLong);
      forms.Run(f, 2, {copy.data(), d}, {copy.data(), s}, statusInPlace.data(), kLong);
      copy.resize(kLong * sd);
      EXPECT_EQ(copy, separate) << "form " << f;
      EXPECT_EQ(statusInPlace, status) << "form " << f;
    }
  });
}

TEST(OspRadianceForms, OtherTypesAndZeroCountWriteNothing) {
  const SForms forms = ModelForms();
  const SOut untouched{std::vector<uint8_t>((kSourceCount + 4) * 8, kCanary),
                       std::vector<uint8_t>(kSourceCount + 4, kCanary)};
  for (int bad : {10, 11, 12, 13, 14, 15, -1, std::numeric_limits<int32_t>::min()}) {
    for (int good : {0, 3, 9}) {
      for (auto f : {SForms::kOne, SForms::kPreset, SForms::kListed}) {
        for (auto [d, s] : {std::pair{bad, good}, std::pair{good, bad}, std::pair{bad, bad}}) {
          std::vector<uint8_t> src((kSourceCount + 4) * 8, 1);
          SOut out = untouched;
          forms.Run(f, 0, {out.dst.data(), EDataType(d)}, {src.data(), EDataType(s)}, out.status.data(), kSourceCount);
          EXPECT_EQ(out, untouched) << d << " " << s << " form " << f;
        }
      }
    }
  }
  // A zero count reads nothing: not the source, the presets, the list or the map.
  ForEveryPair([&](EDataType d, EDataType s) {
    SOut out = untouched;
    forms.objects[0].imgToRad({out.dst.data(), d}, {nullptr, s}, out.status.data(), 0);
    COspMeasConv::imgToRad(nullptr, {out.dst.data(), d}, {nullptr, s}, nullptr, out.status.data(), 0);
    COspMeasConv::imgToRad(nullptr, {out.dst.data(), d}, {nullptr, s}, nullptr, nullptr, out.status.data(), 0);
    EXPECT_EQ(out, untouched);
  });
}

// ---- The scalar and range members share the chain: over every image value of a
// calibrated object (fitted coefficients, drift and adjustment on, clipping on and off),
// long enough to pass several blocks of the loop, they agree bit for bit.
TEST_P(OspRadiancePaths, MemberFormEqualsTheScalarAndRangeMembers) {
  for (bool clip : {true, false}) {
    const auto conv = ospfixture::TypicalConv(1, clip);
    const COspMeasConv& c = *conv;
    std::vector<uint16_t> src(16384 + 77);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i % 16384);
    std::vector<double> dst(src.size());
    std::vector<float> narrow(src.size()), range(16384);
    std::vector<uint8_t> status(src.size()), rangeStatus(16384);
    c.imgToRad(Typed(dst), Typed(src), status.data(), static_cast<unsigned>(src.size()));
    c.imgToRad(Typed(narrow), Typed(src), nullptr, static_cast<unsigned>(src.size()));
    c.imgToRad(static_cast<unsigned short>(0), static_cast<unsigned short>(16383), range.data(), rangeStatus.data());
    for (size_t i = 0; i < src.size(); ++i) {
      unsigned char st = 0xEE;
      const double want = c.imgToRad(src[i], &st);
      ASSERT_EQ(Bits(dst[i]), Bits(want)) << i;
      ASSERT_EQ(status[i], st) << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(narrow[i]), std::bit_cast<uint32_t>(range[src[i]])) << i;
      ASSERT_EQ(rangeStatus[src[i]], st) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, OspRadiancePaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0}, tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

}  // namespace
