// The Fennik converter on synthetic recordings: the units it offers, Init and Update
// against missing calibrations, ranges through the table or direct, refused units,
// presets and preset bytes, pushes and pops with and without refills, the preset guess,
// and tables and frames against the measurement class's own values at one and four
// threads, directly and through the conversion context.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "converter_checks.h"
#include "follow_checks.h"
#include "tqa/guid.h"
#include "tqa/values.h"
#include "tqa/parallel.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/fennikcal.h"
#include "tqareduce/fennikconverter.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using namespace tqa::reduce;
using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::STypedData;

namespace {

// Compares floats by bit pattern: two NaNs with the same bits count as equal and +0 differs from
// -0, which the == operator would judge the other way round.
uint32_t Bits(float v) {
  uint32_t b = 0;
  std::memcpy(&b, &v, 4);
  return b;
}

// Preset p: an order-2 curve over -20 + 300 p to 120 + 300 p degrees (middles 50, 350,
// 650, 950), radiance range 10 (p + 1) to 100 (p + 1) (middles 55, 110, 165, 220).
std::shared_ptr<CFennikFactoryCalReduceObject> Calibration(uint8_t preset) {
  auto c = std::make_shared<CFennikFactoryCalReduceObject>();
  c->valid = true;
  c->preset = preset;
  c->polyOrder = 2;
  // The constant term moves with the preset (45 for preset 0, 75 for preset 3), so a conversion
  // that picks up the wrong preset's calibration gives visibly different values.
  c->coeff[0] = 45 + 10 * preset;
  c->coeff[1] = 0.024;
  c->coeff[2] = 1e-7;
  c->R = 15000;
  c->B = 1400;
  c->F = 1;
  c->atmX = 1.9;
  c->atmA1 = 0.0066;
  c->atmA2 = 0.0126;
  c->atmB1 = -0.0023;
  c->atmB2 = -0.0067;
  c->minTemp = -20.0f + 300.0f * preset;
  c->maxTemp = 120.0f + 300.0f * preset;
  c->minRad = 10.0f * (preset + 1);
  c->maxRad = 100.0f * (preset + 1);
  // The top count of the range. The table tests below therefore walk 16384 entries, 0 to 16383.
  c->maxCounts = 16383;
  return c;
}

// Bundles the objects a converter reads: source information in counts, one calibration per listed
// preset and the object parameters. The first list says which presets the recording contains, the
// second which have a record, so {0, 1} with {0} gives a preset 1 that is present but
// uncalibrated.
struct Recording {
  explicit Recording(std::vector<uint8_t> present, std::vector<uint8_t> calibrated = {}) {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = EUnit::Counts;
    for (auto& p : info->presets) p.available = false;
    for (uint8_t p : present) info->presets[p].available = true;
    // An empty second list means "the same as present", so a recording with present presets and no
    // calibration at all cannot be asked for through this constructor.
    if (calibrated.empty()) calibrated = present;
    for (uint8_t p : calibrated) objects.push_back(Calibration(p));
    // This is the object held by the array, not a copy: an edit through params is what the next
    // Init or Update of a converter reads, and what Init writes back shows up here.
    params = objects.GetObjectParameters(true);
    params->emissivity = 0.95f;
    params->distance = 10.0f;
    params->relativeHumidity = 0.5f;
  }
  CReduceObjectArray objects;
  std::shared_ptr<CObjectParametersReduceObject> params;
};

// The measurement object of a preset as the converter should hold it.
CFnkConv Expected(const Recording& rec, uint8_t preset) {
  // Works on a copy because a converter's Init stores its computed transmission in the recording's
  // parameters. Resetting that field to 1 gives the same starting point whether or not a converter
  // has been initialised from the recording before.
  CObjectParametersReduceObject p;
  rec.params->CopyTo(&p);
  p.atmosphericTransmission = 1.0f;
  CFnkConv m;
  // The calibration is built anew from the preset number, so edits made to the recording's own
  // record are not reflected here. Tests that change a record must build their measurement from
  // that record.
  m.Init(*Calibration(preset), p);
  return m;
}

// A table entry: the range form, whose scales come from the unrounded Kelvin value.
float TableValue(const CFnkConv& m, uint16_t counts, ETempType scale) {
  // A range of a single count, from and to being equal, selects the range form without needing a
  // buffer.
  float v = 0;
  m.SignalToTemperature(counts, counts, &v, nullptr, scale);
  return v;
}

// Sets up a converter for counts input with the given output unit and scale, and hands back the
// result of Init so that each test can assert it. Calling it again on the same converter switches
// the unit.
bool InitFor(CFennikConverter& conv, Recording& rec, EUnit unit, ETempType scale = ETempType::Celsius) {
  return conv.Init(EUnit::Counts, ETempType::Kelvin, rec.objects, unit, scale, 0);
}

}  // namespace

TEST(FennikConverter, UnitsAndRegistration) {
  struct Case {
    const char* what;
    std::vector<uint8_t> present;
    std::vector<uint8_t> records;  // 0xFF: one record for all presets
    bool valid;
    EUnit base;
    bool result;
  };
  // The units are offered only if all conditions hold together: the base unit is counts, and a
  // valid record covers a preset that is present. A record for preset 1 does not help a recording
  // that has only preset 2.
  const Case cases[] = {
      {"preset 2 present, a record for all", {2}, {0xFF}, true, EUnit::Counts, true},
      {"preset 2 present, its own record", {2}, {2}, true, EUnit::Counts, true},
      {"no preset present", {}, {0xFF}, true, EUnit::Counts, false},
      {"preset 2 present, a record of preset 1", {2}, {1}, true, EUnit::Counts, false},
      {"a record not valid", {2}, {0xFF}, false, EUnit::Counts, false},
      {"base unit radiance", {2}, {0xFF}, true, EUnit::RadianceFactory, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recording rec(c.present, c.records);
    for (uint8_t p : c.records)
      rec.objects.GetObjectOfType<CFennikFactoryCalReduceObject>(p == 0xFF ? -1 : p, false)->valid = c.valid;
    // The list starts with a foreign unit to show that a success appends behind what is there and
    // a refusal leaves the list as it was.
    std::vector<EUnit> units = {EUnit::RGB24};
    EXPECT_EQ(CFennikConverter::SupportedUnits(units, c.base, rec.objects), c.result);
    EXPECT_EQ(units, c.result ? (std::vector<EUnit>{EUnit::RGB24, EUnit::Counts, EUnit::RadianceFactory,
                                                     EUnit::TemperatureFactory})
                              : std::vector<EUnit>{EUnit::RGB24});
  }
  // A calibration alone is not enough: without source information there is neither a base unit nor
  // a present preset to go by.
  CReduceObjectArray noSource;
  noSource.push_back(Calibration(0));
  std::vector<EUnit> units;
  EXPECT_FALSE(CFennikConverter::SupportedUnits(units, EUnit::Counts, noSource));
  EXPECT_TRUE(units.empty());

  auto* factory = converterFactory();
  const auto made = factory->CreateByName("FennikConverter");
  ASSERT_TRUE(made);
  EXPECT_NE(dynamic_cast<CFennikConverter*>(made.get()), nullptr);
  EXPECT_EQ(made->id(), tqa::CGUID::Parse("{3805B300-1834-4F64-BC35-1F7ED090AF1F}"));
  EXPECT_EQ(made->name(), "FennikConverter");
  EXPECT_EQ(factory->GetGUIDFromName("FennikConverter"), CFennikConverter::ID);
  EXPECT_TRUE(made->canChangeObjectParameters() && made->canUseLUT() && made->isReversable());
  EXPECT_FALSE(static_cast<CFennikConverter*>(made.get())->needIndicies());
  // The class is already in the factory, as the lookups above show, so registering it a second
  // time is refused.
  EXPECT_FALSE(CFennikConverter::Register());
}

TEST(FennikConverter, InitUpdateAndPresetArguments) {
  // Preset 1 is present but has no record: Init configures what it can, Update with
  // preset 1 in use refuses.
  Recording rec({0, 1}, {0});
  CFennikConverter conv;
  ASSERT_TRUE(InitFor(conv, rec, EUnit::TemperatureFactory));
  EXPECT_TRUE(conv.calibrated(0));
  EXPECT_FALSE(conv.calibrated(1));
  // Init also writes to its input: the transmission the measurement of preset 0 worked out ends up
  // in the recording's parameters.
  EXPECT_EQ(rec.params->atmosphericTransmission, static_cast<float>(conv.measurement(0).getUsedAtmTao()));
  // The flags are indexed by preset and tell Update which presets are in use. Preset 1 has no
  // record, so marking it used makes Update fail, while the one-element array below leaves it out
  // and passes.
  const bool both[2] = {true, true};
  EXPECT_FALSE(conv.Update(rec.objects, both, 2, 0));
  const bool first[1] = {true};
  EXPECT_TRUE(conv.Update(rec.objects, first, 1, 0));
  CReduceObjectArray empty;
  EXPECT_FALSE(conv.InitUpdateCommon(empty));

  const CFnkConv m = Expected(rec, 0);
  // The -7 and 0xEE are markers: a refused call must leave them standing, which tells "not
  // written" from "written as zero".
  float out = -7;
  uint8_t status = 0xEE;
  // Preset 0xFF stands for the converter's current preset, which is 0 here, hence the comparison
  // with the measurement of preset 0.
  ASSERT_TRUE(conv.SignalToOutput(5000, out, status, 0xFF));
  uint8_t want = 0;
  EXPECT_EQ(Bits(out), Bits(m.SignalToTemperature(5000, &want, ETempType::Celsius)));
  EXPECT_EQ(status, want);
  // Presets without a slot or a calibration, and a current preset without one.
  for (uint8_t p : {uint8_t{1}, uint8_t{4}, uint8_t{7}, uint8_t{254}}) {
    out = -7;
    uint16_t counts = 77;
    float base = -7;
    EXPECT_FALSE(conv.SignalToOutput(100, out, status, p)) << int{p};
    EXPECT_FALSE(conv.SignalToOutput(100, 200, &out, nullptr, p)) << int{p};
    EXPECT_FALSE(conv.OutputToSignal(25.0f, counts, status, p));
    EXPECT_FALSE(conv.OutputToBase(25.0f, base, status, p));
    // Preset 1 does have a slot, so 9 is asked for in its place: the table refusal is checked here
    // only for presets beyond the four slots.
    EXPECT_FALSE(conv.UpdateLUT(p < 4 ? 9 : p));
    EXPECT_EQ(out, -7);
    EXPECT_EQ(counts, 77);
  }
  // Preset 5 is present and has a record but lies beyond the four slots. Init and Update still
  // succeed; it is the conversion with the current preset that refuses, and the guess falls back
  // to 5 itself.
  Recording high({5});
  CFennikConverter none;
  ASSERT_TRUE(InitFor(none, high, EUnit::TemperatureFactory));
  // Six entries are needed for index 5 to exist, as the position in the array is the preset
  // number.
  const bool fifth[6] = {false, false, false, false, false, true};
  ASSERT_TRUE(none.Update(high.objects, fifth, 6, 0));
  EXPECT_FALSE(none.SignalToOutput(100, out, status, 0xFF));
  EXPECT_EQ(none.GuessPresetFromOutput(50.0f), 5) << "nothing calibrated to start from";

  // The reverse direction and the single-value base form.
  uint16_t counts = 0;
  ASSERT_TRUE(conv.OutputToSignal(25.0f, counts, status, 0));
  EXPECT_EQ(counts, m.TemperatureToSignal(25.0f, nullptr, ETempType::Celsius));
  float base = 0;
  ASSERT_TRUE(conv.OutputToBase(25.0f, base, status, 0));
  // The base unit is counts, so the base value is the same whole number as the signal, carried in
  // a float.
  EXPECT_EQ(base, static_cast<float>(counts));
  struct Cut {
    float input;
    uint16_t counts;
  };
  // The fraction is dropped first, then the low 16 bits are kept: 65536.7 becomes 65536 and so 0,
  // 70000 becomes 4464, -1.5 becomes -1 and so 0xFFFF. 3e9 exceeds a signed 32-bit integer and is
  // expected as 0, not as the 24064 that its own low 16 bits would give.
  for (const Cut c : {Cut{5000.9f, 5000}, Cut{65536.7f, 0}, Cut{70000.0f, 70000 - 65536}, Cut{-1.5f, 0xFFFF},
                      Cut{3e9f, 0}}) {
    ASSERT_TRUE(conv.BaseToOutput(c.input, out, status, 0));
    EXPECT_EQ(Bits(out), Bits(m.SignalToTemperature(c.counts, nullptr, ETempType::Celsius))) << c.input;
  }
  // A NaN count has no counts to cut: refused, where it would read count 0 as a value.
  EXPECT_FALSE(conv.BaseToOutput(std::numeric_limits<float>::quiet_NaN(), out, status, 0));

  // Output units other than 4 and 5 convert nothing.
  CFennikConverter signal;
  // Init accepts this unit; the refusal comes only from the individual conversions and the table
  // fill.
  ASSERT_TRUE(InitFor(signal, rec, EUnit::ObjectSignal));
  out = -7;
  EXPECT_FALSE(signal.SignalToOutput(100, out, status, 0));
  // The refusal has to precede the first write, since the range names 8901 values and the output
  // is a single float.
  EXPECT_FALSE(signal.SignalToOutput(100, 9000, &out, nullptr, 0));
  EXPECT_FALSE(signal.OutputToSignal(25.0f, counts, status, 0));
  EXPECT_FALSE(signal.UpdateLUT(0));
  uint16_t frame[2] = {1, 2};
  float converted[2] = {-7, -7};
  EXPECT_FALSE(signal.BaseToOutput(STypedData(frame, EDataType::UInt16), STypedData(converted, EDataType::Flt32),
                                   nullptr, 2));
  EXPECT_EQ(out, -7);
  EXPECT_EQ(converted[0], -7);
}

TEST(FennikConverter, RangesThroughTheTableOrDirect) {
  Recording rec({0});
  CFennikConverter conv;
  ASSERT_TRUE(InitFor(conv, rec, EUnit::RadianceFactory));
  const CFnkConv m = Expected(rec, 0);
  struct Case {
    uint16_t from, to;
    bool table;  // valid afterwards
  };
  // The cases share one converter and depend on their order. With no valid table, 8193 values (100
  // to 8292) and the full range 0 to 16383 are computed directly, while 8901 values (100 to 9000)
  // fill the table. The last short range then finds the table still valid.
  for (const Case c : {Case{100, 200, false}, Case{0, 16383, false}, Case{100, 8292, false}, Case{100, 9000, true},
                       Case{100, 200, true}}) {
    SCOPED_TRACE(c.from);
    SCOPED_TRACE(c.to);
    const uint32_t n = uint32_t{c.to} - c.from + 1;
    // One element more than the range needs: the spare at index n must keep its marker, which
    // catches a write past the end.
    std::vector<float> out(n + 1, -7);
    std::vector<uint8_t> status(n + 1, 0xEE);
    ASSERT_TRUE(conv.SignalToOutput(c.from, c.to, out.data(), status.data(), 0));
    EXPECT_EQ(conv.tableValid(0), c.table);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t s = 0;
      // The same expectation serves both routes, so a value must not depend on whether it came
      // from the table or was computed directly.
      ASSERT_EQ(Bits(out[i]), Bits(m.SignalToRadiance(static_cast<uint16_t>(c.from + i), &s))) << i;
      ASSERT_EQ(status[i], s);
    }
    EXPECT_EQ(out[n], -7);
    EXPECT_EQ(status[n], 0xEE);
  }
  // Five ranges, one fill: only the fourth case triggered it and the fifth did not repeat it.
  EXPECT_EQ(conv.tableFills(), 1u);
  // A reversed range writes nothing.
  float out[2] = {-7, -7};
  EXPECT_FALSE(conv.SignalToOutput(200, 100, out, nullptr, 0));
  EXPECT_EQ(out[0], -7);
}

TEST(FennikConverter, TablesAndFramesEqualTheMeasurementAtOneAndFourThreads) {
  Recording rec({0, 1, 2, 3});
  for (EUnit unit : {EUnit::RadianceFactory, EUnit::TemperatureFactory}) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      // Four threads must give bit for bit what one thread gives, so the way the table is divided
      // among threads may not influence an entry.
      tqa::set_parallel_concurrency(threads);
      CFennikConverter conv;
      ASSERT_TRUE(InitFor(conv, rec, unit, ETempType::Fahrenheit));
      for (uint8_t p = 0; p < 4; ++p) {
        ASSERT_TRUE(conv.UpdateLUT(p));
        const CFnkConv m = Expected(rec, p);
        for (uint32_t c = 0; c < 16384; ++c) {
          uint8_t s = 0;
          const auto counts = static_cast<uint16_t>(c);
          // Radiance is compared with the single-value form, but temperature with the range form,
          // because table entries in a converted scale such as Fahrenheit follow the latter's
          // rounding.
          const float want = unit == EUnit::RadianceFactory ? m.SignalToRadiance(counts, &s) : [&] {
            float v = 0;
            m.SignalToTemperature(counts, counts, &v, &s, ETempType::Fahrenheit);
            return v;
          }();
          ASSERT_EQ(Bits(conv.table(p)[c]), Bits(want)) << int{p} << " " << c;
          ASSERT_EQ(conv.statusTable(p)[c], s);
        }
      }
    }
  }
  // The thread count is not tied to a converter, so the four set last by the loop would otherwise
  // stay in force for what follows.
  tqa::set_parallel_concurrency(0);

  // Frames through the conversion context, per pixel presets included.
  CConvertContext ctx;
  ctx.setReduceObjs(&rec.objects);
  std::vector<uint16_t> frame;
  std::vector<uint8_t> presets;
  for (uint32_t i = 0; i < 64; ++i) {
    // The counts run 0, 257, 514 up to 16191 and the presets cycle 0 to 3, so neighbouring pixels
    // need different tables.
    frame.push_back(static_cast<uint16_t>(i * 257 % 16384));
    presets.push_back(static_cast<uint8_t>(i % 4));
  }
  const auto n = static_cast<uint32_t>(frame.size());
  ASSERT_TRUE(ctx.SetUnit(EUnit::TemperatureFactory, ETempType::Kelvin));
  // The cast also proves that the context chose this converter for the unit. The pointer is used
  // further down to call the converter without the context.
  auto* conv = dynamic_cast<CFennikConverter*>(ctx.converter().get());
  ASSERT_NE(conv, nullptr);
  const bool all[4] = {true, true, true, true};
  ASSERT_TRUE(ctx.Update(all, 4, 0));
  std::vector<float> out(n, -7.0f);
  std::vector<uint8_t> status(n, 0xA5);
  ASSERT_TRUE(ctx.Convert(STypedData(frame.data(), EDataType::UInt16), presets.data(),
                          STypedData(out.data(), EDataType::Flt32), status.data(), n));
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t s = 0;
    // In Kelvin no scale conversion follows, so the single-value form can stand as the expectation
    // for table values here.
    const float want = Expected(rec, presets[i]).SignalToTemperature(frame[i], &s, ETempType::Kelvin);
    ASSERT_EQ(Bits(out[i]), Bits(want)) << i;
    ASSERT_EQ(status[i], s) << i;
  }
  // Without preset bytes the whole frame is converted with the current preset, 0, whatever the
  // presets array says.
  ASSERT_TRUE(ctx.Convert(STypedData(frame.data(), EDataType::UInt16), STypedData(out.data(), EDataType::Flt32),
                          status.data(), n));
  for (uint32_t i = 0; i < n; ++i)
    ASSERT_EQ(Bits(out[i]), Bits(Expected(rec, 0).SignalToTemperature(frame[i], nullptr, ETempType::Kelvin)));
  // Indices pick pixels out of the full frame and preset arrays, while the output is packed in
  // list order: listed[0] belongs to pixel 63, with counts 16191 and preset 3.
  const uint32_t indices[3] = {63, 2, 5};
  std::vector<float> listed(3, -7.0f);
  ASSERT_TRUE(ctx.Convert(STypedData(frame.data(), EDataType::UInt16), presets.data(), indices, 3,
                          STypedData(listed.data(), EDataType::Flt32), nullptr));
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(listed[i], Expected(rec, presets[indices[i]]).SignalToTemperature(frame[indices[i]], nullptr,
                                                                                 ETempType::Kelvin));

  // Preset bytes of 4 and 255 refuse the frame, in both forms; nothing is written.
  for (uint8_t bad : {uint8_t{4}, uint8_t{255}}) {
    std::vector<uint8_t> named = presets;
    named[40] = bad;
    std::vector<float> untouched(n, -7.0f);
    EXPECT_FALSE(conv->BaseToOutput(STypedData(frame.data(), EDataType::UInt16), named.data(),
                                    STypedData(untouched.data(), EDataType::Flt32), nullptr, n));
    // Pixel 1 has a good preset and comes first in the list, yet it must stay unwritten too: the
    // presets have to be checked before any output.
    const uint32_t hit[2] = {1, 40};
    EXPECT_FALSE(conv->BaseToOutput(STypedData(frame.data(), EDataType::UInt16), named.data(), hit, 2,
                                    STypedData(untouched.data(), EDataType::Flt32), nullptr));
    EXPECT_EQ(untouched, std::vector<float>(n, -7.0f));
  }
  std::vector<float> untouched(n, -7.0f);
  EXPECT_FALSE(conv->BaseToOutput(STypedData(frame.data(), static_cast<EDataType>(10)),
                                  STypedData(untouched.data(), EDataType::Flt32), nullptr, n));
  EXPECT_EQ(untouched, std::vector<float>(n, -7.0f));
}

// A poor emitter in hot surroundings: the lowest counts leave radiance / e below the
// background, with no signal to invert. Their pixels read 0 K flagged below the range and
// invalid (besides the radiance's bits) in every scale and form, as the measurement says,
// and their single values are refused.
TEST(FennikConverter, PixelsWithoutASignalAreFlaggedInEveryScale) {
  Recording rec({0, 1});
  rec.params->emissivity = 0.05f;
  rec.params->reflectedTemp = 420.0f;
  std::vector<uint16_t> frame;
  std::vector<uint8_t> presets;
  // The step of 13 is odd, so the counts alternate between even and odd and the c % 2 below gives
  // both presets pixels over the whole range.
  for (uint32_t c = 0; c < 16384; c += 13) {
    frame.push_back(static_cast<uint16_t>(c));
    presets.push_back(static_cast<uint8_t>(c % 2));
  }
  const auto n = static_cast<uint32_t>(frame.size());
  for (ETempType scale : {ETempType::Kelvin, ETempType::Celsius, ETempType::Fahrenheit, ETempType::Rankine}) {
    SCOPED_TRACE(int(scale));
    CConvertContext ctx;
    ctx.setReduceObjs(&rec.objects);
    ASSERT_TRUE(ctx.SetUnit(EUnit::TemperatureFactory, scale));
    const bool all[2] = {true, true};
    ASSERT_TRUE(ctx.Update(all, 2, 0));
    auto* conv = dynamic_cast<CFennikConverter*>(ctx.converter().get());
    ASSERT_NE(conv, nullptr);
    std::vector<float> out(n, -7.0f), one(n, -7.0f);
    std::vector<uint8_t> status(n, 0xEE), oneStatus(n, 0xEE);
    ASSERT_TRUE(ctx.Convert(STypedData(frame.data(), EDataType::UInt16), presets.data(),
                            STypedData(out.data(), EDataType::Flt32), status.data(), n));
    uint32_t without = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t s = 0;
      const CFnkConv m = Expected(rec, presets[i]);
      // The expected value and the expected status both come from the range form, as the frame is
      // converted through the tables.
      const float want = TableValue(m, frame[i], scale);
      m.SignalToTemperature(frame[i], frame[i], &one[i], &oneStatus[i], scale);
      s = oneStatus[i];
      ASSERT_EQ(Bits(out[i]), Bits(want)) << frame[i];
      ASSERT_EQ(status[i], s) << frame[i];
      float single = -9.0f;
      uint8_t singleStatus = 0xEE;
      const bool converts = conv->SignalToOutput(frame[i], single, singleStatus, presets[i]);
      // The frame and single-value paths differ on these pixels: the frame writes a value with
      // flags, whereas the single call returns false and leaves value and status alone.
      if ((s & CFnkConv::kInvalid) != 0) {
        ++without;
        EXPECT_EQ(s & CFnkConv::kBelowRange, CFnkConv::kBelowRange) << frame[i];
        EXPECT_EQ(m.SignalToTemperature(frame[i], nullptr, ETempType::Kelvin), 0.0f) << frame[i];
        EXPECT_FALSE(converts) << frame[i];
        EXPECT_EQ(single, -9.0f);
        EXPECT_EQ(singleStatus, 0xEE);
      } else {
        EXPECT_TRUE(converts) << frame[i];
        EXPECT_GT(m.SignalToTemperature(frame[i], nullptr, ETempType::Kelvin), 0.0f) << frame[i];
      }
    }
    // Both kinds of pixel must occur, or one branch above would pass without having tested
    // anything.
    EXPECT_GT(without, 0u);
    EXPECT_LT(without, n);
  }
}

TEST(FennikConverter, PushesAndPops) {
  Recording rec({0, 1});
  CFennikConverter conv;
  ASSERT_TRUE(InitFor(conv, rec, EUnit::TemperatureFactory));
  // A null push is refused and leaves nothing on the stack, so the pop that follows is refused as
  // well.
  EXPECT_FALSE(conv.PushObjectParameters(nullptr));
  EXPECT_FALSE(conv.PopObjectParameters());
  uint16_t frame[3] = {100, 5000, 12000};
  float before[3], after[3];
  // Converts a small frame through the table of the current preset, so the fill counter shows
  // whether a table was reused or computed again.
  const auto convert = [&](float* out) {
    return conv.BaseToOutput(STypedData(frame, EDataType::UInt16), STypedData(out, EDataType::Flt32), nullptr, 3);
  };
  ASSERT_TRUE(convert(before));
  EXPECT_EQ(conv.tableFills(), 1u);

  CObjectParametersReduceObject pushed;
  rec.params->CopyTo(&pushed);
  pushed.emissivity = 0.5f;
  pushed.reflectedTemp = 310.0f;
  ASSERT_TRUE(conv.PushObjectParameters(&pushed));
  // A push only marks the table as out of date. The fill happens at the next frame, which is why
  // the counter reaches 2 after the conversion.
  EXPECT_FALSE(conv.tableValid(0));
  ASSERT_TRUE(convert(after));
  CFnkConv m = Expected(rec, 0);
  // ReInit swaps the object parameters and keeps the calibration, the same step a push is expected
  // to perform on the converter's measurement.
  m.ReInit(pushed);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Bits(after[i]), Bits(TableValue(m, frame[i], ETempType::Celsius))) << i;
    EXPECT_NE(after[i], before[i]);
  }
  EXPECT_EQ(conv.tableFills(), 2u);
  // The pop brings the earlier state back valid: no refill.
  ASSERT_TRUE(conv.PopObjectParameters());
  EXPECT_TRUE(conv.tableValid(0));
  float again[3];
  ASSERT_TRUE(convert(again));
  EXPECT_EQ(std::memcmp(again, before, sizeof again), 0);
  EXPECT_EQ(conv.tableFills(), 2u);
  float single = 0;
  uint8_t status = 0;
  // Compared with the single-value form and not with TableValue: although the table is valid
  // again, a single value must carry the rounding of the direct calculation.
  ASSERT_TRUE(conv.SignalToOutput(5000, single, status, 0));
  EXPECT_EQ(Bits(single), Bits(Expected(rec, 0).SignalToTemperature(5000, nullptr, ETempType::Celsius)));

  // After an Update with a new calibration, a push that reuses the spare state's tables
  // converts with the new calibration.
  auto changed = std::dynamic_pointer_cast<CFennikFactoryCalReduceObject>(rec.objects.GetObjectOfType<CFennikFactoryCalReduceObject>(0, false));
  ASSERT_TRUE(changed);
  // The edit goes to the record inside the array, and the converter takes it up through the Update
  // below. Expected would still use 45 for this coefficient, so the comparison object is built
  // from the changed record.
  changed->coeff[0] = 60;
  const bool both[2] = {true, true};
  ASSERT_TRUE(conv.Update(rec.objects, both, 2, 0));
  ASSERT_TRUE(conv.PushObjectParameters(&pushed));
  ASSERT_TRUE(convert(after));
  CObjectParametersReduceObject stored;
  rec.params->CopyTo(&stored);
  CFnkConv fresh;
  fresh.Init(*changed, stored);
  fresh.ReInit(pushed);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Bits(after[i]), Bits(TableValue(fresh, frame[i], ETempType::Celsius))) << i;

  // Moves carry the states.
  CFennikConverter moved(std::move(conv));
  // One push is outstanding at this point, the one made after Update, so exactly one pop succeeds
  // on the moved-to converter.
  ASSERT_TRUE(moved.PopObjectParameters());
  EXPECT_FALSE(moved.PopObjectParameters());
}

TEST(FennikConverter, GuessTakesTheNearestRangeMiddle) {
  Recording rec({0, 1, 2, 3});
  CFennikConverter conv;
  // The calibration's temperature limits are in Celsius, so the guess has to convert the
  // Fahrenheit value before it measures distances. Values far outside the ranges still get the
  // nearest end: 5000 F gives preset 3 and -400 F preset 0.
  ASSERT_TRUE(InitFor(conv, rec, EUnit::TemperatureFactory, ETempType::Fahrenheit));
  struct Case {
    float value;
    uint8_t preset;
  };
  // Celsius middles 50, 350, 650, 950: 212 F is 100 C, 600 F is 315.6 C, 1000 F 537.8 C.
  for (const Case c : {Case{212, 0}, Case{600, 1}, Case{1000, 2}, Case{5000, 3}, Case{-400, 0}})
    EXPECT_EQ(conv.GuessPresetFromOutput(c.value), c.preset) << c.value;
  // The midpoint between two middles keeps the earlier.
  EXPECT_EQ(conv.GuessPresetFromOutput(392.0f), 0) << "200 C, as near 50 as 350";
  ASSERT_TRUE(InitFor(conv, rec, EUnit::RadianceFactory));
  // Against the radiance middles 55, 110, 165 and 220, the value 120 is 10 away from preset 1 and
  // 45 from preset 2; 1000 lies above them all and takes the last.
  for (const Case c : {Case{50, 0}, Case{120, 1}, Case{170, 2}, Case{1000, 3}})
    EXPECT_EQ(conv.GuessPresetFromOutput(c.value), c.preset) << c.value;
  // With counts as the output unit there is no range to compare with, and the guess stays at
  // preset 0.
  ASSERT_TRUE(InitFor(conv, rec, EUnit::Counts));
  EXPECT_EQ(conv.GuessPresetFromOutput(1000.0f), 0);
}

// Frame after frame through one context while each input of the tables changes in turn:
// always what a fresh context gives.
TEST(FennikConverter, TablesFollowEveryInput) {
  using followcheck::SChange;
  Recording rec({0, 1});
  // These are the records held by the array, so the steps below change the tables' inputs in
  // place, without replacing any object.
  const auto cal0 = rec.objects.GetObjectOfType<CFennikFactoryCalReduceObject>(0, false);
  const auto cal1 = rec.objects.GetObjectOfType<CFennikFactoryCalReduceObject>(1, false);
  const std::vector<uint16_t> counts = followcheck::Counts(700, 1000, 20);
  const EUnit t = EUnit::TemperatureFactory, rad = EUnit::RadianceFactory;
  const ETempType c = ETempType::Celsius, k = ETempType::Kelvin;
  // The steps build on one another: an edit stays in force for those after it. A null function
  // means that only the unit, scale or preset changes, and the closing false marks a step whose
  // values are expected to stay the same.
  followcheck::ExpectTablesFollow(
      rec.objects, t, c, counts,
      {{"emissivity", [&] { rec.params->emissivity = 0.7f; }, t, c},
       {"distance", [&] { rec.params->distance = 300.0f; }, t, c},
       {"calibration", [&] { cal0->coeff[1] = 0.03; }, t, c},
       {"range", [&] { cal0->maxTemp = 60.0f; }, t, c},
       {"preset", nullptr, t, c, 1},
       {"calibration of the preset", [&] { cal1->B = 1450; }, t, c, 1},
       {"scale", nullptr, t, k, 1},
       {"unit", nullptr, rad, k, 1},
       // The radiance range serves the preset guess, not the values.
       {"radiance range", [&] {
         cal1->minRad = 1.0f;
         cal1->maxRad = 2.0f;
       }, rad, k, 1, false},
       {"back to preset 0", nullptr, rad, k, 0}});
}

// An emissivity below 0 or NaN (0 stands for 1), a transmission of 0 or below, or a
// temperature that is not finite, leaves the formula nothing to compute: every value of
// the unit that reads it carries the invalid bit on every path, set in the recording or
// pushed, and single values and reverses are refused. Radiance reads the transmissions
// only.
TEST(FennikConverter, ObjectParametersOutsideTheFormulaFlagEveryValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The 0 given for the transmission in the emissivity and reflected rows is not itself out of
  // range, since radiance still converts there; for the external optics 0 is. The last field marks
  // the rows that spoil radiance too.
  const struct {
    const char* what;
    float emissivity, transmission, extOptics, reflected;
    bool radianceToo;
  } kCases[] = {{"emissivity -1", -1.0f, 0.0f, 1.0f, 293.15f, false},
                {"emissivity NaN", nan, 0.0f, 1.0f, 293.15f, false},
                {"reflected NaN", 0.95f, 0.0f, 1.0f, nan, false},
                {"transmission -0.5", 0.95f, -0.5f, 1.0f, 293.15f, true},
                {"external optics 0", 0.95f, 0.0f, 0.0f, 293.15f, true}};
  for (EUnit unit : {EUnit::RadianceFactory, EUnit::TemperatureFactory}) {
    for (const auto& k : kCases) {
      const std::string what = std::string(k.what) + " unit " + std::to_string(int(unit));
      // Temperature reads all four parameters and radiance only the transmissions, so a bad
      // emissivity must leave radiance untouched.
      const bool outside = unit == EUnit::TemperatureFactory || k.radianceToo;
      Recording rec({0, 1});
      // The parameters must be in place before the context is built from the objects, so that this
      // first half tests values that come with the recording.
      rec.params->emissivity = k.emissivity;
      rec.params->estAtmosphericTransmission = k.transmission;
      rec.params->extOpticsTransmission = k.extOptics;
      rec.params->reflectedTemp = k.reflected;
      convcheck::TContext<CFennikConverter> ctx(rec.objects, unit, ETempType::Celsius);
      ASSERT_NE(ctx.converter, nullptr) << what;
      float one = 0.0f;
      uint8_t st = 0;
      if (!outside) {
        // The counter-check: flagging radiance for a parameter it does not read would be as wrong
        // as missing a bad one.
        EXPECT_TRUE(ctx.converter->SignalToOutput(uint16_t{9000}, one, st, 0)) << what;
        continue;
      }
      convcheck::ExpectEveryValueInvalid(*ctx.converter, 16383, what + " in the recording");
      // A second recording with good parameters, onto which the bad ones are pushed. This reaches
      // the same flags by way of a push instead of Init.
      Recording plain({0, 1});
      convcheck::TContext<CFennikConverter> again(plain.objects, unit, ETempType::Kelvin);
      ASSERT_NE(again.converter, nullptr) << what;
      convcheck::ExpectPushedInvalid(*again.converter, *rec.params, 16383, 9000, what);
    }
  }
}

// A float count that is not finite indexes a table entry no one computed from it: flagged
// invalid in both units on every base form, the finite counts beside it as in counts.
TEST(FennikConverter, FloatCountsThatAreNotFiniteAreFlagged) {
  for (EUnit unit : {EUnit::RadianceFactory, EUnit::TemperatureFactory}) {
    // Each unit gets its own recording and context, so no table filled for radiance can serve the
    // temperature run.
    Recording rec({0, 1});
    convcheck::TContext<CFennikConverter> ctx(rec.objects, unit, ETempType::Celsius);
    ASSERT_NE(ctx.converter, nullptr);
    convcheck::ExpectNotFiniteCountsInvalid(*ctx.converter, 9000, "unit " + std::to_string(int(unit)));
  }
}
