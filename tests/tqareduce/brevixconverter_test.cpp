// The Brevix converter on a synthetic recording (source info, Brevix factory
// calibration, object parameters) through the conversion context and directly: the
// units it offers, the tables against the measurement class's range forms, the direct
// and table ranges, single values, the push and pop of object parameters, presets, and
// frames of every input element type through the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "follow_checks.h"
#include "converter_checks.h"
#include "lut_frames.h"
#include "support.h"
#include "tqareduce/brevixconverter.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::STypedData;
using namespace tqa::reduce;

void FillCalibration(CBrevixFactoryCalReduceObject& c, float R = 415000.0f) {
  c.valid = true;
  c.countOffset = -1200;
  c.gain = 0.0625f;
  c.lowCount = 1;
  c.highCount = 65000;
  c.R = R;
  c.B = 1432.5f;
  c.F = 1.0f;
  c.atmAlpha1 = 0.006569f;
  c.atmAlpha2 = 0.01262f;
  c.atmBeta1 = -0.002276f;
  c.atmBeta2 = -0.00667f;
  c.atmX = 1.9f;
  c.clipTempHigh = 443.15f;
  c.clipTempLow = 233.15f;
  c.rangeTempHigh = 423.15f;
  c.rangeTempLow = 253.15f;
  c.additionalTemp1 = 300.0f;
}

struct SRecording {
  CReduceObjectArray objects;
  std::shared_ptr<CBrevixFactoryCalReduceObject> cal;
  explicit SRecording(bool valid = true, bool params = false) {
    const auto info = objects.GetSourceInfo(true);
    info->baseUnit = EUnit::Counts;
    info->presets[0].available = true;
    info->presets[2].available = true;
    cal = objects.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(0, -1, true);
    FillCalibration(*cal);
    cal->valid = valid;
    if (params) {
      const auto p = objects.GetObjectOfTypeForStream<CObjectParametersReduceObject>(0, -1, true);
      p->emissivity = 0.9f;
      p->distance = 30.0f;
      p->relativeHumidity = 0.6f;
    }
  }
};

// The measurement object the converter should hold: the records' fields in the blocks.
CMeasConv Expected(const CBrevixFactoryCalReduceObject& c, const tqa::SObjectParams& o) {
  tqa::SAdjustParams a = {};
  a.countOffset = c.countOffset;
  a.gain = c.gain;
  a.lowCount = c.lowCount;
  a.highCount = c.highCount;
  a.nonLinear = static_cast<int16_t>(c.nonLinear);
  a.nonLinearCoef = c.nonLinearCoef;
  a.nonLinearRef = c.nonLinearRef;
  tqa::SCalibParams k = {};
  k.R = c.R, k.B = c.B, k.F = c.F;
  k.atmAlpha1 = c.atmAlpha1, k.atmAlpha2 = c.atmAlpha2, k.atmBeta1 = c.atmBeta1, k.atmBeta2 = c.atmBeta2;
  k.atmX = c.atmX;
  k.clipTempHigh = c.clipTempHigh, k.clipTempLow = c.clipTempLow;
  k.rangeTempHigh = c.rangeTempHigh, k.rangeTempLow = c.rangeTempLow;
  k.additionalTemp1 = c.additionalTemp1, k.additionalTemp2 = c.additionalTemp2;
  return CMeasConv(&a, &o, &k);
}

tqa::SObjectParams Defaults() { return {1.0f, 2.0f, 293.15f, 293.15f, 293.15f, 1.0f, 0.0f, 0.3f, {}}; }

std::vector<uint32_t> Bits(const std::vector<float>& v) {
  std::vector<uint32_t> b(v.size());
  std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
  return b;
}

// The converter a context chose for the unit, with the frame's presets handed over.
struct SContext : convcheck::TContext<CBrevixConverter> {
  SContext(SRecording& r, EUnit unit, ETempType scale) : TContext(r.objects, unit, scale) {}
};

TEST(BrevixConverter, UnitsAndRegistration) {
  SRecording valid, invalid(false);
  std::vector<EUnit> units{EUnit::Counts};
  EXPECT_FALSE(CBrevixConverter::SupportedUnits(units, EUnit::ObjectSignal, valid.objects));
  EXPECT_FALSE(CBrevixConverter::SupportedUnits(units, EUnit::Counts, invalid.objects));
  EXPECT_EQ(units.size(), 1u);
  EXPECT_TRUE(CBrevixConverter::SupportedUnits(units, EUnit::Counts, valid.objects));
  EXPECT_EQ(units, (std::vector<EUnit>{EUnit::Counts, EUnit::Counts, EUnit::RadianceFactory, EUnit::ObjectSignal,
                                       EUnit::TemperatureFactory}));
  const auto made = converterFactory()->CreateByName("BrevixConverter");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<CBrevixConverter*>(made.get()), nullptr);
  EXPECT_TRUE(made->canUseLUT() && made->isReversable() && made->canChangeObjectParameters());
  // An invalid record: no unit through the context, and Init refuses.
  SContext none(invalid, EUnit::TemperatureFactory, ETempType::Celsius);
  EXPECT_EQ(none.converter, nullptr);
  CBrevixConverter c;
  EXPECT_FALSE(c.needIndicies());
  // Before Init the unit is None and no preset is available: every conversion refuses.
  float v = 0;
  uint8_t s = 0;
  EXPECT_FALSE(c.SignalToOutput(100, v, s, 0));
  EXPECT_FALSE(c.UpdateLUT());
  EXPECT_FALSE(c.BaseToOutput(STypedData(&v, EDataType::Flt32), STypedData(&v, EDataType::Flt32), nullptr, 1));
  EXPECT_FALSE(c.Init(EUnit::Counts, ETempType::Kelvin, invalid.objects, EUnit::TemperatureFactory, ETempType::Kelvin, 0));
}

// Bases 3, 4 and 5 on every scale: the table over every count is the measurement class's
// range form; short ranges are computed directly and leave the table alone.
TEST(BrevixConverter, TablesAndRanges) {
  const struct {
    EUnit unit;
    ETempType scale;
  } outputs[] = {{EUnit::ObjectSignal, ETempType::Kelvin},       {EUnit::RadianceFactory, ETempType::Kelvin},
                 {EUnit::TemperatureFactory, ETempType::Celsius}, {EUnit::TemperatureFactory, ETempType::Fahrenheit},
                 {EUnit::TemperatureFactory, ETempType::Kelvin},  {EUnit::TemperatureFactory, ETempType::Rankine}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(static_cast<int>(o.unit) * 10 + static_cast<int>(o.scale));
    SRecording r;
    SContext ctx(r, o.unit, o.scale);
    ASSERT_NE(ctx.converter, nullptr);
    CBrevixConverter& c = *ctx.converter;
    const CMeasConv want = Expected(*r.cal, Defaults());
    EXPECT_TRUE(c.currentState().conv.sameAs(want));
    std::vector<float> direct(65536), table(65536), expect(65536);
    std::vector<uint8_t> directStatus(65536), tableStatus(65536), expectStatus(65536);
    if (o.unit == EUnit::ObjectSignal) want.imgToObjectSignal(0, 65535, expect.data(), expectStatus.data());
    if (o.unit == EUnit::RadianceFactory) want.imgToRadiance(0, 65535, expect.data(), expectStatus.data());
    if (o.unit == EUnit::TemperatureFactory) want.imgToTemp(0, 65535, expect.data(), expectStatus.data(), o.scale);

    // 100 to 200: direct, the table still invalid.
    ASSERT_TRUE(c.SignalToOutput(100, 200, direct.data(), directStatus.data(), 0));
    EXPECT_FALSE(c.currentState().valid);
    EXPECT_EQ(Bits({direct.begin(), direct.begin() + 101}), Bits({expect.begin() + 100, expect.begin() + 201}));
    EXPECT_TRUE(std::equal(directStatus.begin(), directStatus.begin() + 101, expectStatus.begin() + 100));
    // 32,769 counts still go direct (unclipped without a status array); one more fills
    // the table.
    std::vector<float> plain(32769), plainWant(32769);
    ASSERT_TRUE(c.SignalToOutput(0, 32768, plain.data(), nullptr, 0xFF));
    EXPECT_FALSE(c.currentState().valid);
    if (o.unit == EUnit::ObjectSignal) want.imgToObjectSignal(0, 32768, plainWant.data(), nullptr);
    if (o.unit == EUnit::RadianceFactory) want.imgToRadiance(0, 32768, plainWant.data(), nullptr);
    if (o.unit == EUnit::TemperatureFactory) want.imgToTemp(0, 32768, plainWant.data(), nullptr, o.scale);
    EXPECT_EQ(Bits(plain), Bits(plainWant));
    ASSERT_TRUE(c.SignalToOutput(0, 65535, table.data(), tableStatus.data(), 0));
    EXPECT_TRUE(c.currentState().valid);
    EXPECT_EQ(Bits(table), Bits(expect));
    EXPECT_EQ(tableStatus, expectStatus);
    // The same range through the valid table and directly.
    ASSERT_TRUE(c.SignalToOutput(100, 200, table.data(), tableStatus.data(), 0));
    EXPECT_EQ(Bits({table.begin(), table.begin() + 101}), Bits({direct.begin(), direct.begin() + 101}));
    EXPECT_TRUE(std::equal(tableStatus.begin(), tableStatus.begin() + 101, directStatus.begin()));
    // A reversed range writes nothing.
    table[0] = -5.0f;
    EXPECT_FALSE(c.SignalToOutput(201, 200, table.data(), nullptr, 0));
    EXPECT_EQ(table[0], -5.0f);
  }
}

TEST(BrevixConverter, SingleValuesAndPresets) {
  SRecording r;
  SContext ctx(r, EUnit::TemperatureFactory, ETempType::Fahrenheit);
  ASSERT_NE(ctx.converter, nullptr);
  CBrevixConverter& c = *ctx.converter;
  const CMeasConv want = Expected(*r.cal, Defaults());
  // One count: Kelvin through the double scale change.
  float v = 0;
  uint8_t s = 0xEE, ws = 0;
  ASSERT_TRUE(c.SignalToOutput(30000, v, s, 0));
  EXPECT_EQ(v, static_cast<float>(want.imgToTemp(30000, &ws) * 1.8 - 459.67));
  EXPECT_EQ(s, ws);
  // The float forms: the low 16 bits of the truncated value.
  const struct {
    float in;
    uint16_t count;
  } truncations[] = {{70000.0f, 4464}, {-1.0f, 65535}, {1234.9f, 1234}};
  for (const auto& t : truncations) {
    float a = 0, b = 0;
    uint8_t sa = 0, sb = 0;
    ASSERT_TRUE(c.BaseToOutput(t.in, a, sa, 0));
    ASSERT_TRUE(c.SignalToOutput(t.count, b, sb, 0));
    EXPECT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b)) << t.in;
    EXPECT_EQ(sa, sb);
  }
  // Back: Fahrenheit gives the count Kelvin gives for the same temperature.
  uint16_t fahrenheit = 0, kelvin = 0;
  ASSERT_TRUE(c.OutputToSignal(100.0f, fahrenheit, s, 0));
  EXPECT_EQ(s, 0);
  SContext k(r, EUnit::TemperatureFactory, ETempType::Kelvin);
  ASSERT_NE(k.converter, nullptr);
  ASSERT_TRUE(k.converter->OutputToSignal(static_cast<float>((100.0 + 459.67) / 1.8), kelvin, s, 0));
  EXPECT_EQ(fahrenheit, kelvin);
  float base = 0;
  ASSERT_TRUE(c.OutputToBase(100.0f, base, s, 0));
  EXPECT_EQ(base, static_cast<float>(fahrenheit));
  // Presets: 1 is not available, 8 to 254 name no preset, 255 is the first in use.
  for (uint8_t p : {1, 3, 8, 9, 200, 254}) {
    EXPECT_FALSE(c.SignalToOutput(100, v, s, p)) << int(p);
    EXPECT_FALSE(c.SignalToOutput(100, 101, &v, nullptr, p)) << int(p);
    EXPECT_FALSE(c.OutputToSignal(100.0f, fahrenheit, s, p)) << int(p);
  }
  EXPECT_TRUE(c.SignalToOutput(100, v, s, 2));
  EXPECT_TRUE(c.SignalToOutput(100, v, s, 0xFF));
  // The table forms convert whatever the presets.
  const uint16_t counts[3] = {0, 30000, 65535};
  const uint8_t presetMap[3] = {1, 5, 7};
  float out[3] = {};
  uint8_t st[3] = {};
  EXPECT_TRUE(c.BaseToOutput(STypedData(const_cast<uint16_t*>(counts), EDataType::UInt16), presetMap,
                             STypedData(out, EDataType::Flt32), st, 3));
  EXPECT_EQ(out[1], c.currentState().values[30000]);
  EXPECT_FALSE(c.BaseToOutput(STypedData(const_cast<uint16_t*>(counts), EDataType::RGB24),
                              STypedData(out, EDataType::Flt32), st, 3));
}

// A poor emitter in hot surroundings: the low counts' clipped object signal falls to 0 or
// below, where Planck's law has no inverse. Their pixels read 0 K in the scale, flagged
// below the range and invalid, in every scale; their single values are refused, and
// every other count converts.
TEST(BrevixConverter, PixelsWithoutASignalAreFlaggedInEveryScale) {
  SRecording r(true, true);
  const auto p = r.objects.GetObjectOfTypeForStream<CObjectParametersReduceObject>(0, -1, true);
  p->emissivity = 0.05f;
  p->reflectedTemp = 420.0f;
  std::vector<uint16_t> frame;
  for (uint32_t k = 1; k < 65536; k += 37) frame.push_back(static_cast<uint16_t>(k));
  const auto n = static_cast<uint32_t>(frame.size());
  for (const auto& sc : convcheck::kScaleZeros) {
    SCOPED_TRACE(tqa::TempTypeToString(sc.scale));
    SContext ctx(r, EUnit::TemperatureFactory, sc.scale);
    ASSERT_NE(ctx.converter, nullptr);
    CBrevixConverter& c = *ctx.converter;
    const uint32_t without = convcheck::ExpectFlaggedWithoutASignal(c, frame, sc.zero, 0.0f);
    EXPECT_GT(without, 0u);
    EXPECT_LT(without, n);
  }
}

// Frames of every pair of element types through the table, whole and by index list,
// against a gather through the same table in numpy (tests/peers/lut_gather.py): each
// input element picks its entry by the lookup-table index rule, the entry goes into the
// output type by the element casts, and the status byte is the entry's.
TEST(BrevixConverter, FramesThroughTheTable) {
  SRecording r;
  SContext ctx(r, EUnit::TemperatureFactory, ETempType::Celsius);
  ASSERT_NE(ctx.converter, nullptr);
  CBrevixConverter& c = *ctx.converter;
  ASSERT_TRUE(c.UpdateLUT());
  const CBrevixConverter::SState& state = c.currentState();
  lutframes::ExpectFramesThroughTable(c, state.values.get(), state.status.get());
}

TEST(BrevixConverter, ObjectParametersPushAndPop) {
  SRecording r(true, true);
  const auto params = r.objects.GetObjectOfTypeForStream<CObjectParametersReduceObject>(0, -1, false);
  SContext ctx(r, EUnit::TemperatureFactory, ETempType::Celsius);
  ASSERT_NE(ctx.converter, nullptr);
  CBrevixConverter& c = *ctx.converter;
  // The record's parameters, and the transmission used written back into it.
  tqa::SObjectParams o = {};
  ASSERT_TRUE(c.currentState().conv.getObjPar(o));
  EXPECT_EQ(+o.emissivity, 0.9f);
  EXPECT_EQ(+o.distance, 30.0f);
  EXPECT_EQ(+o.relativeHumidity, 0.6f);
  EXPECT_EQ(params->atmosphericTransmission, static_cast<float>(c.currentState().conv.getUsedAtmTao()));
  EXPECT_LT(params->atmosphericTransmission, 1.0f);

  std::vector<float> before(65536), during(65536), after(65536);
  ASSERT_TRUE(c.SignalToOutput(0, 65535, before.data(), nullptr, 0));
  ASSERT_TRUE(c.currentState().valid);
  const float* table = c.currentState().values.get();
  CObjectParametersReduceObject pushed;
  pushed.emissivity = 0.5f;
  pushed.distance = 1.0f;
  pushed.relativeHumidity = 0.99f;  // not taken
  EXPECT_FALSE(c.PushObjectParameters(nullptr));
  ASSERT_TRUE(c.PushObjectParameters(&pushed));
  EXPECT_FALSE(c.currentState().valid);
  ASSERT_TRUE(c.currentState().conv.getObjPar(o));
  EXPECT_EQ(+o.emissivity, 0.5f);
  EXPECT_EQ(+o.distance, 1.0f);
  EXPECT_EQ(+o.relativeHumidity, 0.6f);
  ASSERT_TRUE(c.SignalToOutput(0, 65535, during.data(), nullptr, 0));
  EXPECT_NE(Bits(during), Bits(before));
  ASSERT_TRUE(c.PopObjectParameters());
  // The saved table comes back valid, unrefilled.
  EXPECT_TRUE(c.currentState().valid);
  EXPECT_EQ(c.currentState().values.get(), table);
  ASSERT_TRUE(c.SignalToOutput(0, 65535, after.data(), nullptr, 0));
  EXPECT_EQ(Bits(after), Bits(before));

  // Nested: two pushes, two pops, a third pop refused.
  CObjectParametersReduceObject second;
  second.emissivity = 0.7f;
  ASSERT_TRUE(c.PushObjectParameters(&pushed));
  ASSERT_TRUE(c.PushObjectParameters(&second));
  ASSERT_TRUE(c.currentState().conv.getObjPar(o));
  EXPECT_EQ(+o.emissivity, 0.7f);
  EXPECT_TRUE(c.PopObjectParameters());
  ASSERT_TRUE(c.currentState().conv.getObjPar(o));
  EXPECT_EQ(+o.emissivity, 0.5f);
  EXPECT_TRUE(c.PopObjectParameters());
  EXPECT_FALSE(c.PopObjectParameters());
  ASSERT_TRUE(c.SignalToOutput(0, 65535, after.data(), nullptr, 0));
  EXPECT_EQ(Bits(after), Bits(before));

  // A new calibration after a push and pop: the next push (reusing a spare state's
  // tables) converts with it, not with the spare's older measurement object.
  FillCalibration(*r.cal, 500000.0f);
  const bool presets[1] = {true};
  ASSERT_TRUE(ctx.context.Update(presets, 1, 0));
  EXPECT_FALSE(c.currentState().valid);
  ASSERT_TRUE(c.PushObjectParameters(&pushed));
  EXPECT_EQ(+c.currentState().conv.CalibPar()->R, 500000.0f);
  ASSERT_TRUE(c.currentState().conv.getObjPar(o));
  EXPECT_EQ(+o.emissivity, 0.5f);
  ASSERT_TRUE(c.PopObjectParameters());
}

// Update reloads the measurement object for every frame: an unchanged one keeps its
// table, a changed one does not. Moves carry the tables.
TEST(BrevixConverter, UpdatesAndMoves) {
  SRecording r;
  SContext ctx(r, EUnit::ObjectSignal, ETempType::Kelvin);
  ASSERT_NE(ctx.converter, nullptr);
  CBrevixConverter& c = *ctx.converter;
  ASSERT_TRUE(c.UpdateLUT());
  const bool presets[1] = {true};
  ASSERT_TRUE(ctx.context.Update(presets, 1, 0));
  EXPECT_TRUE(c.currentState().valid);
  r.cal->gain = 0.125f;
  ASSERT_TRUE(ctx.context.Update(presets, 1, 0));
  EXPECT_FALSE(c.currentState().valid);
  // An invalid calibration: Update fails and the measurement object stays.
  ASSERT_TRUE(c.UpdateLUT());
  r.cal->valid = false;
  EXPECT_FALSE(c.Update(r.objects, presets, 1, 0));
  EXPECT_EQ(+c.currentState().conv.AdjPar()->gain, 0.125f);
  EXPECT_TRUE(c.currentState().valid);

  const float* table = c.currentState().values.get();
  CBrevixConverter moved(std::move(c));
  EXPECT_EQ(moved.currentState().values.get(), table);
  EXPECT_TRUE(moved.currentState().valid);
  EXPECT_EQ(moved.unit, EUnit::ObjectSignal);
  CBrevixConverter assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.currentState().values.get(), table);
  float v = 0;
  uint8_t s = 0;
  EXPECT_TRUE(assigned.SignalToOutput(1000, v, s, 0));
}

// Frame after frame through one context while each input of the table changes in turn:
// always what a fresh context gives.
TEST(BrevixConverter, TableFollowsEveryInput) {
  using followcheck::SChange;
  SRecording r(true, true);
  const auto params = r.objects.GetObjectOfTypeForStream<CObjectParametersReduceObject>(0, -1, false);
  const std::vector<uint16_t> counts = followcheck::Counts(700, 2000, 40);
  const EUnit t = EUnit::TemperatureFactory, o = EUnit::ObjectSignal, rad = EUnit::RadianceFactory;
  const ETempType c = ETempType::Celsius, k = ETempType::Kelvin;
  followcheck::ExpectTablesFollow(
      r.objects, t, c, counts,
      {{"emissivity", [&] { params->emissivity = 0.7f; }, t, c},
       {"distance", [&] { params->distance = 300.0f; }, t, c},
       {"humidity", [&] { params->relativeHumidity = 0.2f; }, t, c},
       {"calibration", [&] { r.cal->R = 400000.0f; }, t, c},
       {"gain", [&] { r.cal->gain = 0.07f; }, t, c},
       {"clip", [&] {
         r.cal->clipTempLow = 250.0f;
         r.cal->clipTempHigh = 260.0f;
       }, t, c},
       {"scale", nullptr, t, k},
       {"unit", nullptr, o, k},
       {"radiance", nullptr, rad, k},
       {"offset, radiance", [&] { r.cal->countOffset = -1000; }, rad, k},
       {"preset", nullptr, rad, k, 2, false}});
}

// Init again on the same records with another unit or scale: the table follows, though
// the measurement object comes out as it was.
TEST(BrevixConverter, InitAgainForAnotherUnitRefillsTheTable) {
  SRecording r(true, true);
  std::vector<uint16_t> counts = {3000, 12000, 30000};
  const auto run = [&](CBrevixConverter& conv) {
    std::vector<float> out(counts.size());
    EXPECT_TRUE(conv.BaseToOutput(STypedData(counts.data(), EDataType::UInt16), STypedData(out.data(), EDataType::Flt32),
                                  nullptr, static_cast<uint32_t>(counts.size())));
    return Bits(out);
  };
  struct Case {
    EUnit unit;
    ETempType scale;
  };
  const Case cases[] = {{EUnit::TemperatureFactory, ETempType::Celsius},
                        {EUnit::ObjectSignal, ETempType::Celsius},
                        {EUnit::TemperatureFactory, ETempType::Kelvin}};
  CBrevixConverter kept;
  for (const Case& c : cases) {
    ASSERT_TRUE(kept.Init(EUnit::Counts, ETempType::Error, r.objects, c.unit, c.scale, 0));
    CBrevixConverter fresh;
    ASSERT_TRUE(fresh.Init(EUnit::Counts, ETempType::Error, r.objects, c.unit, c.scale, 0));
    EXPECT_EQ(run(kept), run(fresh)) << static_cast<int>(c.unit) << " " << static_cast<int>(c.scale);
  }
}

}  // namespace

// An emissivity or a transmission of 0 or below, or NaN, or a temperature that is not
// finite, leaves the compensation nothing the formula allows: every value of every unit
// carries the invalid bit on every path, set in the recording or pushed for a region, and
// single values and reverses are refused; the pop brings the recording's parameters back.
TEST(BrevixConverter, ObjectParametersOutsideTheFormulaFlagEveryValue) {
  for (EUnit unit : {EUnit::ObjectSignal, EUnit::RadianceFactory, EUnit::TemperatureFactory}) {
    for (const convcheck::SOutside& k : convcheck::kCompensationOutside) {
      const std::string what = std::string(k.what) + " unit " + std::to_string(int(unit));
      {
        SRecording r(true, true);
        convcheck::SetOutside(*r.objects.GetObjectOfTypeForStream<CObjectParametersReduceObject>(0, -1, true), k);
        SContext ctx(r, unit, ETempType::Celsius);
        ASSERT_NE(ctx.converter, nullptr) << what;
        convcheck::ExpectEveryValueInvalid(*ctx.converter, 65535, what + " in the recording");
      }
      // Emissivity and distance are what a push changes (a region's own values).
      if (k.emissivity > 0.0f) continue;
      SRecording r(true, true);
      SContext ctx(r, unit, ETempType::Kelvin);
      ASSERT_NE(ctx.converter, nullptr) << what;
      CObjectParametersReduceObject own;
      own.emissivity = k.emissivity;
      own.distance = 30.0f;
      convcheck::ExpectPushedInvalid(*ctx.converter, own, 65535, 30000, what);
    }
  }
}

// A float count that is not finite indexes a table entry no one computed from it: flagged
// invalid in every unit on every base form, the finite counts beside it as in counts.
TEST(BrevixConverter, FloatCountsThatAreNotFiniteAreFlagged) {
  for (EUnit unit : {EUnit::ObjectSignal, EUnit::RadianceFactory, EUnit::TemperatureFactory}) {
    SRecording r(true, true);
    SContext ctx(r, unit, ETempType::Celsius);
    ASSERT_NE(ctx.converter, nullptr);
    convcheck::ExpectNotFiniteCountsInvalid(*ctx.converter, 30000, "unit " + std::to_string(int(unit)));
  }
}
