// The Zorvath converter on a synthetic recording (source info, Zorvath factory
// calibration, object parameters) through the conversion context and directly: the
// units it offers, Init and Update, the table against the measurement class's range
// forms, direct ranges, single values both ways, the push and pop of object parameters,
// and frames of every element-type pair through the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "follow_checks.h"
#include "converter_checks.h"
#include "lut_frames.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/zorvathconverter.h"
#include "zorvath_checks.h"

namespace {

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::STypedData;
using namespace tqa::reduce;

struct SRecording {
  CReduceObjectArray objects;
  std::shared_ptr<CZorvathFactoryCalReduceObject> cal;
  std::shared_ptr<CObjectParametersReduceObject> params;
  explicit SRecording(bool valid = true, bool withCal = true, bool preset0 = true) {
    const auto info = objects.GetSourceInfo(true);
    info->baseUnit = EUnit::Counts;
    info->presets[0].available = preset0;
    info->presets[1].available = true;
    if (withCal) {
      cal = objects.GetObjectOfTypeForStream<CZorvathFactoryCalReduceObject>(0, -1, true);
      zorvathcheck::FillCalibration(*cal);
      cal->valid = valid;
    }
    params = objects.GetObjectParameters(true);
    params->emissivity = 0.9f;
    params->distance = 30.0f;
    params->relativeHumidity = 0.6f;
  }
};

// The measurement object the converter should hold.
CZorvathConv Expected(const SRecording& r, const CObjectParametersReduceObject* override = nullptr) {
  CZorvathConv z;
  z.Init(*r.cal, *r.params);
  if (override) z.ReInit(*override);
  return z;
}

struct SContext : convcheck::TContext<CZorvathConverter> {
  SContext(SRecording& r, EUnit unit, ETempType scale) : TContext(r.objects, unit, scale) {}
};

std::vector<float> Range(const CZorvathConv& z, EUnit unit, ETempType scale, std::vector<uint8_t>* status = nullptr) {
  std::vector<float> v(65536);
  if (status) status->assign(65536, 0);
  if (unit == EUnit::ObjectSignal)
    z.SignalToObjectSignal(0, 65535, v.data(), status ? status->data() : nullptr);
  else
    z.SignalToTemperature(0, 65535, v.data(), status ? status->data() : nullptr, scale);
  return v;
}

bool SameTable(const CZorvathConverter& c, const std::vector<float>& want) {
  const auto& s = c.currentState();
  return s.valid && s.values && std::memcmp(s.values.get(), want.data(), 65536 * sizeof(float)) == 0;
}

TEST(ZorvathConverter, UnitsAndRegistration) {
  SRecording complete, invalid(false), noCal(true, false), noPreset0(true, true, false);
  std::vector<EUnit> units{EUnit::RadianceUser};
  EXPECT_FALSE(CZorvathConverter::SupportedUnits(units, EUnit::RadianceUser, complete.objects));
  // A record whose valid flag is clear is passed over, though Init would use it.
  EXPECT_FALSE(CZorvathConverter::SupportedUnits(units, EUnit::Counts, invalid.objects));
  EXPECT_FALSE(CZorvathConverter::SupportedUnits(units, EUnit::Counts, noCal.objects));
  EXPECT_FALSE(CZorvathConverter::SupportedUnits(units, EUnit::Counts, noPreset0.objects));
  EXPECT_EQ(units, std::vector<EUnit>{EUnit::RadianceUser});
  EXPECT_TRUE(CZorvathConverter::SupportedUnits(units, EUnit::Counts, complete.objects));
  EXPECT_EQ(units, (std::vector<EUnit>{EUnit::RadianceUser, EUnit::Counts, EUnit::ObjectSignal, EUnit::TemperatureFactory}));

  const auto made = converterFactory()->CreateByName("ZorvathConverter");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<CZorvathConverter*>(made.get()), nullptr);
  EXPECT_TRUE(made->canUseLUT() && made->isReversable() && made->canChangeObjectParameters());
  EXPECT_FALSE(CZorvathConverter::Register());

  CZorvathConverter direct;
  EXPECT_TRUE(direct.Init(EUnit::Counts, ETempType::Error, invalid.objects, EUnit::ObjectSignal, ETempType::Error, 0));
  EXPECT_TRUE(direct.calibrated());
  EXPECT_FALSE(direct.needIndicies());
  CReduceObjectArray empty;
  EXPECT_FALSE(direct.Init(EUnit::Counts, ETempType::Error, empty, EUnit::ObjectSignal, ETempType::Error, 0));
  EXPECT_FALSE(direct.InitUpdateCommon(empty));
}

TEST(ZorvathConverter, InitUpdateAndUnits) {
  struct {
    const char* what;
    bool withCal;
    bool presetInUse0;
    bool update;
  } rows[] = {{"calibrated, preset 0 in use", true, true, true},
              {"no calibration, preset 0 not in use", false, false, true},
              {"no calibration, preset 0 in use", false, true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SRecording r(true, row.withCal);
    CZorvathConverter c;
    EXPECT_TRUE(c.Init(EUnit::Counts, ETempType::Error, r.objects, EUnit::TemperatureFactory, ETempType::Celsius, 0));
    const bool presets[2] = {row.presetInUse0, true};
    EXPECT_EQ(c.Update(r.objects, presets, 2, 0), row.update);
    float v = 0;
    uint8_t st = 0;
    EXPECT_EQ(c.SignalToOutput(1000, v, st, 0), row.withCal);
    std::vector<float> few(11);
    EXPECT_EQ(c.SignalToOutput(10, 20, few.data(), nullptr, 255), row.withCal);
  }
  bool nine[9] = {};
  SRecording r;
  CZorvathConverter c;
  EXPECT_FALSE(c.Update(r.objects, nine, 9, 0));

  // Radiance is no unit of this platform: Init works, every conversion refuses.
  EXPECT_TRUE(c.Init(EUnit::Counts, ETempType::Error, r.objects, EUnit::RadianceFactory, ETempType::Error, 0));
  float v = 0, base = 0;
  uint8_t st = 0;
  uint16_t counts = 0;
  std::vector<float> out(65536);
  std::vector<uint16_t> frame(4, 100);
  EXPECT_FALSE(c.UpdateLUT(0));
  EXPECT_FALSE(c.SignalToOutput(100, v, st, 0));
  EXPECT_FALSE(c.SignalToOutput(0, 65535, out.data(), nullptr, 0));
  EXPECT_FALSE(c.SignalToOutput(10, 20, out.data(), nullptr, 0));
  EXPECT_FALSE(c.OutputToSignal(1.0f, counts, st, 0));
  EXPECT_FALSE(c.OutputToBase(1.0f, base, st, 0));
  EXPECT_FALSE(c.BaseToOutput(STypedData(frame.data(), EDataType::UInt16), STypedData(out.data(), EDataType::Flt32),
                              nullptr, 4));
  EXPECT_FALSE(c.currentState().valid);
}

TEST(ZorvathConverter, TableAndDirectRanges) {
  SRecording r;
  r.params->atmosphericTransmission = 1.0f;
  for (auto [unit, scale] : {std::pair{EUnit::TemperatureFactory, ETempType::Fahrenheit},
                             std::pair{EUnit::ObjectSignal, ETempType::Error}}) {
    SContext ctx(r, unit, scale);
    ASSERT_NE(ctx.converter, nullptr);
    CZorvathConverter& c = *ctx.converter;
    const CZorvathConv want = Expected(r);
    // The transmission in use is written back into the recording.
    EXPECT_EQ(r.params->atmosphericTransmission, static_cast<float>(want.getUsedAtmTao()));
    EXPECT_NE(r.params->atmosphericTransmission, 1.0f);
    std::vector<uint8_t> wantStatus;
    const std::vector<float> table = Range(want, unit, scale, &wantStatus);

    std::vector<float> few(11, -1.0f);
    std::vector<uint8_t> fewStatus(11, 99);
    ASSERT_TRUE(c.SignalToOutput(10, 20, few.data(), fewStatus.data(), 255));
    EXPECT_FALSE(c.currentState().valid);
    EXPECT_EQ(0, std::memcmp(few.data(), table.data() + 10, 11 * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(fewStatus.data(), wantStatus.data() + 10, 11));
    // A reversed range writes nothing.
    float untouched = -2.0f;
    EXPECT_FALSE(c.SignalToOutput(20, 10, &untouched, nullptr, 0));
    EXPECT_EQ(untouched, -2.0f);

    std::vector<float> all(65536);
    std::vector<uint8_t> allStatus(65536);
    ASSERT_TRUE(c.SignalToOutput(0, 65535, all.data(), allStatus.data(), 3));
    EXPECT_TRUE(SameTable(c, table));
    EXPECT_EQ(all, table);
    EXPECT_EQ(allStatus, wantStatus);
    // Single values are the scalar forms; the preset is ignored.
    float v = 0;
    uint8_t st = 9;
    for (uint16_t counts : {0, 3000, 20000, 65535}) {
      ASSERT_TRUE(c.SignalToOutput(counts, v, st, 7));
      EXPECT_EQ(v, unit == EUnit::ObjectSignal ? want.SignalToObjectSignal(counts, nullptr)
                                              : want.SignalToTemperature(counts, nullptr, scale));
    }
    // The one-value base form: the low 16 bits of the 32-bit truncation.
    struct {
      float in;
      uint16_t counts;
    } values[] = {{65536.0f + 20000.7f, 20000}, {-1.5f, 65535}, {3e9f, 0}};
    for (const auto& b : values) {
      float direct = 0;
      ASSERT_TRUE(c.BaseToOutput(b.in, v, st, 0));
      ASSERT_TRUE(c.SignalToOutput(b.counts, direct, st, 0));
      EXPECT_EQ(v, direct) << b.in;
    }
    // A NaN has no bits to keep: refused rather than read as count 0.
    EXPECT_FALSE(c.BaseToOutput(std::numeric_limits<float>::quiet_NaN(), v, st, 0));
    // And back.
    uint16_t counts = 0;
    float base = 0;
    ASSERT_TRUE(c.OutputToSignal(table[20000], counts, st, 0));
    EXPECT_NEAR(counts, 20000, 1);
    ASSERT_TRUE(c.OutputToBase(table[20000], base, st, 0));
    EXPECT_EQ(base, counts);
  }
}

// A calibrated range down to 10 K: its outer low limit lies below 0 K, so the negative
// signals of the lowest counts pass the clip kept. Those pixels read 0 K in the scale,
// flagged below the range and invalid, in every scale; their single values are refused,
// and every other count converts as the frame does.
TEST(ZorvathConverter, PixelsWithoutASignalAreFlaggedInEveryScale) {
  SRecording r;
  r.cal->minTemperature = 10.0f;
  std::vector<uint16_t> frame;
  for (uint32_t k = 0; k < 65536; k += 41) frame.push_back(static_cast<uint16_t>(k));
  const auto n = static_cast<uint32_t>(frame.size());
  for (const auto& sc : convcheck::kScaleZeros) {
    SCOPED_TRACE(int(sc.scale));
    SContext ctx(r, EUnit::TemperatureFactory, sc.scale);
    ASSERT_NE(ctx.converter, nullptr);
    CZorvathConverter& c = *ctx.converter;
    const uint32_t without = convcheck::ExpectFlaggedWithoutASignal(c, frame, sc.zero, 1e-6f);
    EXPECT_GT(without, 0u);
    EXPECT_LT(without, n);
  }
}

TEST(ZorvathConverter, FramesThroughTheTable) {
  SRecording r;
  SContext ctx(r, EUnit::TemperatureFactory, ETempType::Celsius);
  ASSERT_NE(ctx.converter, nullptr);
  CZorvathConverter& c = *ctx.converter;
  ASSERT_TRUE(c.UpdateLUT(0));
  const CZorvathConverter::SState& state = c.currentState();
  lutframes::ExpectFramesThroughTable(c, state.values.get(), state.status.get());
  // Index limits 0 and 65535 through the context.
  const int32_t frame[3] = {70000, -5, 1234};
  float out[3];
  uint8_t st[3];
  ASSERT_TRUE(ctx.context.Convert(STypedData(const_cast<int32_t*>(frame), EDataType::Int32),
                                  STypedData(out, EDataType::Flt32), st, 3));
  EXPECT_EQ(out[0], state.values[65535]);
  EXPECT_EQ(out[1], state.values[0]);
  EXPECT_EQ(out[2], state.values[1234]);
  EXPECT_EQ(st[0], state.status[65535]);
  uint8_t colour[12];
  EXPECT_FALSE(c.BaseToOutput(STypedData(const_cast<int32_t*>(frame), EDataType::Int32),
                              STypedData(colour, static_cast<EDataType>(10)), nullptr, 3));
  const uint32_t picks[1] = {2};
  EXPECT_FALSE(c.BaseToOutput(STypedData(const_cast<int32_t*>(frame), EDataType::Int32), picks, 1,
                              STypedData(colour, static_cast<EDataType>(10)), nullptr));
}

TEST(ZorvathConverter, ObjectParametersPushAndPop) {
  SRecording r;
  SContext ctx(r, EUnit::TemperatureFactory, ETempType::Kelvin);
  ASSERT_NE(ctx.converter, nullptr);
  CZorvathConverter& c = *ctx.converter;
  EXPECT_FALSE(c.PopObjectParameters());
  EXPECT_FALSE(c.PushObjectParameters(nullptr));
  EXPECT_FALSE(c.PopObjectParameters());
  ASSERT_TRUE(c.UpdateLUT(0));
  const float* first = c.currentState().values.get();
  const std::vector<float> before = Range(Expected(r), EUnit::TemperatureFactory, ETempType::Kelvin);
  EXPECT_TRUE(SameTable(c, before));

  CObjectParametersReduceObject hot = *r.params;
  hot.emissivity = 0.5f;
  hot.estAtmosphericTransmission = 0.7f;
  ASSERT_TRUE(c.PushObjectParameters(&hot));
  EXPECT_FALSE(c.currentState().valid);
  EXPECT_EQ(c.currentState().conv.getUsedAtmTao(), double{0.7f});
  ASSERT_TRUE(c.UpdateLUT(0));
  const float* second = c.currentState().values.get();
  EXPECT_NE(second, first);
  EXPECT_TRUE(SameTable(c, Range(Expected(r, &hot), EUnit::TemperatureFactory, ETempType::Kelvin)));

  // The pop restores the first table, valid, without a refill.
  ASSERT_TRUE(c.PopObjectParameters());
  EXPECT_EQ(c.currentState().values.get(), first);
  EXPECT_TRUE(SameTable(c, before));
  EXPECT_FALSE(c.PopObjectParameters());

  // A push after an Update with a new calibration reuses the popped tables but converts
  // with the new calibration.
  r.cal->R = 600000.0;
  const bool presets[1] = {true};
  ASSERT_TRUE(ctx.context.Update(presets, 1, 0));
  ASSERT_TRUE(c.PushObjectParameters(&hot));
  EXPECT_EQ(c.currentState().values.get(), second);
  EXPECT_FALSE(c.currentState().valid);
  ASSERT_TRUE(c.UpdateLUT(0));
  EXPECT_TRUE(SameTable(c, Range(Expected(r, &hot), EUnit::TemperatureFactory, ETempType::Kelvin)));
  ASSERT_TRUE(c.PopObjectParameters());
  ASSERT_TRUE(c.UpdateLUT(0));
  EXPECT_TRUE(SameTable(c, Range(Expected(r), EUnit::TemperatureFactory, ETempType::Kelvin)));

  // Moves take the tables along.
  const float* table = c.currentState().values.get();
  CZorvathConverter moved = std::move(c);
  EXPECT_EQ(moved.currentState().values.get(), table);
  EXPECT_TRUE(moved.currentState().valid);
}

// Frame after frame through one context while each input of the table changes in turn:
// always what a fresh context gives.
TEST(ZorvathConverter, TableFollowsEveryInput) {
  using followcheck::SChange;
  SRecording r;
  const std::vector<uint16_t> counts = followcheck::Counts(700, 1500, 37);
  const EUnit t = EUnit::TemperatureFactory, o = EUnit::ObjectSignal;
  const ETempType c = ETempType::Celsius, k = ETempType::Kelvin;
  followcheck::ExpectTablesFollow(
      r.objects, t, c, counts,
      {{"emissivity", [&] { r.params->emissivity = 0.7f; }, t, c},
       {"distance", [&] { r.params->distance = 300.0f; }, t, c},
       {"humidity", [&] { r.params->relativeHumidity = 0.2f; }, t, c},
       {"reflected temperature", [&] { r.params->reflectedTemp = 310.0f; }, t, c},
       {"transmission given", [&] { r.params->estAtmosphericTransmission = 0.8f; }, t, c},
       {"calibration", [&] { r.cal->R = 450000.0; }, t, c},
       {"counts model", [&] { r.cal->G = 0.35; }, t, c},
       {"range", [&] { r.cal->maxTemperature = 330.0f; }, t, c},
       {"scale", nullptr, t, k},
       {"unit", nullptr, o, k},
       {"calibration, object signal", [&] { r.cal->O = -400.0; }, o, k},
       {"back", nullptr, t, c}});
}

}  // namespace

// An emissivity below 0 or NaN (0 stands for 1), a transmission of 0 or below, or a
// temperature that is not finite, leaves the compensation nothing the formula allows:
// every value of both units carries the invalid bit on every path, set in the recording
// or pushed, and single values and reverses are refused; an emissivity of 0 converts.
TEST(ZorvathConverter, ObjectParametersOutsideTheFormulaFlagEveryValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    float emissivity, transmission, extOptics, reflected;
    bool outside;
  } kCases[] = {{"emissivity -1", -1.0f, 0.0f, 1.0f, 293.15f, true},
                {"emissivity NaN", nan, 0.0f, 1.0f, 293.15f, true},
                {"transmission -0.5", 0.9f, -0.5f, 1.0f, 293.15f, true},
                {"external optics 0", 0.9f, 0.0f, 0.0f, 293.15f, true},
                {"reflected NaN", 0.9f, 0.0f, 1.0f, nan, true},
                {"emissivity 0, which stands for 1", 0.0f, 0.0f, 1.0f, 293.15f, false}};
  for (EUnit unit : {EUnit::ObjectSignal, EUnit::TemperatureFactory}) {
    for (const auto& k : kCases) {
      const std::string what = std::string(k.what) + " unit " + std::to_string(int(unit));
      SRecording r;
      r.params->emissivity = k.emissivity;
      r.params->estAtmosphericTransmission = k.transmission;
      r.params->extOpticsTransmission = k.extOptics;
      r.params->reflectedTemp = k.reflected;
      SContext ctx(r, unit, ETempType::Celsius);
      ASSERT_NE(ctx.converter, nullptr) << what;
      CZorvathConverter& c = *ctx.converter;
      float one = 0.0f;
      uint8_t st = 0;
      if (!k.outside) {
        EXPECT_TRUE(c.SignalToOutput(uint16_t{30000}, one, st, 0)) << what;
        continue;
      }
      convcheck::ExpectEveryValueInvalid(c, 65535, what + " in the recording");
      SRecording plain;
      SContext again(plain, unit, ETempType::Kelvin);
      ASSERT_NE(again.converter, nullptr) << what;
      convcheck::ExpectPushedInvalid(*again.converter, *r.params, 65535, 30000, what);
    }
  }
}

// A float count that is not finite indexes a table entry no one computed from it: flagged
// invalid in both units on every base form, the finite counts beside it as in counts.
TEST(ZorvathConverter, FloatCountsThatAreNotFiniteAreFlagged) {
  for (EUnit unit : {EUnit::ObjectSignal, EUnit::TemperatureFactory}) {
    SRecording r;
    SContext ctx(r, unit, ETempType::Celsius);
    ASSERT_NE(ctx.converter, nullptr);
    convcheck::ExpectNotFiniteCountsInvalid(*ctx.converter, 30000, "unit " + std::to_string(int(unit)));
  }
}
