// The user-calibration converter's conversions: the table path and the direct path agree
// bit for bit over every 16-bit count, single values and their reverses, refusals, the
// preset guess, the object-parameter stack, and a recording converted through the
// conversion context.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "converter_checks.h"
#include "follow_checks.h"
#include "peer_checks.h"
#include "tqa/typedbuffer.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/radiance.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/userconverter.h"

using tqa::CRCalFile;
using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::STypedData;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::CRCalReduceObject;
using tqa::reduce::CUserConverter;
using EBg = CRCalFile::EBackgroundType;

namespace {

constexpr uint32_t kN = CUserConverter::kTableSize;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// A pixel without a temperature: below the range (2) and invalid (32).
constexpr uint8_t kBelowInvalid = 2 | 32;

enum class EMethod { Lookup, Polynomial, Planck };

// Eight presets over eight fitted pages (each a little different, value backgrounds on
// the odd ones), the temperature method chosen for all of them.
struct Recording {
  explicit Recording(EMethod method, uint32_t pages = 8) {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = EUnit::Counts;
    info->imageWidth = 256;
    info->imageHeight = 256;
    for (auto& p : info->presets) p.available = true;
    params = objects.GetObjectParameters(true);
    params->emissivity = 0.95f;
    params->estAtmosphericTransmission = 0.8f;
    rcal = std::make_shared<CRCalReduceObject>();
    rcal->valid = true;
    objects.push_back(rcal);
    CRCalFile& doc = rcal->calFile;
    doc.SetSpectralResponseTophat(8, 14, 0.05);
    for (uint32_t k = 0; k < pages; ++k) {
      auto page = doc.AddPage();
      page->AddPoint(5.0 + k, 0.98, 900 + 10.0 * k, true);
      page->AddPoint(60, 0.98, 3000 + 40.0 * k, true);
      page->AddPoint(120, 0.98, 5600 + 25.0 * k, true);
      page->SetLookup(method == EMethod::Lookup ? -20.0 : kNaN, 160, 2, 1);
      const int p = static_cast<int>(k);
      if (method == EMethod::Planck) doc.SetOverrideTempCoefficients(p, 0, nullptr, true);
      if (k % 2 == 1) {
        doc.SetBackgroundType(p, EBg::value);
        doc.SetBackgroundValue(p, 12.5 * k);
      }
    }
    // Orders 2 and -1 among the presets.
    const double quad[3] = {-0.5, 0.003, 2e-8};
    doc.SetOverrideCoefficients(2, 2, quad, true);
    const double line[2] = {0.1, 0.0025};
    doc.SetOverrideCoefficients(3, -1, line, true);
  }
  CRCalFile& doc() { return rcal->calFile; }

  CReduceObjectArray objects;
  std::shared_ptr<tqa::reduce::CObjectParametersReduceObject> params;
  std::shared_ptr<CRCalReduceObject> rcal;
};

bool InitFor(CUserConverter& c, Recording& r, EUnit unit, ETempType type, EUnit base = EUnit::Counts) {
  const bool all[8] = {true, true, true, true, true, true, true, true};
  return c.Init(base, ETempType::Error, r.objects, unit, type, 0) && c.Update(r.objects, all, 8, 0);
}

// Elements whose float bits lie more than ulps apart and, with relative above 0, whose
// values differ by more than that fraction of their size (at least 300, a temperature's).
uint32_t UlpDifferences(const std::vector<float>& a, const std::vector<float>& b, uint32_t ulps, double relative) {
  uint32_t bad = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double x0 = a[i], y0 = b[i];
    if (relative > 0 && std::fabs(x0 - y0) <= relative * std::max({std::fabs(x0), std::fabs(y0), 300.0})) continue;
    int32_t x = 0, y = 0;
    std::memcpy(&x, &a[i], 4);
    std::memcpy(&y, &b[i], 4);
    const int64_t d = int64_t{x} - int64_t{y};
    bad += (d < 0 ? -d : d) > ulps;
  }
  return bad;
}

TEST(UserConversions, TablePathAndDirectPathAgreeOverEveryCount) {
  struct Case {
    const char* what;
    EUnit unit;
    EMethod method;
    ETempType type;
  };
  const Case cases[] = {
      {"radiance", EUnit::RadianceUser, EMethod::Lookup, ETempType::Celsius},
      {"lookup", EUnit::TemperatureUser, EMethod::Lookup, ETempType::Kelvin},
      {"polynomial", EUnit::TemperatureUser, EMethod::Polynomial, ETempType::Fahrenheit},
      {"band Planck", EUnit::TemperatureUser, EMethod::Planck, ETempType::Celsius},
      {"band Planck K", EUnit::TemperatureUser, EMethod::Planck, ETempType::Kelvin},
      {"band Planck F", EUnit::TemperatureUser, EMethod::Planck, ETempType::Fahrenheit},
      {"band Planck R", EUnit::TemperatureUser, EMethod::Planck, ETempType::Rankine},
  };
  std::vector<uint16_t> counts(kN);
  std::iota(counts.begin(), counts.end(), uint16_t{0});
  std::vector<uint8_t> selectors(kN);
  std::vector<uint32_t> list(kN);
  for (uint32_t i = 0; i < kN; ++i) {
    selectors[i] = static_cast<uint8_t>((i * 5 + i / 7) % 8);
    list[i] = (i * 40503u) % kN;
  }
  const STypedData in(counts.data(), EDataType::UInt16);
  for (const Case& k : cases) {
    Recording r(k.method);
    CUserConverter table, direct, radiance;
    ASSERT_TRUE(InitFor(table, r, k.unit, k.type)) << k.what;
    ASSERT_TRUE(InitFor(direct, r, k.unit, k.type)) << k.what;
    ASSERT_TRUE(InitFor(radiance, r, EUnit::RadianceUser, k.type)) << k.what;
    ASSERT_TRUE(table.canUseLUT());
    // No preset has an image, so the direct path uses the scalar backgrounds as the
    // tables do.
    direct.indicesNeeded = true;
    ASSERT_FALSE(direct.canUseLUT());
    for (int form = 0; form < 4; ++form) {
      std::vector<float> a(kN, -7.0f), b(kN, 7.0f), l(kN, 5.0f);
      std::vector<uint8_t> sa(kN, 9), sb(kN, 9), sl(kN, 9);
      const STypedData oa(a.data(), EDataType::Flt32), ob(b.data(), EDataType::Flt32), ol(l.data(), EDataType::Flt32);
      for (CUserConverter* c : {&table, &direct, &radiance}) {
        const STypedData& o = c == &table ? oa : c == &direct ? ob : ol;
        uint8_t* s = c == &table ? sa.data() : c == &direct ? sb.data() : sl.data();
        bool ok = false;
        switch (form) {
          case 0: ok = c->BaseToOutput(in, o, s, kN); break;
          case 1: ok = c->BaseToOutput(in, list.data(), kN, o, s); break;
          case 2: ok = c->BaseToOutput(in, selectors.data(), o, s, kN); break;
          default: ok = c->BaseToOutput(in, selectors.data(), list.data(), kN, o, s); break;
        }
        ASSERT_TRUE(ok) << k.what << " form " << form;
      }
      EXPECT_EQ(UlpDifferences(a, b, 0, 0.0), 0u) << k.what << " form " << form;
      // The band's inverse has no temperature for a radiance that is not positive (the
      // lowest counts here): such a pixel is flagged below the range and invalid on both
      // paths, and is the only one with a bit.
      std::vector<uint8_t> want(kN, 0);
      uint32_t without = 0;
      for (uint32_t i = 0; i < kN; ++i) {
        if (k.method != EMethod::Planck || k.unit != EUnit::TemperatureUser || l[i] > 0.0f) continue;
        want[i] = kBelowInvalid;
        ++without;
      }
      // Presets 2 and 3 (orders 2 and -1) reach below 0 at the lowest counts, preset 0 not.
      if (k.method == EMethod::Planck && form >= 2) {
        EXPECT_GT(without, 0u) << k.what << " form " << form;
        EXPECT_LT(without, kN / 2) << k.what << " form " << form;
      }
      EXPECT_EQ(sa, want) << k.what << " form " << form;
      EXPECT_EQ(sb, want) << k.what << " form " << form;
      // Element i of the listed forms is pixel list[i], whose preset is its own selector.
      if (form == 3) {
        float one = 0.0f;
        uint8_t st = 0;
        const uint32_t i = 12345;
        ASSERT_TRUE(table.SignalToOutput(static_cast<uint16_t>(list[i]), one, st, selectors[list[i]]));
        EXPECT_EQ(a[i], one) << k.what;
      }
      // The single value is refused exactly where the frame flags the pixel (count i
      // through its selector's preset).
      if (form == 2) {
        uint32_t refused = 0;
        for (uint32_t i = 0; i < kN; ++i) {
          if (want[i] == 0 && i % 61 != 0) continue;
          float one = 0.0f;
          uint8_t st = 0xEE;
          const bool converts = table.SignalToOutput(static_cast<uint16_t>(i), one, st, selectors[i]);
          EXPECT_EQ(converts, want[i] == 0) << k.what << " count " << i;
          refused += !converts;
        }
        if (k.method == EMethod::Planck) {
          EXPECT_GT(refused, 0u) << k.what;
        }
      }
    }
    // The range form of every preset gives the bits of its radiances.
    for (uint8_t p = 0; p < 8; ++p) {
      std::vector<float> run(kN, 3.0f), rad(kN, 4.0f);
      std::vector<uint8_t> flags(kN, 9), radFlags(kN, 9);
      ASSERT_TRUE(table.SignalToOutput(0, 65535, run.data(), flags.data(), p));
      ASSERT_TRUE(radiance.SignalToOutput(0, 65535, rad.data(), radFlags.data(), p));
      std::vector<uint8_t> want(kN, 0);
      for (uint32_t i = 0; i < kN; ++i)
        if (k.method == EMethod::Planck && k.unit == EUnit::TemperatureUser && !(rad[i] > 0.0f)) want[i] = kBelowInvalid;
      EXPECT_EQ(flags, want) << k.what << " preset " << int{p};
    }
  }
}

TEST(UserConversions, SingleValuesAndTheirReverses) {
  Recording r(EMethod::Lookup);
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r, EUnit::RadianceUser, ETempType::Celsius));
  // 255 is the current preset; presets without a page, or beyond 7, are refused.
  float v = -3.0f, w = -4.0f;
  uint8_t s = 0xAB;
  ASSERT_TRUE(c.BaseToOutput(1000.0f, v, s, 255));
  ASSERT_TRUE(c.BaseToOutput(1000.0f, w, s, c.firstPreset));
  EXPECT_EQ(v, w);
  EXPECT_EQ(s, 0);
  c.pageValid[5] = false;
  for (uint8_t bad : {uint8_t{5}, uint8_t{8}, uint8_t{200}, uint8_t{254}}) {
    v = -3.0f;
    s = 0xAB;
    EXPECT_FALSE(c.BaseToOutput(1000.0f, v, s, bad)) << int{bad};
    EXPECT_FALSE(c.OutputToBase(1000.0f, v, s, bad));
    EXPECT_FALSE(c.SignalToOutput(0, 9, &v, &s, bad));
    EXPECT_EQ(v, -3.0f);
    EXPECT_EQ(s, 0xAB);
  }
  // A value's count is its low 16 bits after truncation toward zero.
  struct Count {
    float value;
    uint16_t count;
  };
  for (const Count k : {Count{70000.0f, 4464}, Count{-1.5f, 65535}, Count{10.5f, 10}, Count{65535.9f, 65535}}) {
    float got = 0.0f, want = 0.0f;
    uint8_t st = 0;
    ASSERT_TRUE(c.BaseToOutput(k.value, got, st, 0));
    ASSERT_TRUE(c.SignalToOutput(k.count, want, st, 0));
    EXPECT_EQ(got, want) << k.value;
  }
  // Range form: one count, and last before first refused.
  float run[3] = {};
  uint8_t flags[3] = {9, 9, 9};
  ASSERT_TRUE(c.SignalToOutput(7, 7, run, flags, 0));
  float single = 0.0f;
  ASSERT_TRUE(c.SignalToOutput(7, single, s, 0));
  EXPECT_EQ(run[0], single);
  EXPECT_EQ(flags[0], 0);
  EXPECT_FALSE(c.SignalToOutput(8, 7, run, flags, 0));
}

TEST(UserConversions, ReversesUndoTheOrders) {
  struct Case {
    int order;
    float estimate;
  };
  const Case cases[] = {{1, 0.0f}, {1, 0.5f}, {-1, 0.8f}, {-1, 0.25f}, {-2, 0.5f}, {-2, 0.0f}};
  for (const Case& k : cases) {
    Recording r(EMethod::Lookup);
    r.params->estAtmosphericTransmission = k.estimate;
    // The fitted line under the order, so that the radiances stay inside the table.
    std::vector<double> line;
    ASSERT_TRUE(r.doc().GetCoefficients(0, line));
    ASSERT_EQ(line.size(), 2u);
    r.doc().SetOverrideCoefficients(0, k.order, line.data(), true);
    r.doc().page(0)->SetLookup(-20, 800, 2, 1);
    for (EUnit unit : {EUnit::RadianceUser, EUnit::TemperatureUser}) {
      CUserConverter c;
      ASSERT_TRUE(InitFor(c, r, unit, ETempType::Kelvin));
      ASSERT_EQ(c.polyOrder[0], k.order);
      for (float counts : {1500.0f, 3000.0f, 5000.0f}) {
        float out = 0.0f, back = 0.0f;
        uint8_t s = 0x5A;
        ASSERT_TRUE(c.BaseToOutput(counts, out, s, 0));
        s = 0x5A;
        ASSERT_TRUE(c.OutputToBase(out, back, s, 0));
        EXPECT_EQ(s, 0x5A);
        const double tolerance = unit == EUnit::RadianceUser ? 0.01 : 1.0;
        EXPECT_NEAR(back, counts, tolerance) << k.order << " e " << k.estimate;
        uint16_t signal = 0;
        ASSERT_TRUE(c.OutputToSignal(out, signal, s, 0));
        EXPECT_NEAR(signal, counts, tolerance + 1.0);
      }
    }
  }
}

TEST(UserConversions, OutputToSignalKeepsTheLowBits) {
  Recording r(EMethod::Lookup);
  const double identity[2] = {0.0, 1.0};
  r.doc().SetOverrideCoefficients(0, 1, identity, true);
  r.params->estAtmosphericTransmission = 0.0f;
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r, EUnit::RadianceUser, ETempType::Celsius));
  struct Case {
    float radiance;
    uint16_t count;
  };
  for (const Case k : {Case{70000.7f, 4464}, Case{-1.5f, 65535}, Case{12.9f, 12}}) {
    uint16_t signal = 1;
    uint8_t s = 0x11;
    ASSERT_TRUE(c.OutputToSignal(k.radiance, signal, s, 0));
    EXPECT_EQ(signal, k.count) << k.radiance;
    EXPECT_EQ(s, 0x11);
  }
  // Another order with fewer than two reverse coefficients: count 0.
  c.polyOrder[0] = 2;
  c.reverseCoefficients[0] = {5.0};
  uint16_t signal = 1;
  uint8_t s = 0;
  ASSERT_TRUE(c.OutputToSignal(100.0f, signal, s, 0));
  EXPECT_EQ(signal, 0);

  // Radiance input refuses the count forms.
  CUserConverter rad;
  ASSERT_TRUE(InitFor(rad, r, EUnit::TemperatureUser, ETempType::Celsius, EUnit::RadianceUser));
  float v = 0.0f;
  EXPECT_FALSE(rad.SignalToOutput(10, v, s, 0));
  EXPECT_FALSE(rad.OutputToSignal(10.0f, signal, s, 0));
  s = 0x33;
  ASSERT_TRUE(rad.BaseToOutput(10.0f, v, s, 0));
  EXPECT_EQ(s, 0x33);
}

TEST(UserConversions, TablesTakeRoundedCountsAndRefuseNothingButTypes) {
  Recording r(EMethod::Lookup);
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r, EUnit::RadianceUser, ETempType::Celsius));
  float in[2] = {10.5f, -3.0f};
  float out[2] = {};
  uint8_t st[2] = {9, 9};
  ASSERT_TRUE(c.BaseToOutput(STypedData(in, EDataType::Flt32), STypedData(out, EDataType::Flt32), st, 2));
  EXPECT_EQ(out[0], c.lut.values[c.firstPreset][11]);
  EXPECT_EQ(out[1], c.lut.values[c.firstPreset][0]);
  float one = 0.0f;
  uint8_t s = 0;
  ASSERT_TRUE(c.BaseToOutput(10.5f, one, s, 255));
  EXPECT_EQ(one, c.lut.values[c.firstPreset][10]);
  // An integer destination is served by the tables; a colour type is not.
  int32_t ints[2] = {};
  EXPECT_TRUE(c.BaseToOutput(STypedData(in, EDataType::Flt32), STypedData(ints, EDataType::Int32), nullptr, 2));
  EXPECT_FALSE(c.BaseToOutput(STypedData(in, EDataType::RGB24), STypedData(out, EDataType::Flt32), st, 2));

  // The direct path takes float destinations only.
  c.indicesNeeded = true;
  ints[0] = 77;
  EXPECT_FALSE(c.BaseToOutput(STypedData(in, EDataType::Flt32), STypedData(ints, EDataType::Int32), nullptr, 2));
  EXPECT_EQ(ints[0], 77);
  uint64_t wide[2] = {1, 2};
  EXPECT_FALSE(c.BaseToOutput(STypedData(wide, EDataType::UInt64), STypedData(out, EDataType::Flt32), nullptr, 2));

  // Per-pixel presets whose tables are not in use give NaN, status bit 5.
  CUserConverter some;
  const bool two[8] = {true, true, false, false, false, false, false, false};
  ASSERT_TRUE(some.Init(EUnit::Counts, ETempType::Error, r.objects, EUnit::RadianceUser, ETempType::Celsius, 0));
  ASSERT_TRUE(some.Update(r.objects, two, 8, 0));
  const uint16_t counts[3] = {100, 100, 100};
  const uint8_t sel[3] = {1, 6, 250};
  float got[3] = {};
  uint8_t gs[3] = {};
  ASSERT_TRUE(some.BaseToOutput(STypedData(const_cast<uint16_t*>(counts), EDataType::UInt16), sel,
                                STypedData(got, EDataType::Flt32), gs, 3));
  EXPECT_EQ(got[0], some.lut.values[1][100]);
  EXPECT_EQ(gs[0], 0);
  EXPECT_TRUE(std::isnan(got[1]));
  EXPECT_TRUE(std::isnan(got[2]));
  EXPECT_EQ(gs[1], 0x20);
  EXPECT_EQ(gs[2], 0x20);
}

TEST(UserConversions, BackgroundImagesBoundTheDirectPath) {
  Recording r(EMethod::Lookup);
  r.objects.GetSourceInfo(false)->imageWidth = 3;
  r.objects.GetSourceInfo(false)->imageHeight = 2;
  auto image = tqa::AllocTypedBuffer(EDataType::UInt16, 6);
  for (uint32_t i = 0; i < 6; ++i) image->uint16()[i] = static_cast<uint16_t>(100 * i);
  const double line[2] = {0.0, 0.5};
  r.doc().SetOverrideCoefficients(0, -2, line, true);
  r.doc().SetBackgroundType(0, EBg::file);
  r.doc().AddBackgroundFile(0, 3, 2, image);
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r, EUnit::RadianceUser, ETempType::Celsius));
  ASSERT_EQ(c.firstPreset, 0);
  ASSERT_FALSE(c.canUseLUT());
  std::vector<uint16_t> counts = {1000, 1000, 1000, 1000, 1000, 1000, 1000};
  std::vector<float> out(7, -1.0f);
  const STypedData in(counts.data(), EDataType::UInt16), o(out.data(), EDataType::Flt32);
  ASSERT_TRUE(c.BaseToOutput(in, o, nullptr, 6));
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(out[i], static_cast<float>((1000.0 - 100.0 * i) * 0.5 * 1.25)) << i;
  // Past the image: refused, nothing written.
  out.assign(7, -1.0f);
  EXPECT_FALSE(c.BaseToOutput(in, o, nullptr, 7));
  const uint32_t beyond[2] = {1, 6};
  EXPECT_FALSE(c.BaseToOutput(in, beyond, 2, o, nullptr));
  EXPECT_EQ(out, std::vector<float>(7, -1.0f));
  // A negative order over a run has no pixel positions.
  uint8_t st[2];
  EXPECT_FALSE(c.SignalToOutput(0, 1, out.data(), st, 0));
}

TEST(UserConversions, GuessTakesTheNearestCentre) {
  Recording r(EMethod::Lookup);
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r, EUnit::RadianceUser, ETempType::Celsius));
  c.rangeValid = {};
  EXPECT_EQ(c.GuessPresetFromOutput(5.0f), c.firstPreset);
  c.rangeValid[1] = c.rangeValid[2] = c.rangeValid[5] = true;
  c.minRadiance[1] = 0, c.maxRadiance[1] = 10;  // centre 5
  c.minRadiance[2] = 10, c.maxRadiance[2] = 20;  // centre 15
  c.minRadiance[5] = 9, c.maxRadiance[5] = 11;   // never proposed
  EXPECT_EQ(c.GuessPresetFromOutput(10.0f), 1);  // a tie keeps the lower
  EXPECT_EQ(c.GuessPresetFromOutput(10.5f), 2);
  EXPECT_EQ(c.GuessPresetFromOutput(-100.0f), 1);
}

TEST(UserConversions, PushAndPopSwapTableSets) {
  Recording r(EMethod::Lookup);
  CUserConverter c;
  ASSERT_TRUE(InitFor(c, r, EUnit::RadianceUser, ETempType::Celsius));
  EXPECT_FALSE(c.PopObjectParameters());
  EXPECT_FALSE(c.PushObjectParameters(nullptr));
  EXPECT_TRUE(c.savedLuts.empty());
  const uint8_t p = c.firstPreset;
  ASSERT_TRUE(c.UpdateLUT(p));
  const float* first = c.lut.values[p];
  const float before = first[2000];

  tqa::reduce::CObjectParametersReduceObject other;
  other.estAtmosphericTransmission = 0.0f;
  other.atmosphericTransmission = 0.3f;
  other.emissivity = 0.5f;
  ASSERT_TRUE(c.PushObjectParameters(&other));
  EXPECT_EQ(c.radianceScale, 1.0);
  EXPECT_EQ(c.temperatureScale, 0.5);
  EXPECT_EQ(c.commonParams.radianceScale, 1.0);
  EXPECT_EQ(other.atmosphericTransmission, 1.0f);
  EXPECT_EQ(c.lut.values[p], nullptr);
  ASSERT_TRUE(c.UpdateLUT(p));
  const float* second = c.lut.values[p];
  EXPECT_NE(c.lut.values[p][2000], before);

  ASSERT_TRUE(c.PopObjectParameters());
  EXPECT_EQ(c.radianceScale, 1.0 / static_cast<double>(0.8f));
  EXPECT_EQ(c.temperatureScale, static_cast<double>(0.95f));
  EXPECT_EQ(c.lut.values[p], first);
  EXPECT_TRUE(c.lut.valid[p]);
  EXPECT_EQ(first[2000], before);
  // The next push takes the spare set, storage and all; its table was made for these
  // parameters, so it serves again without a rebuild.
  const float mark = second[2000];
  ASSERT_TRUE(c.PushObjectParameters(&other));
  EXPECT_EQ(c.lut.values[p], second);
  EXPECT_TRUE(c.lut.valid[p]);
  ASSERT_TRUE(c.PopObjectParameters());
  // Other parameters do not find it valid (a radiance table reads the transmission, not
  // the emissivity).
  other.emissivity = 0.25f;
  ASSERT_TRUE(c.PushObjectParameters(&other));
  EXPECT_TRUE(c.lut.valid[p]);
  ASSERT_TRUE(c.PopObjectParameters());
  other.estAtmosphericTransmission = 0.5f;
  ASSERT_TRUE(c.PushObjectParameters(&other));
  EXPECT_EQ(c.lut.values[p], second);
  EXPECT_FALSE(c.lut.valid[p]);
  ASSERT_TRUE(c.UpdateLUT(p));
  EXPECT_NE(second[2000], mark);
  ASSERT_TRUE(c.PopObjectParameters());
  // A pop after an Update that changed the calibration does not bring back the tables
  // made before it.
  ASSERT_TRUE(c.PushObjectParameters(&other));
  const double k[2] = {0.5, 0.001};
  ASSERT_TRUE(r.doc().SetOverrideCoefficients(p, 1, k, true));
  const bool in[8] = {true};
  ASSERT_TRUE(c.Update(r.objects, in, 8, 0));
  ASSERT_TRUE(c.PopObjectParameters());
  EXPECT_FALSE(c.lut.valid[p]);
}

// Frame after frame through one context, each input of the tables changed in turn: the
// output is always what a fresh context gives.
TEST(UserConversions, TablesFollowEveryInput) {
  using followcheck::SChange;
  const std::vector<uint16_t> counts = followcheck::Counts(600, 800, 11);
  const EUnit t = EUnit::TemperatureUser, r = EUnit::RadianceUser;
  const ETempType c = ETempType::Celsius, k = ETempType::Kelvin;
  for (EMethod method : {EMethod::Lookup, EMethod::Polynomial, EMethod::Planck}) {
    SCOPED_TRACE(static_cast<int>(method));
    Recording rec(method);
    CRCalFile& doc = rec.doc();
    const double line[2] = {0.2, 0.0021};
    // Three points fit no temperature polynomial of the default order: one of order 1.
    const double temperature[2] = {-20.0, 8.0};
    if (method == EMethod::Polynomial)
      for (int p = 0; p < 8; ++p) doc.SetOverrideTempCoefficients(p, 1, temperature, true);
    const std::vector<SChange> changes = {
        {"emissivity", [&] { rec.params->emissivity = 0.8f; }, t, c},
        {"transmission", [&] { rec.params->estAtmosphericTransmission = 0.6f; }, t, c},
        {"no transmission", [&] { rec.params->estAtmosphericTransmission = 0.0f; }, t, c},
        {"scale", nullptr, t, k},
        {"unit", nullptr, r, k},
        {"radiance coefficients", [&] { doc.SetOverrideCoefficients(0, 1, line, true); }, r, k},
        {"emissivity, radiance", [&] { rec.params->emissivity = 0.7f; }, r, k, 0, false},
        {"back to temperature", nullptr, t, c},
        {"preset", nullptr, t, c, 1},
        {"lookup table", [&] { doc.page(1)->SetLookup(-30.0, 150, 2, 1); }, t, c, 1,
         method == EMethod::Lookup},
        {"temperature polynomial", [&] { doc.SetOverrideTempCoefficients(1, 1, line, true); }, t, c, 1,
         method == EMethod::Polynomial},
        {"band", [&] { doc.SetOverrideBandpass(7.5, 13, true); }, t, c, 1, method == EMethod::Planck},
        {"ranges", [&] { doc.page(1)->SetManualRange(-10, 90, 0.001, 0.02, 100, 9000); }, t, c, 1, false},
        // Page 3's radiance, of order -1, reads its value background (its temperatures lie
        // below the lookup table, which gives them all its first).
        {"preset of a background form", nullptr, t, c, 3},
        {"value background", [&] { doc.SetBackgroundValue(3, 40.0); }, t, c, 3, method != EMethod::Lookup},
        {"calibration record replaced", [&] {
           auto other = std::make_shared<CRCalReduceObject>(*rec.rcal);
           other->calFile.SetOverrideCoefficients(1, 1, line, true);
           rec.objects.RemoveAllObjectsOfType(CRCalReduceObject::typeID);
           rec.objects.push_back(other);
         }, t, c, 1},
    };
    followcheck::ExpectTablesFollow(rec.objects, t, c, counts, changes);
  }
}

TEST(UserConversions, ThroughTheConversionContext) {
  Recording r(EMethod::Polynomial);
  tqa::reduce::CConvertContext context;
  context.setReduceObjs(&r.objects);
  ASSERT_TRUE(context.SetUnit(EUnit::TemperatureUser, ETempType::Celsius));
  auto* c = dynamic_cast<CUserConverter*>(context.converter().get());
  ASSERT_NE(c, nullptr);
  const bool all[8] = {true, true, true, true, true, true, true, true};
  ASSERT_TRUE(context.Update(all, 8, 0));
  std::vector<uint16_t> counts = {900, 2000, 4000, 6000};
  std::vector<float> out(4);
  ASSERT_TRUE(context.Convert(STypedData(counts.data(), EDataType::UInt16), STypedData(out.data(), EDataType::Flt32),
                              nullptr, 4));
  for (size_t i = 0; i < counts.size(); ++i) {
    float want = 0.0f;
    uint8_t s = 0;
    ASSERT_TRUE(c->SignalToOutput(counts[i], want, s, 0));
    EXPECT_EQ(out[i], want) << i;
  }
  EXPECT_EQ(r.params->atmosphericTransmission, 0.8f);
}

TEST(UserConversions, AFrameThroughTheContextAgainstNumpy) {
  Recording r(EMethod::Lookup, 1);
  auto& presets = r.objects.GetSourceInfo(false)->presets;
  for (uint32_t p = 1; p < 8; ++p) presets[p].available = false;
  tqa::reduce::CConvertContext context;
  context.setReduceObjs(&r.objects);
  ASSERT_TRUE(context.SetUnit(EUnit::TemperatureUser, ETempType::Kelvin));
  const bool first[1] = {true};
  ASSERT_TRUE(context.Update(first, 1, 0));
  auto* c = dynamic_cast<CUserConverter*>(context.converter().get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->polyOrder[0], 1);
  std::vector<uint16_t> counts;
  for (uint32_t i = 0; i < 2000; ++i) counts.push_back(static_cast<uint16_t>(i * 3 + 600));
  std::vector<float> out(counts.size()), listed(counts.size());
  std::vector<uint32_t> list(counts.size());
  for (uint32_t i = 0; i < list.size(); ++i) list[i] = static_cast<uint32_t>(list.size()) - 1 - i;
  const STypedData in(counts.data(), EDataType::UInt16);
  ASSERT_TRUE(context.Convert(in, STypedData(out.data(), EDataType::Flt32), nullptr, static_cast<uint32_t>(out.size())));
  ASSERT_TRUE(context.Convert(in, list.data(), static_cast<uint32_t>(list.size()),
                              STypedData(listed.data(), EDataType::Flt32), nullptr));

  peercheck::Cases cases;
  std::vector<double> x(counts.begin(), counts.end());
  cases.Add("frame")
      .Numbers("counts", x)
      .Number("c0", c->coefficients[0][0])
      .Number("c1", c->coefficients[0][1])
      .Number("rscale", c->radianceScale)
      .Number("tscale", c->temperatureScale)
      .Numbers("radiance", c->lookupRadiance[0])
      .Numbers("temperature", c->lookupTemperature[0]);
  const auto want = cases.Run("usercal_numpy.py");
  ASSERT_EQ(want.size(), 1u);
  ASSERT_EQ(want[0].size(), counts.size());
  // Most counts fall inside the table, not on its clamped ends.
  std::vector<float> inside;
  for (float t : out)
    if (t > out.front() && t < 433.15f - 1e-3f) inside.push_back(t);
  EXPECT_GT(inside.size(), out.size() / 2);
  for (size_t i = 0; i < counts.size(); ++i) {
    EXPECT_NEAR(out[i], want[0][i], 2e-4) << counts[i];
    EXPECT_EQ(listed[i], out[list[i]]) << i;
  }
}

}  // namespace

namespace {

// Every form a frame converts by: the tables (all four forms), the direct path (the same
// forms without tables), the range form; true when each converts and every status holds
// the invalid bit (allInvalid), or when no value that is not finite lacks it.
void ExpectEveryFormFlags(CUserConverter& c, bool allInvalid, const std::string& what) {
  // Every 16th count (the tables hold them all), through presets 0 to 3.
  constexpr uint32_t kM = kN / 16;
  std::vector<uint16_t> counts(kM);
  std::vector<uint8_t> selectors(kM);
  std::vector<uint32_t> list(kM);
  for (uint32_t i = 0; i < kM; ++i) {
    counts[i] = static_cast<uint16_t>(i * 16 + i % 16);
    selectors[i] = static_cast<uint8_t>(i % 4);
    list[i] = (i * 7919u) % kM;
  }
  const STypedData in(counts.data(), EDataType::UInt16);
  const auto check = [&](const std::vector<float>& v, const std::vector<uint8_t>& s, const std::string& form) {
    uint32_t bad = 0;
    for (uint32_t i = 0; i < v.size(); ++i) {
      const bool invalid = (s[i] & 32) != 0;
      bad += allInvalid ? !invalid : !std::isfinite(v[i]) && !invalid;
    }
    EXPECT_EQ(bad, 0u) << what << ", " << form;
  };
  for (bool direct : {false, true}) {
    c.indicesNeeded = direct;
    ASSERT_EQ(c.canUseLUT(), !direct) << what;
    for (int form = 0; form < 4; ++form) {
      std::vector<float> v(kM, -7.0f);
      std::vector<uint8_t> s(kM, 9);
      const STypedData out(v.data(), EDataType::Flt32);
      const bool ok = convcheck::BaseForm(c, form, in, selectors.data(), list.data(), kM, out, s.data());
      ASSERT_TRUE(ok) << what << (direct ? " direct" : " tables") << " form " << form;
      check(v, s, std::string(direct ? "direct" : "tables") + " form " + std::to_string(form));
    }
  }
  c.indicesNeeded = false;
  std::vector<float> run(kN, 3.0f);
  std::vector<uint8_t> flags(kN, 9);
  ASSERT_TRUE(c.SignalToOutput(0, 65535, run.data(), flags.data(), 0)) << what;
  check(run, flags, "range");
  // A single value is refused where its pixel would be flagged for its parameters.
  float one = 0.0f;
  uint8_t st = 0;
  if (allInvalid) {
    for (uint16_t count : {uint16_t{0}, uint16_t{3000}, uint16_t{40000}}) {
      EXPECT_FALSE(c.SignalToOutput(count, one, st, 0)) << what << " count " << count;
      EXPECT_FALSE(c.BaseToOutput(float(count), one, st, 0)) << what << " count " << count;
    }
    uint16_t back = 0;
    EXPECT_FALSE(c.OutputToSignal(20.0f, back, st, 0)) << what;
    EXPECT_FALSE(c.OutputToBase(20.0f, one, st, 0)) << what;
  }
}

}  // namespace

// An emissivity of 0 or below or NaN divides the radiance into no temperature, and an
// estimated transmission below 0 into no radiance (0 stands for none): every pixel is
// flagged invalid on every path, set in the recording or pushed, and single values are
// refused. Parameters the unit's formula does not use, or that it allows, flag nothing.
TEST(UserConversions, ObjectParametersOutsideTheFormulaFlagEveryPixel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The first three under every temperature method, the others (whose radiance step all
  // methods share) under the band's Planck inverse.
  const struct {
    float emissivity, transmission;
    EUnit unit;
    bool outside;
  } kCases[] = {
      {0.0f, 0.8f, EUnit::TemperatureUser, true},   {-1.0f, 0.8f, EUnit::TemperatureUser, true},
      {nan, 0.8f, EUnit::TemperatureUser, true},    {-0.0f, 1.0f, EUnit::TemperatureUser, true},
      {0.95f, -0.5f, EUnit::TemperatureUser, true}, {0.95f, -0.5f, EUnit::RadianceUser, true},
      {0.95f, nan, EUnit::RadianceUser, true},      {0.0f, 0.8f, EUnit::RadianceUser, false},
      {0.95f, 0.0f, EUnit::TemperatureUser, false}, {1e-30f, 0.8f, EUnit::TemperatureUser, false},
  };
  for (EMethod method : {EMethod::Lookup, EMethod::Polynomial, EMethod::Planck}) {
    for (const auto& k : kCases) {
      if (method != EMethod::Planck && &k - kCases >= 3) continue;
      const std::string what = "method " + std::to_string(int(method)) + " emissivity " +
                               std::to_string(k.emissivity) + " transmission " + std::to_string(k.transmission) +
                               (k.unit == EUnit::RadianceUser ? " radiance" : " temperature");
      {
        Recording r(method, 4);
        r.params->emissivity = k.emissivity;
        r.params->estAtmosphericTransmission = k.transmission;
        CUserConverter c;
        ASSERT_TRUE(InitFor(c, r, k.unit, ETempType::Celsius)) << what;
        ExpectEveryFormFlags(c, k.outside, what + " in the recording");
      }
      Recording r(method, 4);
      CUserConverter c;
      ASSERT_TRUE(InitFor(c, r, k.unit, ETempType::Kelvin)) << what;
      ASSERT_TRUE(c.UpdateLUT(0));
      tqa::reduce::CObjectParametersReduceObject own;
      own.emissivity = k.emissivity;
      own.estAtmosphericTransmission = k.transmission;
      ASSERT_TRUE(c.PushObjectParameters(&own));
      ExpectEveryFormFlags(c, k.outside, what + " pushed");
      ASSERT_TRUE(c.PopObjectParameters());
      // The recording's own parameters flag nothing again.
      ExpectEveryFormFlags(c, false, what + " popped");
      float one = 0.0f;
      uint8_t st = 0;
      EXPECT_TRUE(c.SignalToOutput(uint16_t{30000}, one, st, 0)) << what;
    }
  }
}

// A float count that is not finite indexes a table entry no one computed from it, and the
// direct path's polynomial may still give a finite number for it: flagged invalid under
// every method on both paths and every base form, the finite counts beside it as in a
// frame without it. The direct path's temperature lookup stops at the first radiance that
// is not a number, leaving radiances after it: that frame is flagged whole.
TEST(UserConversions, FloatCountsThatAreNotFiniteAreFlagged) {
  for (EMethod method : {EMethod::Lookup, EMethod::Polynomial, EMethod::Planck}) {
    for (EUnit unit : {EUnit::RadianceUser, EUnit::TemperatureUser}) {
      for (bool direct : {false, true}) {
        const std::string what = "method " + std::to_string(int(method)) + " unit " + std::to_string(int(unit)) +
                                 (direct ? " direct" : " table");
        Recording r(method);
        CUserConverter c;
        ASSERT_TRUE(InitFor(c, r, unit, ETempType::Celsius)) << what;
        c.indicesNeeded = direct;
        ASSERT_EQ(c.canUseLUT(), !direct) << what;
        convcheck::ExpectNotFiniteCountsInvalid(
            c, 9000, what, direct && method == EMethod::Lookup && unit == EUnit::TemperatureUser);
      }
    }
  }
}
