// The converter base, the converter registry and the two converters that need no
// calibration: the temperature-scale converter, checked bit for bit against numpy and
// the element-cast rules written in Python (tests/peers/temperature_converter.py) for
// every pair of element types and scales, and the RGB channel converter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hostrun.h"
#include "kernelpaths.h"
#include "support.h"
#include "tqa/cmath.h"
#include "tqa/values.h"
#include "tqareduce/converter.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/fov.h"
#include "tqareduce/fusion.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/rgbconverter.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/temperatureconverter.h"
#include "tqareduce_unitarray.h"

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::SGuid;
using tqa::STypedData;
using namespace tqa::reduce;

namespace {

// Fill value for output that a call must leave alone. The statuses expected from conversions here
// are 0 or 32, so an overwritten byte stands out.
constexpr uint8_t kUntouched = 0xA5;

// A converter that overrides nothing but its identity.
class CPlainConverter : public IConverter {
 public:
  std::string name() const override { return "Plain"; }
  SGuid id() const override { return {0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}}; }
};

// An array whose source-info record states the base unit and scale.
struct Recording {
  // A new array holds no source-info record, and true has one made. The fields are set through the
  // returned handle; a test that changes the presets later reaches the same record with
  // GetSourceInfo(false).
  explicit Recording(EUnit base, ETempType scale = ETempType::Celsius) {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = base;
    info->baseTempType = scale;
  }
  CReduceObjectArray objects;
};

// STypedData takes a mutable pointer, so const is cast away; a buffer declared const must
// therefore be passed as a source or to a call that refuses. The type code is independent of T,
// which lets a test describe the same bytes as different types.
template <class T>
STypedData Typed(T* data, EDataType type) {
  return STypedData(const_cast<std::remove_const_t<T>*>(data), type);
}

std::string Text(SGuid id) { return tqa::CGUID::ToString(id); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The base class

TEST(ConverterBase, TemperatureUnitChangesScaleAndRefusesAnotherUnit) {
  // Follows the same-unit rule of the base class: with equal base and output units the scale alone
  // changes, in both directions; with different units the conversions return false. One converter
  // object is used for both parts, so the second Init also shows that old settings are replaced.
  Recording rec(EUnit::TemperatureFactory);
  CPlainConverter c;
  EXPECT_EQ(c.baseUnit, EUnit::None);
  EXPECT_EQ(c.tempType, ETempType::Error);
  // The arguments are base unit and scale, the recording, then output unit and scale. Both units
  // are the same here, so Celsius to Kelvin is the whole conversion.
  ASSERT_TRUE(c.Init(EUnit::TemperatureFactory, ETempType::Celsius, rec.objects, EUnit::TemperatureFactory,
                     ETempType::Kelvin, 0));
  const float in[] = {20.0f, -273.15f};
  float out[2] = {};
  uint8_t status[2] = {9, 9};
  ASSERT_TRUE(c.BaseToOutput(Typed(in, EDataType::Flt32), Typed(out, EDataType::Flt32), status, 2));
  EXPECT_EQ(out[0], 293.15f);
  // The float is widened, shifted in double and rounded once at the end. -273.15f is stored as
  // about -273.149994, so the result is about 0.000006 and not 0.
  EXPECT_EQ(out[1], static_cast<float>(static_cast<double>(-273.15f) + 273.15));
  EXPECT_EQ(status[0] | status[1], 0);
  float back = 0;
  uint8_t s = 9;
  ASSERT_TRUE(c.OutputToBase(293.15f, back, s, 0));
  EXPECT_EQ(back, static_cast<float>(static_cast<double>(293.15f) - 273.15));
  // 293.15f lies slightly below 293.15, which makes the result about 19.999994; the tolerance
  // allows for that distance from 20.
  EXPECT_NEAR(back, 20.0f, 1e-4);
  EXPECT_EQ(s, 0);
  // Preset 3 in place of 0 makes no difference to a same-unit conversion.
  ASSERT_TRUE(c.BaseToOutput(20.0f, back, s, 3));
  EXPECT_EQ(back, 293.15f);

  // Another output unit: every conversion refuses and writes nothing.
  ASSERT_TRUE(c.Init(EUnit::TemperatureFactory, ETempType::Celsius, rec.objects, EUnit::RadianceFactory,
                     ETempType::Kelvin, 0));
  float untouched[2] = {-1.0f, -1.0f};
  uint8_t ustatus[2] = {kUntouched, kUntouched};
  const uint32_t list[] = {1, 0};
  // The refusal has to hold for the buffer form, the index form, both single-value directions and
  // the signal form. The sentinels are checked once, after the whole group.
  EXPECT_FALSE(c.BaseToOutput(Typed(in, EDataType::Flt32), Typed(untouched, EDataType::Flt32), ustatus, 2));
  EXPECT_FALSE(c.BaseToOutput(Typed(in, EDataType::Flt32), list, 2, Typed(untouched, EDataType::Flt32), ustatus));
  float v = -1.0f;
  uint8_t vs = kUntouched;
  EXPECT_FALSE(c.BaseToOutput(20.0f, v, vs, 0));
  EXPECT_FALSE(c.OutputToBase(20.0f, v, vs, 0));
  EXPECT_FALSE(c.SignalToOutput(uint16_t{3}, v, vs, 0));
  EXPECT_EQ(untouched[0], -1.0f);
  EXPECT_EQ(untouched[1], -1.0f);
  EXPECT_EQ(ustatus[0], kUntouched);
  EXPECT_EQ(v, -1.0f);
  EXPECT_EQ(vs, kUntouched);
  // These are the defaults a class inherits when it overrides nothing but name and id: no lookup
  // table, no way back, no object parameters and a preset guess of 0.
  EXPECT_FALSE(c.canChangeObjectParameters() || c.canUseLUT() || c.isReversable());
  EXPECT_FALSE(c.PushObjectParameters(nullptr));
  EXPECT_FALSE(c.PopObjectParameters());
  EXPECT_EQ(c.GuessPresetFromOutput(123.0f), 0);
}

// Covers the plain cast of the buffer form and the signal forms, which take a range or a single
// 16-bit value in place of a source buffer.
TEST(ConverterBase, CountsAndSignalForms) {
  Recording rec(EUnit::Counts);
  CPlainConverter c;
  ASSERT_TRUE(c.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::Counts, ETempType::Celsius, 0));
  const int16_t in[] = {-5, 300, 32767, -32768};
  float out[4] = {};
  ASSERT_TRUE(c.BaseToOutput(Typed(in, EDataType::Int16), Typed(out, EDataType::Flt32), nullptr, 4));
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{-5.0f, 300.0f, 32767.0f, -32768.0f}));

  float range[5] = {-1, -1, -1, -1, -1};
  uint8_t status[5] = {9, 9, 9, 9, kUntouched};
  // Both ends belong to the range: 10 to 13 gives four values, and the fifth slot of each array
  // shows that the writing stops there.
  ASSERT_TRUE(c.SignalToOutput(10, 13, range, status, 0));
  EXPECT_EQ(std::vector<float>(range, range + 5), (std::vector<float>{10, 11, 12, 13, -1}));
  EXPECT_EQ(std::vector<uint8_t>(status, status + 5), (std::vector<uint8_t>{0, 0, 0, 0, kUntouched}));
  float whole[65536];
  std::vector<uint8_t> wholeStatus(65536, 9);
  // The full range has 65536 values, one more than a uint16_t can count, so a loop with a 16-bit
  // counter running to the included end 65535 would wrap to 0 and not finish.
  ASSERT_TRUE(c.SignalToOutput(0, 65535, whole, wholeStatus.data(), 0));
  EXPECT_EQ(whole[65535], 65535.0f);
  EXPECT_EQ(std::count(wholeStatus.begin(), wholeStatus.end(), 0), 65536);
  // A reversed range holds nothing and is refused before anything is written.
  float one = -1.0f;
  uint8_t oneStatus = kUntouched;
  EXPECT_FALSE(c.SignalToOutput(13, 10, &one, &oneStatus, 0));
  EXPECT_EQ(one, -1.0f);
  EXPECT_EQ(oneStatus, kUntouched);

  float v = 0;
  uint8_t s = 9;
  ASSERT_TRUE(c.SignalToOutput(uint16_t{65535}, v, s, 255));
  EXPECT_EQ(v, 65535.0f);
  EXPECT_EQ(s, 0);
  uint16_t signal = 0;
  // The fraction is dropped and the low 16 bits are kept: 70000 - 65536 = 4464, and -1 becomes
  // 65535. NaN gives 0, and so does 3e9, which does not fit in int32; its own low 16 bits would be
  // 24064.
  const struct {
    float output;
    uint16_t signal;
  } toSignal[] = {{70000.7f, 4464}, {-1.5f, 65535}, {12.99f, 12}, {std::nanf(""), 0}, {3e9f, 0}};
  for (const auto& t : toSignal) {
    // Set back to a nonzero value for each row, or the 0 left by the previous row would pass for
    // this one's.
    s = 9;
    ASSERT_TRUE(c.OutputToSignal(t.output, signal, s, 0));
    EXPECT_EQ(signal, t.signal) << t.output;
    EXPECT_EQ(s, 0);
  }
  // The signal forms serve counts to counts alone.
  ASSERT_TRUE(c.Init(EUnit::ObjectSignal, ETempType::Celsius, rec.objects, EUnit::ObjectSignal,
                     ETempType::Celsius, 0));
  EXPECT_FALSE(c.SignalToOutput(uint16_t{1}, v, s, 0));
  EXPECT_FALSE(c.OutputToSignal(1.0f, signal, s, 0));
  EXPECT_FALSE(c.SignalToOutput(1, 2, range, status, 0));
}

// The index forms must give element list[i] at position i, and the preset array must make no
// difference. Two units are run, since counts keep their value while temperatures go through the
// scale change.
TEST(ConverterBase, IndexAndPresetFormsGiveWhatThePlainFormsGive) {
  Recording rec(EUnit::TemperatureUser);
  for (const EUnit unit : {EUnit::Counts, EUnit::TemperatureUser}) {
    CPlainConverter c;
    // The scales differ for both units. For counts they have no effect, which the expected 300.0
    // at the end confirms.
    ASSERT_TRUE(c.Init(unit, ETempType::Kelvin, rec.objects, unit, ETempType::Celsius, 0));
    const uint16_t in[] = {300, 310, 273, 1000, 5, 400};
    // Index 5 appears twice: repeats are allowed, and each one fills its own output slot.
    const uint32_t list[] = {5, 0, 5};
    // An entry such as 200 lies far above the eight presets a converter keeps, so these forms have
    // to tolerate numbers that name no preset.
    const uint8_t presetsA[] = {0, 0, 0, 0, 0, 0}, presetsB[] = {7, 3, 200, 1, 1, 1};
    float all[6], listed[3], listedA[3], listedB[3], allB[6];
    uint8_t status[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(c.BaseToOutput(Typed(in, EDataType::UInt16), Typed(all, EDataType::Flt32), nullptr, 6));
    ASSERT_TRUE(c.BaseToOutput(Typed(in, EDataType::UInt16), list, 3, Typed(listed, EDataType::Flt32), status));
    EXPECT_EQ(std::vector<float>(listed, listed + 3), (std::vector<float>{all[5], all[0], all[5]}));
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), (std::vector<uint8_t>{0, 0, 0, 9}));
    ASSERT_TRUE(c.BaseToOutput(Typed(in, EDataType::UInt16), presetsA, list, 3, Typed(listedA, EDataType::Flt32),
                               nullptr));
    ASSERT_TRUE(c.BaseToOutput(Typed(in, EDataType::UInt16), presetsB, list, 3, Typed(listedB, EDataType::Flt32),
                               nullptr));
    ASSERT_TRUE(c.BaseToOutput(Typed(in, EDataType::UInt16), presetsB, Typed(allB, EDataType::Flt32), nullptr, 6));
    EXPECT_EQ(0, std::memcmp(listed, listedA, sizeof listed));
    EXPECT_EQ(0, std::memcmp(listed, listedB, sizeof listed));
    EXPECT_EQ(0, std::memcmp(all, allB, sizeof all));
    // For temperatures 300 - 273.15 is 26.85 and 273 - 273.15 is -0.15; cut toward zero they are
    // 26 and 0.
    if (unit == EUnit::TemperatureUser) {
      EXPECT_EQ(all[0], 26.0f);  // truncated in uint16 before the cast
      EXPECT_EQ(all[2], 0.0f);
    } else {
      EXPECT_EQ(all[0], 300.0f);
    }
  }
}

TEST(ConverterBase, IndexFormOfTemperaturesFollowsThePlainFormsRules) {
  // A float source reaches an 8- or 16-bit destination straight from the double in the
  // whole-buffer form; the list form converts every element the same way.
  Recording rec(EUnit::TemperatureUser);
  CPlainConverter c;
  ASSERT_TRUE(c.Init(EUnit::TemperatureUser, ETempType::Celsius, rec.objects, EUnit::TemperatureUser,
                     ETempType::Fahrenheit, 0));
  std::vector<float> in(3000);
  // A ramp from -40 to about 1.09 degrees Celsius, or -40 to about 34 Fahrenheit. The results
  // cross zero, so cutting toward zero and the wrap of negative values in UInt16 both take part.
  for (size_t i = 0; i < in.size(); ++i) in[i] = -40.0f + static_cast<float>(i) * 0.0137f;
  std::vector<uint32_t> list(in.size());
  // The list is reversed, so a list form that ignored its indices would put nearly all values in
  // the wrong place.
  for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<uint32_t>(list.size() - 1 - i);
  for (const EDataType d : {EDataType::Int8, EDataType::UInt16, EDataType::Int32, EDataType::Flt64}) {
    // Eight bytes per element are enough for the widest destination type, so the same allocation
    // serves all four.
    std::vector<uint8_t> whole(in.size() * 8), listed(in.size() * 8);
    ASSERT_TRUE(c.BaseToOutput(Typed(in.data(), EDataType::Flt32), Typed(whole.data(), d), nullptr, 3000));
    ASSERT_TRUE(c.BaseToOutput(Typed(in.data(), EDataType::Flt32), list.data(), 3000, Typed(listed.data(), d),
                               nullptr));
    const size_t w = static_cast<size_t>(tqa::DataTypeWidth(d));
    for (size_t i = 0; i < list.size(); ++i) {
      // Position i of the list form is held against element list[i] of the whole-buffer form.
      // ASSERT stops at the first mismatch instead of printing up to 3000 of them.
      ASSERT_EQ(0, std::memcmp(listed.data() + i * w, whole.data() + list[i] * w, w)) << int(d) << " at " << i;
    }
  }
}

TEST(ConverterBase, UInt64AndColourInWholeBuffers) {
  // UInt64, which the foundation's conversions leave alone, goes by the element rules;
  // colour data is refused with nothing written.
  Recording rec(EUnit::Counts);
  CPlainConverter c;
  ASSERT_TRUE(c.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::Counts, ETempType::Celsius, 0));
  // The cast to Int16 keeps the low 16 bits: all ones is -1, the second value loses its top bit
  // and leaves 1, and 70000 - 65536 = 4464.
  const uint64_t big[] = {0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull, 70000};
  int16_t narrow[3] = {};
  ASSERT_TRUE(c.BaseToOutput(Typed(big, EDataType::UInt64), Typed(narrow, EDataType::Int16), nullptr, 3));
  EXPECT_EQ(std::vector<int16_t>(narrow, narrow + 3), (std::vector<int16_t>{-1, 1, 4464}));
  // The first literal rounds to 2^64 - 2048, the largest double below 2^64, and so tests the top
  // of the unsigned range. -1.0 wraps to all ones.
  const double d[] = {1.8446744073709550e19, -1.0};
  uint64_t wide[2] = {};
  ASSERT_TRUE(c.BaseToOutput(Typed(d, EDataType::Flt64), Typed(wide, EDataType::UInt64), nullptr, 2));
  EXPECT_EQ(wide[0], 18446744073709549568ull);
  EXPECT_EQ(wide[1], 0xFFFFFFFFFFFFFFFFull);
  // A run longer than one internal block.
  std::vector<uint64_t> many(5000);
  // The last value, 4999 * 977 = 4884023, is below 2^24 and therefore exact as a float, so no
  // rounding hides a wrong element at the end of the run.
  for (size_t i = 0; i < many.size(); ++i) many[i] = i * 977;
  std::vector<float> manyOut(5000);
  ASSERT_TRUE(c.BaseToOutput(Typed(many.data(), EDataType::UInt64), Typed(manyOut.data(), EDataType::Flt32),
                             nullptr, 5000));
  EXPECT_EQ(manyOut[4999], static_cast<float>(4999 * 977));

  Recording hot(EUnit::TemperatureFactory);
  ASSERT_TRUE(c.Init(EUnit::TemperatureFactory, ETempType::Celsius, hot.objects, EUnit::TemperatureFactory,
                     ETempType::Kelvin, 0));
  // The second value is the largest UInt64. Its output is not compared, but its status is: a huge
  // finite number must not be flagged.
  const uint64_t celsius[] = {20, 0xFFFFFFFFFFFFFFFFull};
  float kelvin[2] = {};
  uint8_t status[2] = {9, 9};
  ASSERT_TRUE(c.BaseToOutput(Typed(celsius, EDataType::UInt64), Typed(kelvin, EDataType::Flt32), status, 2));
  EXPECT_EQ(kelvin[0], 293.0f);  // 293.15 truncated in uint64
  EXPECT_EQ(status[0] | status[1], 0);

  const uint8_t rgb[] = {1, 2, 3};
  uint8_t rgbOut[3] = {kUntouched, kUntouched, kUntouched};
  uint8_t rgbStatus[1] = {kUntouched};
  for (const EDataType colour : {EDataType::RGB24, EDataType::RGBA32, EDataType::None, EDataType(-1)}) {
    // Init accepts the colour unit, as both units are equal and the record exists. It is the
    // conversion that looks at the element types and refuses.
    ASSERT_TRUE(c.Init(EUnit::RGB24, ETempType::Celsius, rec.objects, EUnit::RGB24, ETempType::Celsius, 0));
    EXPECT_FALSE(c.BaseToOutput(Typed(rgb, colour), Typed(rgbOut, colour), rgbStatus, 1));
    // Here the source type is valid and the destination is not, so both have to be checked before
    // the first write.
    EXPECT_FALSE(c.BaseToOutput(Typed(rgb, EDataType::UInt8), Typed(rgbOut, colour), rgbStatus, 1));
    const uint32_t zero = 0;
    EXPECT_FALSE(c.BaseToOutput(Typed(rgb, colour), &zero, 1, Typed(rgbOut, EDataType::UInt8), rgbStatus));
  }
  EXPECT_EQ(rgbOut[0], kUntouched);
  EXPECT_EQ(rgbStatus[0], kUntouched);
}

TEST(ConverterBase, UnknownScaleGivesTheElementConversion) {
  // The foundation's whole-run conversion would leave the output as it was and report
  // success; the output holds the values the list and single-value forms give.
  Recording rec(EUnit::TemperatureFactory);
  // One pair has the unset scale on the base side, the other a code outside 0 to 3 on the output
  // side; either one is enough to turn the scale change off.
  for (const auto& scales : {std::pair{ETempType::Error, ETempType::Celsius}, {ETempType::Kelvin, ETempType(7)}}) {
    CPlainConverter c;
    ASSERT_TRUE(c.Init(EUnit::TemperatureFactory, scales.first, rec.objects, EUnit::TemperatureFactory,
                       scales.second, 0));
    const double in[] = {21.5, -3.75};
    float out[2] = {-1, -1};
    ASSERT_TRUE(c.BaseToOutput(Typed(in, EDataType::Flt64), Typed(out, EDataType::Flt32), nullptr, 2));
    // What remains is a plain cast from double, and both values are exact in float. A result of -1
    // would mean that nothing was written.
    EXPECT_EQ(out[0], 21.5f);
    EXPECT_EQ(out[1], -3.75f);
    CTemperatureConverter t;
    ASSERT_TRUE(
        t.Init(EUnit::TemperatureFactory, scales.first, rec.objects, EUnit::TemperatureFactory, scales.second, 0));
    float tout[2] = {-1, -1};
    ASSERT_TRUE(t.BaseToOutput(Typed(in, EDataType::Flt64), Typed(tout, EDataType::Flt32), nullptr, 2));
    // The temperature converter is held to the same bits, so the answer does not depend on which
    // of the two classes serves the unit.
    EXPECT_EQ(0, std::memcmp(out, tout, sizeof out));
  }
}

// Both calls need the source-info record. Init takes units and scales from its arguments and
// preset availability from the record; Update refreshes the availability and stores the caller's
// choice of presets. The steps share one converter, so each expectation builds on the calls before
// it.
TEST(ConverterBase, InitAndUpdateFollowTheSourceInfoRecord) {
  CReduceObjectArray empty;
  CPlainConverter c;
  EXPECT_FALSE(c.Init(EUnit::Counts, ETempType::Celsius, empty, EUnit::Counts, ETempType::Celsius, 0));
  // The failure comes before these fields are set: the converter still has its starting values.
  EXPECT_EQ(c.unit, EUnit::None);
  EXPECT_EQ(c.baseTempType, ETempType::Error);

  Recording rec(EUnit::Counts);
  auto info = rec.objects.GetSourceInfo(false);
  // info refers to the record inside the array, so the next Init sees these changes without the
  // record being stored again.
  info->presets[0].available = false;
  info->presets[2].available = true;
  info->presets[7].available = true;
  ASSERT_TRUE(c.Init(EUnit::Counts, ETempType::Kelvin, rec.objects, EUnit::ObjectSignal, ETempType::Rankine, 0));
  EXPECT_EQ(c.unit, EUnit::ObjectSignal);
  EXPECT_EQ(c.baseTempType, ETempType::Kelvin);
  EXPECT_EQ(c.tempType, ETempType::Rankine);
  // Presets 2 and 7 were made available above. The others are expected to be false, preset 0
  // because it was switched off explicitly.
  EXPECT_EQ(std::vector<bool>(c.presetAvailable, c.presetAvailable + 8),
            (std::vector<bool>{false, false, true, false, false, false, false, true}));
  // A failed Init keeps the previous units.
  EXPECT_FALSE(c.Init(EUnit::RGB24, ETempType::Celsius, empty, EUnit::RGB24, ETempType::Celsius, 0));
  EXPECT_EQ(c.unit, EUnit::ObjectSignal);

  const bool some[] = {false, false, true};
  // Three flags are given for eight presets, and the ones beyond the list count as not selected.
  // firstPreset is the lowest selected index, here 2.
  ASSERT_TRUE(c.Update(rec.objects, some, 3, 0));
  EXPECT_EQ(std::vector<bool>(c.presets, c.presets + 8),
            (std::vector<bool>{false, false, true, false, false, false, false, false}));
  EXPECT_EQ(c.firstPreset, 2);
  const bool none[8] = {};
  ASSERT_TRUE(c.Update(rec.objects, none, 8, 0));
  // With nothing selected firstPreset is 0 too, so that value alone does not say that preset 0 is
  // in use.
  EXPECT_EQ(c.firstPreset, 0);
  // A null list is allowed together with a count of 0 and leaves nothing selected.
  ASSERT_TRUE(c.Update(rec.objects, nullptr, 0, 0));
  EXPECT_EQ(std::count(c.presets, c.presets + 8, true), 0);

  // Nine presets: refused, the refreshed availability kept.
  info->presets[5].available = true;
  const bool nine[9] = {true, true, true, true, true, true, true, true, true};
  EXPECT_FALSE(c.Update(rec.objects, nine, 9, 0));
  EXPECT_TRUE(c.presetAvailable[5]);
  // The selection is still the empty one of the previous call. Availability is refreshed before
  // the count is refused, while the chosen presets are stored only when the count is accepted.
  EXPECT_EQ(std::count(c.presets, c.presets + 8, true), 0);
  EXPECT_FALSE(c.Update(empty, some, 3, 0));

  // Copies carry the whole state.
  CPlainConverter copy(c);
  EXPECT_EQ(copy.unit, c.unit);
  EXPECT_TRUE(copy.presetAvailable[5]);
}

// An area is row0, col0, row1, col1 with both ends included: rows 2 to 4 and columns 10 to 19 make
// 3 * 10 = 30. The first two arguments do not limit the count, as the calls with 0, 0 show.
TEST(ConverterBase, CalcNumPixels) {
  EXPECT_EQ(IConverter::CalcNumPixels(100, 100, SArea{2, 10, 4, 19}), 30u);
  // An end before its start makes the area empty. The difference must not reach the product as a
  // negative number or as a large unsigned one.
  EXPECT_EQ(IConverter::CalcNumPixels(100, 100, SArea{4, 10, 2, 19}), 0u);
  EXPECT_EQ(IConverter::CalcNumPixels(100, 100, SArea{2, 19, 4, 10}), 0u);
  EXPECT_EQ(IConverter::CalcNumPixels(0, 0, SArea{7, 7, 7, 7}), 1u);
  // Counts that 32 bits cannot hold saturate rather than wrap to a small number.
  EXPECT_EQ(IConverter::CalcNumPixels(0, 0, SArea{0, 0, 65535, 65535}), 0xFFFFFFFFu);
  // 65536 rows of 65535 columns are 4294901760 pixels, just within 32 bits, so the count is exact;
  // the full square above needs 2^32 and is held at the maximum.
  EXPECT_EQ(IConverter::CalcNumPixels(0, 0, SArea{0, 0, 65535, 65534}), 65536u * 65535u);

  // One column in the first line and four in the second.
  EXPECT_EQ(IConverter::CalcNumPixels(10, 10, std::vector<SScanLine>{{0, 3, 3}, {1, 5, 8}}), 5u);
  // A reversed line adds 0 and takes nothing away from the others: 0 + 1 = 1.
  EXPECT_EQ(IConverter::CalcNumPixels(10, 10, std::vector<SScanLine>{{0, 8, 5}, {1, 0, 0}}), 1u);
  EXPECT_EQ(IConverter::CalcNumPixels(10, 10, std::vector<SScanLine>{}), 0u);
  // 65537 lines of 65536 columns pass 2^32 although a single line is far below it, so the running
  // sum has to saturate as well.
  EXPECT_EQ(IConverter::CalcNumPixels(0, 0, std::vector<SScanLine>(65537, SScanLine{0, 0, 65535})), 0xFFFFFFFFu);

  // A 4-row mask with a stride of 6 (wider than the width argument): only nonzero bytes
  // inside rows 1..2, columns 1..3 count.
  const uint8_t mask[] = {1, 1, 1, 1, 1, 1,   //
                          0, 2, 0, 9, 1, 1,   //
                          1, 1, 1, 0, 1, 1,   //
                          1, 1, 1, 1, 1, 1};
  // Row 1 contributes the bytes 2 and 9, row 2 two ones: 4. Rows are found with the stride of 6;
  // stepping by the width of 3 would read other bytes.
  EXPECT_EQ(IConverter::CalcNumPixels(3, 3, SArea{1, 1, 2, 3}, mask, 6), 4u);
  EXPECT_EQ(IConverter::CalcNumPixels(3, 3, SArea{2, 1, 1, 3}, mask, 6), 0u);
}

// ---------------------------------------------------------------------------------------
// The registry

namespace {

// Test classes that list units as the calibrated converters do: the "factory" one when
// the recording holds a field-of-view record, the "user" one when it holds a fusion
// record (stand-ins for the calibration records, which are not the point here).
int destroyed = 0;

// A distinct class for each N, so that a test can tell from the name or the id which registered
// create function ran.
template <int N>
class CFake : public IConverter {
 public:
  std::string name() const override { return "Fake" + std::to_string(N); }
  SGuid id() const override { return {N, 0, 0, {}}; }
};

// Has the signature of a destroy function and counts its calls before passing them on, so a test
// can see whether the registry uses the function it was given.
template <class T>
void CountingDestroy(IConverter* c) {
  ++destroyed;
  CConverterFactory::DestroyInstance<T>(c);
}

// Both conditions are tested before anything is appended, so a refusal leaves units unchanged.
bool FactoryUnits(std::vector<EUnit>& units, EUnit base, CReduceObjectArray& objects) {
  if (base != EUnit::Counts || !objects.HasObjectOfType(CFOVReduceObject::classTypeID(), false)) return false;
  units.insert(units.end(), {EUnit::Counts, EUnit::RadianceFactory, EUnit::ObjectSignal, EUnit::TemperatureFactory});
  return true;
}

bool UserUnits(std::vector<EUnit>& units, EUnit base, CReduceObjectArray& objects) {
  if (!objects.HasObjectOfType(CFusionReduceObject::classTypeID(), false)) return false;
  // For base Counts the list becomes Counts, RadianceUser, TemperatureUser; for RadianceUser it is
  // the last two. With another base nothing has been appended when the next line refuses.
  if (base == EUnit::Counts) units.push_back(EUnit::Counts);
  if (base != EUnit::Counts && base != EUnit::RadianceUser) return false;
  units.insert(units.end(), {EUnit::RadianceUser, EUnit::TemperatureUser});
  return true;
}

// Says yes but lists nothing: not an answer.
bool EmptyYes(std::vector<EUnit>&, EUnit, CReduceObjectArray&) { return true; }
// Lists a unit but says no: not an answer either.
bool FullNo(std::vector<EUnit>& units, EUnit, CReduceObjectArray&) {
  units.push_back(EUnit::Counts);
  return false;
}

// Equal to the ids that CFake<1> and CFake<2> report themselves.
const SGuid kFactoryID = {1, 0, 0, {}}, kUserID = {2, 0, 0, {}};

// The two classes without a valid answer come first, so the registry has to pass over them to
// reach the others. FactoryLike stands before UserLike, which decides who gets a unit that both of
// them list.
CConverterFactoryImpl MakeRegistry() {
  CConverterFactoryImpl r;
  EXPECT_TRUE(r.Register("Empty", {9, 0, 0, {}}, &EmptyYes, &CConverterFactory::CreateInstance<CFake<9>>,
                         &CountingDestroy<CFake<9>>));
  EXPECT_TRUE(r.Register("No", {8, 0, 0, {}}, &FullNo, &CConverterFactory::CreateInstance<CFake<8>>,
                         &CountingDestroy<CFake<8>>));
  EXPECT_TRUE(r.Register("FactoryLike", kFactoryID, &FactoryUnits, &CConverterFactory::CreateInstance<CFake<1>>,
                         &CountingDestroy<CFake<1>>));
  EXPECT_TRUE(r.Register("UserLike", kUserID, &UserUnits, &CConverterFactory::CreateInstance<CFake<2>>,
                         &CountingDestroy<CFake<2>>));
  return r;
}

}  // namespace

// The base unit comes from the source-info record unless it is passed in. The answers of the
// classes are joined in registration order with duplicates dropped, and a unit belongs to the
// first class that lists it.
TEST(ConverterRegistry, ChoiceMergeAndDeduplication) {
  CConverterFactoryImpl r = MakeRegistry();
  Recording rec(EUnit::Counts);
  rec.objects.push_back(std::make_shared<CFOVReduceObject>());
  // A leftover entry that must be gone afterwards, since the list is replaced and not extended.
  std::vector<EUnit> units = {EUnit::RGB48};
  ASSERT_TRUE(r.GetSupportedUnits(units, rec.objects));
  EXPECT_EQ(units, (std::vector<EUnit>{EUnit::Counts, EUnit::RadianceFactory, EUnit::ObjectSignal,
                                       EUnit::TemperatureFactory}));

  // With the fusion record UserUnits answers too. It lists Counts again, yet the joined list holds
  // Counts once, in its first position.
  rec.objects.push_back(std::make_shared<CFusionReduceObject>());
  ASSERT_TRUE(r.GetSupportedUnits(units, rec.objects));
  EXPECT_EQ(units, (std::vector<EUnit>{EUnit::Counts, EUnit::RadianceFactory, EUnit::ObjectSignal,
                                       EUnit::TemperatureFactory, EUnit::RadianceUser, EUnit::TemperatureUser}));
  // Counts, listed by both, goes to the earlier registration.
  EXPECT_EQ(r.ConverterGUIDForUnit(rec.objects, EUnit::Counts), kFactoryID);
  EXPECT_EQ(r.ConverterGUIDForUnit(rec.objects, EUnit::TemperatureUser), kUserID);
  // An unknown name gives the null id.
  EXPECT_TRUE(r.GetGUIDFromName("nothing").isNull());
  destroyed = 0;
  {
    // The inner scope ends the life of the returned pointer before the count is checked.
    auto c = r.ConverterForUnit(rec.objects, EUnit::Counts);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name(), "Fake1");
    EXPECT_EQ(c->unit, EUnit::None);  // not initialised
  }
  EXPECT_EQ(destroyed, 1);  // through the registered destroy function

  // The answers, appended on every call; only classes that said yes and listed a unit.
  std::vector<SConverterUnits> answers;
  ASSERT_TRUE(r.GetConverterUnits(answers, rec.objects));
  ASSERT_TRUE(r.GetConverterUnits(answers, EUnit::Counts, rec.objects));
  // Two calls append two answers each, in the order factory, user, factory, user.
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].id, kFactoryID);
  EXPECT_EQ(answers[1].id, kUserID);
  EXPECT_EQ(answers[2].id, kFactoryID);
  // The answer of a single class keeps Counts although an earlier class lists it too; duplicates
  // are dropped in the joined list alone.
  EXPECT_EQ(answers[1].units, (std::vector<EUnit>{EUnit::Counts, EUnit::RadianceUser, EUnit::TemperatureUser}));

  // A base unit passed in place of the record's.
  ASSERT_TRUE(r.GetSupportedUnits(units, EUnit::RadianceUser, rec.objects));
  // FactoryUnits refuses this base, so the user class answers alone and Counts is not offered,
  // although the record still says Counts.
  EXPECT_EQ(units, (std::vector<EUnit>{EUnit::RadianceUser, EUnit::TemperatureUser}));
  EXPECT_TRUE(r.IsUnitSupported(EUnit::TemperatureUser, EUnit::RadianceUser, rec.objects));
  EXPECT_FALSE(r.IsUnitSupported(EUnit::Counts, EUnit::RadianceUser, rec.objects));
  EXPECT_EQ(r.ConverterForUnit(EUnit::RadianceUser, rec.objects, EUnit::RadianceUser)->name(), "Fake2");
  // None of the classes lists this unit, so the result is a null pointer.
  EXPECT_EQ(r.ConverterForUnit(rec.objects, EUnit::RGBAverage), nullptr);
}

// The recording has neither a field-of-view nor a fusion record, so none of the four classes gives
// a valid answer: two refuse, one says yes with an empty list, and one says no after adding a
// unit.
TEST(ConverterRegistry, NoAnswerFallsBackToTheBaseUnitButMakesNoConverter) {
  CConverterFactoryImpl r = MakeRegistry();
  Recording rec(EUnit::Counts);
  std::vector<EUnit> units;
  ASSERT_TRUE(r.GetSupportedUnits(units, rec.objects));
  EXPECT_EQ(units, std::vector<EUnit>{EUnit::Counts});
  // The record's base unit, also when another one was passed.
  ASSERT_TRUE(r.GetSupportedUnits(units, EUnit::RGB24, rec.objects));
  EXPECT_EQ(units, std::vector<EUnit>{EUnit::Counts});
  // Supported does not mean that a converter exists: the base unit is reported as available, but
  // the next line gets a null pointer. Callers have to test for it.
  EXPECT_TRUE(r.IsUnitSupported(EUnit::Counts, rec.objects));
  EXPECT_EQ(r.ConverterForUnit(rec.objects, EUnit::Counts), nullptr);
  EXPECT_TRUE(r.ConverterGUIDForUnit(rec.objects, EUnit::Counts).isNull());
  std::vector<SConverterUnits> answers;
  EXPECT_FALSE(r.GetConverterUnits(answers, rec.objects));

  // Without a source-info record the two-argument forms fail and touch nothing.
  CReduceObjectArray empty;
  // Both lists are filled beforehand, so that a change made by a failing call would show.
  units = {EUnit::RGB48};
  answers.resize(1);
  EXPECT_FALSE(r.GetSupportedUnits(units, empty));
  EXPECT_EQ(units, std::vector<EUnit>{EUnit::RGB48});
  EXPECT_FALSE(r.GetConverterUnits(answers, empty));
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_FALSE(r.IsUnitSupported(EUnit::Counts, empty));
  EXPECT_TRUE(r.ConverterGUIDForUnit(empty, EUnit::Counts).isNull());
  EXPECT_EQ(r.ConverterForUnit(empty, EUnit::Counts), nullptr);
  // With the base unit passed in, the call also fails without a record, but by then the list has
  // been cleared, unlike in the form that takes the unit from the record.
  EXPECT_FALSE(r.GetSupportedUnits(units, EUnit::Counts, empty));
  EXPECT_TRUE(units.empty());
}

// Uniqueness applies to names alone, compared by exact case. Ids may repeat, and a lookup by id
// then takes the earliest registration.
TEST(ConverterRegistry, NamesAreUniqueAndLookupsTakeTheFirstMatch) {
  CConverterFactoryImpl r;
  const SGuid shared = {77, 1, 2, {3}};
  // A class may be registered without a units function; further down the create and destroy
  // functions are null as well.
  EXPECT_TRUE(r.Register("A", shared, nullptr, &CConverterFactory::CreateInstance<CFake<3>>,
                         &CConverterFactory::DestroyInstance<CFake<3>>));
  EXPECT_TRUE(r.Register("B", shared, nullptr, &CConverterFactory::CreateInstance<CFake<4>>,
                         &CConverterFactory::DestroyInstance<CFake<4>>));
  // The different id does not help, because the name is taken. The refused entry must not appear
  // in the list of names either.
  EXPECT_FALSE(r.Register("A", {5, 0, 0, {}}, nullptr, &CConverterFactory::CreateInstance<CFake<5>>, nullptr));
  EXPECT_TRUE(r.Register("a", {6, 0, 0, {}}, nullptr, nullptr, nullptr));  // case matters
  std::vector<std::string> names = {"stale"};
  r.GetNames(names);
  // GetNames replaces what the list held and keeps the order of registration.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "a"}));
  EXPECT_EQ(r.GetNameFromGUID(shared), "A");
  EXPECT_EQ(r.CreateByGUID(shared)->name(), "Fake3");
  EXPECT_EQ(r.GetGUIDFromName("A"), shared);
  EXPECT_TRUE(r.IsRegistered("a"));
  EXPECT_FALSE(r.IsRegistered("C"));
  EXPECT_EQ(r.CreateByName("C"), nullptr);
  EXPECT_EQ(r.CreateByName("a"), nullptr);  // no create function
  EXPECT_EQ(r.GetNameFromGUID({1, 2, 3, {}}), "");
  EXPECT_EQ(r.CreateByGUID({1, 2, 3, {}}), nullptr);
  // A class registered under the empty name is not what an unknown id makes.
  EXPECT_TRUE(r.Register("", {}, nullptr, &CConverterFactory::CreateInstance<CFake<6>>, nullptr));
  EXPECT_EQ(r.CreateByGUID({1, 2, 3, {}}), nullptr);

  // Copies are independent.
  CConverterFactoryImpl copy = r;
  // The copy has its own table, so a name added to it does not reach r.
  EXPECT_TRUE(copy.Register("D", {}, nullptr, nullptr, nullptr));
  EXPECT_FALSE(r.IsRegistered("D"));
}

TEST(ConverterRegistry, BuiltInConvertersInTheirOrderWithTheirIds) {
  // The library's eight converters in registration order; the ones it holds appear in
  // this order with these ids.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"TolvaneConverter", "{621CF47D-1EAE-4D68-A3E5-379F1AD76F62}"},
      {"OsprenConverter", "{1DB97A6E-888B-45D3-B28D-9C29582E75E2}"},
      {"FennikConverter", "{3805B300-1834-4F64-BC35-1F7ED090AF1F}"},
      {"RGBConverter", "{40AB4741-C1C8-4EC4-BC94-CA3131E3DCF6}"},
      {"BrevixConverter", "{E81693AB-B4B6-4EC4-85C0-E89D1C35061E}"},
      {"TemperatureConverter", "{DC1FAB38-0521-4ABB-8EA1-7ED6B6B83592}"},
      {"UserConverter", "{10A4C062-25D2-4EEF-A11C-BA8F7CA00B35}"},
      {"ZorvathConverter", "{FAF40EFF-B286-4D44-8947-CFD8D745D29C}"}};
  // Repeated calls return the same object, so the registry is shared by the whole process and a
  // successful registration here would still be present in tests that run later.
  CConverterFactory* r = converterFactory();
  ASSERT_EQ(r, converterFactory());
  std::vector<std::string> names;
  r->GetNames(names);
  // Where the search in the table starts. Each hit moves it past the row found, so a name may be
  // absent but not out of order: after RGBConverter in row 3, counted from 0, the next name must
  // be in rows 4 to 7.
  size_t next = 0;
  for (const std::string& name : names) {
    const auto at = std::find_if(table.begin() + static_cast<std::ptrdiff_t>(next), table.end(),
                                 [&](const auto& row) { return row.first == name; });
    // Ends the test before at->second could be read through the end iterator.
    ASSERT_NE(at, table.end()) << name << " is out of order or not a built-in converter";
    EXPECT_EQ(Text(r->GetGUIDFromName(name)), at->second) << name;
    // An object must report the name and id its class was registered under, as it can be created
    // by either.
    EXPECT_EQ(r->CreateByName(name)->name(), name);
    EXPECT_EQ(Text(r->CreateByName(name)->id()), at->second);
    next = static_cast<size_t>(at - table.begin()) + 1;
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "RGBConverter"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "TemperatureConverter"), names.end());
  EXPECT_EQ(Text(CTemperatureConverter::ID), "{DC1FAB38-0521-4ABB-8EA1-7ED6B6B83592}");
  EXPECT_EQ(Text(CRGBConverter::ID), "{40AB4741-C1C8-4EC4-BC94-CA3131E3DCF6}");

  // A second registration is refused and the first stays where it was.
  EXPECT_FALSE(r->Register("TemperatureConverter", {1, 2, 3, {}}, &CRGBConverter::SupportedUnits,
                           &CConverterFactory::CreateInstance<CRGBConverter>,
                           &CConverterFactory::DestroyInstance<CRGBConverter>));
  // Both classes are in the registry by now, so registering them again under the same names
  // returns false.
  EXPECT_FALSE(CTemperatureConverter::Register());
  EXPECT_FALSE(CRGBConverter::Register());
  std::vector<std::string> again;
  r->GetNames(again);
  EXPECT_EQ(again, names);
  EXPECT_EQ(r->GetGUIDFromName("TemperatureConverter"), CTemperatureConverter::ID);

  // The choice for temperature and colour recordings.
  Recording hot(EUnit::TemperatureFactory);
  auto t = r->ConverterForUnit(hot.objects, EUnit::TemperatureFactory);
  ASSERT_NE(t, nullptr);
  // Checks the real class of the object and not the name it reports.
  EXPECT_NE(dynamic_cast<CTemperatureConverter*>(t.get()), nullptr);
  std::vector<EUnit> units;
  ASSERT_TRUE(r->GetSupportedUnits(units, hot.objects));
  // The base unit is the single unit offered, since this converter changes the scale and not the
  // unit.
  EXPECT_EQ(units, std::vector<EUnit>{EUnit::TemperatureFactory});
  Recording colour(EUnit::RGB48);
  auto rgb = r->ConverterForUnit(colour.objects, EUnit::GreenChannel);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->name(), "RGBConverter");
  ASSERT_TRUE(r->GetSupportedUnits(units, colour.objects));
  // A colour recording offers the three channels and the average, but not its own base unit RGB48.
  EXPECT_EQ(units, (std::vector<EUnit>{EUnit::RedChannel, EUnit::GreenChannel, EUnit::BlueChannel,
                                       EUnit::RGBAverage}));
}

TEST(ConverterRegistry, DestroyFunctionsLeaveOtherClassesAlone) {
  // Each class's destroy function deletes only its own objects; handing it another class's
  // object leaks that object rather than freeing it with the wrong code.
  CConverterFactory::DestroyFunction destroyT = &CConverterFactory::DestroyInstance<CTemperatureConverter>;
  // Created directly, so the test keeps the pointer and can look at the object after the wrong
  // destroy function has had it.
  CRGBConverter* foreign = new CRGBConverter();
  destroyT(foreign);
  foreign->unit = EUnit::RedChannel;  // still alive
  EXPECT_EQ(foreign->unit, EUnit::RedChannel);
  // The function of the object's own class does delete it, so the test ends without a leak.
  CConverterFactory::DestroyInstance<CRGBConverter>(foreign);
}

// Needs a process of its own: the registry of the test program is already filled, and the order of
// registration is what is tested. The host prints its findings as lines with fixed prefixes, which
// are picked out of the captured output.
TEST(ConverterRegistry, AnExtensionLibraryWinsTiesAndKeepsTheNamesItTakes) {
  namespace fs = std::filesystem;
  // The directory receives both libraries, the host and the extension, and the library path is set
  // to it, so the extension lies beside the libraries it adds to.
  tqatest::TempDir scratch;
  const fs::path dir = scratch.path();
  tqatest::CopyLibrary(TQA_LIB_TQA, TQA_LIB_TQA_SONAME, "libtqa.so", dir);
  tqatest::CopyLibrary(TQA_LIB_TQAREDUCE, TQA_LIB_TQAREDUCE_SONAME, "libtqareduce.so", dir);
  fs::copy_file(TQA_CONV_HOST, dir / "host");
  fs::copy_file(TQA_EXT_CONVERTER, dir / "libtqareduce_converter.so");
  std::string output;
  // Joining the error stream to the output puts the reason for a failed start into the assertion
  // message.
  const int rc = tqatest::Run("cd " + tqatest::ShellQuote(dir.string()) + " && LD_LIBRARY_PATH=" +
                                  tqatest::ShellQuote(dir.string()) + " ./host 2>&1",
                              &output);
  ASSERT_EQ(rc, 0) << output;
  // The extension's classes first; the built-in RGB converter refused its taken name.
  const auto names = tqatest::Words(tqatest::Line(output, "names:"));
  // Makes sure that begin() + 2 below stays within the list.
  ASSERT_GE(names.size(), 3u) << output;
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2),
            (std::vector<std::string>{"ExtensionTemperature", "RGBConverter"}));
  EXPECT_EQ(std::count(names.begin(), names.end(), "RGBConverter"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "TemperatureConverter"), 1);
  // Both list factory temperature: the earlier registration wins; user temperature is
  // listed by the built-in converter alone.
  EXPECT_EQ(tqatest::Line(output, "temperature: "), "ExtensionTemperature");
  EXPECT_EQ(tqatest::Line(output, "user temperature: "), "TemperatureConverter");
  // The name belongs to the extension, whose class lists red only.
  EXPECT_EQ(tqatest::Line(output, "red: "), "ExtensionRGB");
  // The library's own RGB converter would have listed green, but its name was taken and it was not
  // admitted, so no class offers the unit.
  EXPECT_EQ(tqatest::Line(output, "green: "), "none");
}

// ---------------------------------------------------------------------------------------
// Unit lists for hosts

TEST(UnitArray, FlatFunctions) {
  // The handle is the address of a heap vector in another type. tqareduceUnitArray_Free takes over
  // the ownership, so the test does not delete the list itself.
  auto* list = new std::vector<EUnit>{EUnit::Counts, EUnit::TemperatureFactory};
  auto handle = reinterpret_cast<tqareduceUnitArray>(list);
  EXPECT_EQ(tqareduceUnitArray_size(handle), 2u);
  EXPECT_EQ(tqareduceUnitArray_at(handle, 0), 0);
  EXPECT_EQ(tqareduceUnitArray_at(handle, 1), 5);
  // An index at or past the size gives 12 instead of a read beyond the vector; a null handle below
  // gives the same.
  EXPECT_EQ(tqareduceUnitArray_at(handle, 2), 12);
  EXPECT_EQ(tqareduceUnitArray_at(handle, 0xFFFFFFFFu), 12);
  tqareduceUnitArray_Free(handle);
  // A null handle counts as an empty list, and freeing it is allowed.
  EXPECT_EQ(tqareduceUnitArray_size(nullptr), 0u);
  EXPECT_EQ(tqareduceUnitArray_at(nullptr, 0), 12);
  tqareduceUnitArray_Free(nullptr);
}

// ---------------------------------------------------------------------------------------
// The temperature converter

TEST(TemperatureConverter, SupportedUnits) {
  CReduceObjectArray none;
  // Starts at -1, so that a code below the enumeration is refused as well.
  for (int32_t base = -1; base <= 13; ++base) {
    std::vector<EUnit> units = {EUnit::RGB24};
    // A temperature base supports itself and no other unit. The entry goes behind what the list
    // already holds, and with another base the list stays as it was.
    const bool temperature = base == 2 || base == 5;
    EXPECT_EQ(CTemperatureConverter::SupportedUnits(units, EUnit(base), none), temperature) << base;
    const std::vector<EUnit> expected =
        temperature ? std::vector<EUnit>{EUnit::RGB24, EUnit(base)} : std::vector<EUnit>{EUnit::RGB24};
    EXPECT_EQ(units, expected);
  }
}

// Follows one converter through its states: before Init, with units that are not temperatures,
// from Kelvin to Celsius, and with equal scales. The order matters, as each Init replaces the
// scales that the calls after it use.
TEST(TemperatureConverter, DefiningCases) {
  Recording rec(EUnit::TemperatureUser);
  CTemperatureConverter c;
  EXPECT_EQ(c.name(), "TemperatureConverter");
  EXPECT_EQ(c.id(), CTemperatureConverter::ID);
  EXPECT_TRUE(c.isReversable());
  EXPECT_FALSE(c.canUseLUT() || c.canChangeObjectParameters());

  // Never initialised: both scales Error, values pass unchanged.
  float v = 0;
  uint8_t s = 9;
  ASSERT_TRUE(c.BaseToOutput(36.6f, v, s, 0));
  EXPECT_EQ(v, 36.6f);
  EXPECT_EQ(s, 0);
  const float copyIn[] = {1.25f, -7.5f};
  double copyOut[2] = {};
  ASSERT_TRUE(c.BaseToOutput(Typed(copyIn, EDataType::Flt32), Typed(copyOut, EDataType::Flt64), nullptr, 2));
  EXPECT_EQ(copyOut[1], -7.5);

  // The units are not looked at: only the scales.
  ASSERT_TRUE(c.Init(EUnit::Counts, ETempType::Celsius, rec.objects, EUnit::RGB24, ETempType::Fahrenheit, 0));
  // 100 * 1.8 + 32 = 212, and the way back gives 100 exactly. The presets 255 and 0 play no part.
  ASSERT_TRUE(c.BaseToOutput(100.0f, v, s, 255));
  EXPECT_EQ(v, 212.0f);
  ASSERT_TRUE(c.OutputToBase(212.0f, v, s, 0));
  EXPECT_EQ(v, 100.0f);

  ASSERT_TRUE(c.Init(EUnit::TemperatureUser, ETempType::Kelvin, rec.objects, EUnit::TemperatureUser,
                     ETempType::Celsius, 0));
  // Whole-number sources are converted in their own type before the cast to float: 300 - 273.15 =
  // 26.85 becomes 26, 310 becomes 36, and 273 becomes 0.
  const uint16_t kelvin[] = {300, 310, 273};
  const uint32_t list[] = {2, 0};
  float listed[3] = {-1, -1, -1};
  uint8_t status[3] = {9, 9, kUntouched};
  // The arrays have three slots for a list of two, so the third must stay as it was.
  ASSERT_TRUE(c.BaseToOutput(Typed(kelvin, EDataType::UInt16), list, 2, Typed(listed, EDataType::Flt32), status));
  EXPECT_EQ(std::vector<float>(listed, listed + 3), (std::vector<float>{0.0f, 26.0f, -1.0f}));
  EXPECT_EQ(std::vector<uint8_t>(status, status + 3), (std::vector<uint8_t>{0, 0, kUntouched}));
  float whole[3] = {};
  ASSERT_TRUE(c.BaseToOutput(Typed(kelvin, EDataType::UInt16), Typed(whole, EDataType::Flt32), status, 3));
  EXPECT_EQ(std::vector<float>(whole, whole + 3), (std::vector<float>{26.0f, 36.0f, 0.0f}));

  // Preset forms give what the forms without give.
  const uint8_t presets[] = {4, 200, 1};
  float withPresets[3] = {};
  ASSERT_TRUE(c.BaseToOutput(Typed(kelvin, EDataType::UInt16), presets, list, 2,
                             Typed(withPresets, EDataType::Flt32), nullptr));
  EXPECT_EQ(0, std::memcmp(withPresets, listed, 2 * sizeof(float)));
  ASSERT_TRUE(c.BaseToOutput(Typed(kelvin, EDataType::UInt16), presets, Typed(withPresets, EDataType::Flt32),
                             nullptr, 3));
  EXPECT_EQ(0, std::memcmp(withPresets, whole, sizeof whole));

  // Colour data, None and codes beyond the list: refused with nothing written.
  uint8_t keep[3] = {kUntouched, kUntouched, kUntouched};
  for (const EDataType bad : {EDataType::RGB24, EDataType::RGB48, EDataType::RGBA64, EDataType::None,
                              EDataType(-3)}) {
    // Source and destination types are both checked, in the index form and in the whole-buffer
    // form.
    EXPECT_FALSE(c.BaseToOutput(Typed(kelvin, bad), list, 2, Typed(listed, EDataType::Flt32), keep));
    EXPECT_FALSE(c.BaseToOutput(Typed(kelvin, EDataType::UInt16), list, 2, Typed(listed, bad), keep));
    EXPECT_FALSE(c.BaseToOutput(Typed(kelvin, bad), Typed(whole, EDataType::Flt32), keep, 3));
    EXPECT_FALSE(c.BaseToOutput(Typed(kelvin, EDataType::UInt16), Typed(whole, bad), keep, 3));
  }
  EXPECT_EQ(std::vector<uint8_t>(keep, keep + 3), std::vector<uint8_t>(3, kUntouched));
  EXPECT_EQ(std::vector<float>(whole, whole + 3), (std::vector<float>{26.0f, 36.0f, 0.0f}));
  // A count of 0 succeeds and leaves even the status alone.
  EXPECT_TRUE(c.BaseToOutput(Typed(kelvin, EDataType::UInt16), list, 0, Typed(listed, EDataType::Flt32), keep));
  EXPECT_EQ(keep[0], kUntouched);

  // Equal scales gather a float unchanged, bit for bit.
  ASSERT_TRUE(c.Init(EUnit::TemperatureUser, ETempType::Rankine, rec.objects, EUnit::TemperatureUser,
                     ETempType::Rankine, 0));
  // A quiet NaN with a payload bit, -0 and the smallest subnormal float: patterns that arithmetic
  // or flushing to zero could alter. They are stored as integers and passed as Flt32, so the bits
  // are exactly those written here.
  uint32_t bits[3] = {0x7FC00001u, 0x80000000u, 0x00000001u};
  float gathered[3];
  const uint32_t order[] = {1, 2, 0};
  ASSERT_TRUE(c.BaseToOutput(Typed(bits, EDataType::Flt32), order, 3, Typed(gathered, EDataType::Flt32), status));
  // order lists element 1 first and element 0 last, hence the crossed indices.
  EXPECT_EQ(0, std::memcmp(&gathered[2], &bits[0], 4));
  EXPECT_EQ(0, std::memcmp(&gathered[0], &bits[1], 4));
  // The NaN passes on with its bits, flagged invalid.
  EXPECT_EQ(status[0] | status[1], 0);
  // 32 is the invalid bit. -0 and the subnormal are finite and get 0.
  EXPECT_EQ(status[2], 32);
}

// A stored value that is not finite, or one whose new scale or type is not, carries the
// invalid bit in every scale pair and element type, through the temperature converter
// and through a converter's own same-unit forms alike; no single such value converts.
TEST(TemperatureConverter, StoredValuesThatAreNotFiniteAreFlaggedInEveryScale) {
  const float inf = std::numeric_limits<float>::infinity();
  // 3e38 is finite as a float, but times 1.8 it is 5.4e38, beyond the float maximum of about
  // 3.4e38. With a Flt32 output it is flagged in the pairs that scale up; with Flt64 it is not.
  const float stored[] = {20.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3e38f, -40.0f};
  // 1e300 stays finite as a double in these scale pairs, so its status is expected to be 0.
  const double wide[] = {20.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
                         1e300};
  // Out of order and with the NaN at index 1 listed twice, so the statuses have to follow the
  // listed element and not the position.
  const uint32_t list[] = {5, 4, 3, 2, 1, 0, 1};
  Recording rec(EUnit::TemperatureFactory);
  CTemperatureConverter temperature;
  CPlainConverter plain;
  IConverter* const converters[] = {&temperature, &plain};
  for (IConverter* c : converters) {
    // Sixteen pairs, with the equal ones included: a copy without a scale change has to flag its
    // values too.
    for (int from = 0; from < 4; ++from) {
      for (int to = 0; to < 4; ++to) {
        SCOPED_TRACE(testing::Message() << c->name() << " scales " << from << " to " << to);
        ASSERT_TRUE(c->Init(EUnit::TemperatureFactory, ETempType(from), rec.objects, EUnit::TemperatureFactory,
                            ETempType(to), 0));
        for (const EDataType type : {EDataType::Flt32, EDataType::Flt64, EDataType::Int16}) {
          SCOPED_TRACE(static_cast<int>(type));
          // Eight doubles are aligned and large enough for each of the three output types, also
          // for the seven results of the list form.
          std::vector<double> out(8, 0.0);
          uint8_t whole[6], listed[7];
          std::memset(whole, 9, sizeof whole);
          std::memset(listed, 9, sizeof listed);
          ASSERT_TRUE(c->BaseToOutput(Typed(stored, EDataType::Flt32), Typed(out.data(), type), whole, 6));
          // What the whole run wrote, element by element, as a double.
          const auto at = [&](uint32_t i) {
            if (type == EDataType::Flt32) return double{reinterpret_cast<const float*>(out.data())[i]};
            if (type == EDataType::Flt64) return out[i];
            // An integer output cannot be infinite or NaN, so for Int16 the stored value alone
            // decides.
            return 0.0;
          };
          for (uint32_t i = 0; i < 6; ++i) {
            const bool computed = std::isfinite(stored[i]) && std::isfinite(at(i));
            EXPECT_EQ(whole[i], computed ? 0 : 32) << i;
          }
          // This call overwrites out, so the results of the whole run must have been judged before
          // it. Its statuses are kept in whole and serve as the answer here.
          ASSERT_TRUE(c->BaseToOutput(Typed(stored, EDataType::Flt32), list, 7, Typed(out.data(), type), listed));
          for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(listed[i], whole[list[i]]) << i;
        }
        uint8_t fromWide[4];
        double wideOut[4];
        ASSERT_TRUE(c->BaseToOutput(Typed(wide, EDataType::Flt64), Typed(wideOut, EDataType::Flt64), fromWide, 4));
        EXPECT_EQ(std::vector<uint8_t>(fromWide, fromWide + 4), (std::vector<uint8_t>{0, 32, 32, 0}));
        // The single-value form reports the failure through its result and leaves the output as it
        // was, whereas the buffer forms return true and flag the element.
        for (const float v : {stored[1], inf, -inf}) {
          float one = -7.0f;
          uint8_t st = 9;
          EXPECT_FALSE(c->BaseToOutput(v, one, st, 0)) << v;
          EXPECT_EQ(one, -7.0f);
        }
        float one = -7.0f;
        uint8_t st = 9;
        EXPECT_TRUE(c->BaseToOutput(20.0f, one, st, 0));
        EXPECT_EQ(st, 0);
      }
    }
  }
}

namespace {

// Elements per block. The script gets the same number, and the offsets into its file are computed
// from it.
constexpr uint32_t kPeerCount = 200;
// Source scale * 4 + target scale, so 6 is scale 1 to scale 2. 0 covers the equal scales; 5, 10
// and 15 would be further equal pairs and are left out.
constexpr int kScalePairs[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14};

const std::vector<uint8_t>& ConverterPeerBytes() {
  // Filled on the first call and then kept, so the script runs once for both kernel paths. The
  // test takes pointers into this vector, which stay valid because it lives until the program
  // ends.
  static const std::vector<uint8_t> bytes = [] {
    tqatest::TempDir dir;
    const std::string path = dir.file("expected.bin");
    tqatest::Peer("temperature_converter.py", {path, std::to_string(kPeerCount)});
    return tqatest::ReadFile(path);
  }();
  return bytes;
}

// Bytes per element of a type code. A wrong width would shift the offsets of the blocks that
// follow in the peer's file.
size_t WidthOf(int code) { return static_cast<size_t>(tqa::DataTypeWidth(EDataType(code))); }

// Whether the element of type code at p is finite (integers always are).
bool Finite(const uint8_t* p, int code) {
  if (EDataType(code) == EDataType::Flt32) {
    float v;
    // The bytes are copied into a local because p points into a byte buffer and need not be
    // aligned for the type.
    std::memcpy(&v, p, sizeof v);
    return std::isfinite(v);
  }
  if (EDataType(code) == EDataType::Flt64) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return std::isfinite(v);
  }
  return true;
}

}  // namespace

// On each path of the scale loops it runs on.
class TemperatureConverterPaths : public tqatest::KernelPathTest {};

// The file is read in nested order: for a source type its 200 elements, then for each scale pair
// and destination type 200 results of the list form and 200 of the whole-buffer form. The offset
// advances in that order, so the loops must not be rearranged.
TEST_P(TemperatureConverterPaths, EveryTypePairAndScalePairAgainstNumpy) {
  const std::vector<uint8_t>& bytes = ConverterPeerBytes();
  Recording rec(EUnit::TemperatureFactory);
  // Every element once in reverse order, then every third again.
  std::vector<uint32_t> list;
  // 200 entries down to 0, then 67 more (0, 3 and so on to 198): 267 in all. The list is longer
  // than the source, so it cannot be mistaken for its length.
  for (uint32_t i = kPeerCount; i-- > 0;) list.push_back(i);
  for (uint32_t i = 0; i < kPeerCount; i += 3) list.push_back(i);
  const uint32_t n = static_cast<uint32_t>(list.size());

  size_t at = 0;
  for (int s = 0; s < 10; ++s) {
    const uint8_t* src = bytes.data() + at;
    at += kPeerCount * WidthOf(s);
    for (const int f : kScalePairs) {
      CTemperatureConverter c;
      // Pair 0: equal scales.
      const ETempType from = ETempType(f / 4), to = f == 0 ? ETempType::Celsius : ETempType(f % 4);
      ASSERT_TRUE(c.Init(EUnit::TemperatureFactory, from, rec.objects, EUnit::TemperatureFactory, to, 0));
      for (int d = 0; d < 10; ++d) {
        const size_t w = WidthOf(d);
        const uint8_t* listed = bytes.data() + at;
        const uint8_t* whole = listed + kPeerCount * w;
        at += 2 * kPeerCount * w;
        // Checked before the results are read through listed and whole, so a short file ends the
        // test instead of causing a read past its end.
        ASSERT_LE(at, bytes.size());

        // Eight spare bytes behind the values and one behind the statuses show whether the call
        // writes past n elements.
        std::vector<uint8_t> out(n * w + 8, kUntouched), status(n + 1, 9);
        ASSERT_TRUE(c.BaseToOutput(Typed(src, EDataType(s)), list.data(), n, Typed(out.data(), EDataType(d)),
                                   status.data()));
        for (uint32_t i = 0; i < n; ++i) {
          // The peer's answers are in element order, so position i is looked up through list.
          ASSERT_EQ(0, std::memcmp(out.data() + i * w, listed + list[i] * w, w))
              << "list form, source " << s << " destination " << d << " scales " << f << " element " << list[i];
        }
        // Only a float that is not finite, stored or converted, is flagged.
        for (uint32_t i = 0; i < n; ++i) {
          // Both sides count: a finite source can become infinite in a narrower float type. For
          // integer types Finite is true, so there the other side decides.
          const bool computed = Finite(src + list[i] * WidthOf(s), s) && Finite(out.data() + i * w, d);
          ASSERT_EQ(status[i], computed ? 0 : 32) << "source " << s << " destination " << d << " element " << list[i];
        }
        EXPECT_EQ(status[n], 9);
        EXPECT_EQ(out[n * w], kUntouched);

        // The whole-buffer form has its own block of answers and runs with a null status pointer
        // here.
        std::vector<uint8_t> all(kPeerCount * w + 8, kUntouched);
        ASSERT_TRUE(
            c.BaseToOutput(Typed(src, EDataType(s)), Typed(all.data(), EDataType(d)), nullptr, kPeerCount));
        for (uint32_t i = 0; i < kPeerCount; ++i) {
          ASSERT_EQ(0, std::memcmp(all.data() + i * w, whole + i * w, w))
              << "whole-buffer form, source " << s << " destination " << d << " scales " << f << " element " << i;
        }
        EXPECT_EQ(all[kPeerCount * w], kUntouched);
      }
    }
  }
  // Bytes left over would mean that the script wrote a layout other than the one read here.
  EXPECT_EQ(at, bytes.size());
}

// Runs the comparison once without CPU feature flags and once with AVX2, so both paths are held to
// the same bits.
INSTANTIATE_TEST_SUITE_P(Paths, TemperatureConverterPaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0}, tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

// ---------------------------------------------------------------------------------------
// The RGB converter

TEST(RGBConverter, SupportedUnits) {
  CReduceObjectArray none;
  for (int32_t base = -1; base <= 13; ++base) {
    std::vector<EUnit> units = {EUnit::Counts};
    // Codes 6 and 7 are the colour bases. Both add the same four units behind the existing entry;
    // another base leaves the list unchanged.
    const bool colour = base == 6 || base == 7;
    EXPECT_EQ(CRGBConverter::SupportedUnits(units, EUnit(base), none), colour) << base;
    const std::vector<EUnit> expected =
        colour ? std::vector<EUnit>{EUnit::Counts, EUnit::RedChannel, EUnit::GreenChannel, EUnit::BlueChannel,
                                    EUnit::RGBAverage}
               : std::vector<EUnit>{EUnit::Counts};
    EXPECT_EQ(units, expected);
  }
}

// The output unit selects the channel and the element type gives the depth: the converter is
// initialised with RGB24 and still reads RGB48 data.
TEST(RGBConverter, ChannelsOfBothDepths) {
  Recording rec(EUnit::RGB24);
  const uint8_t rgb24[] = {10, 20, 31, 1, 2, 3, 255, 255, 254};
  const uint16_t rgb48[] = {65535, 65535, 65534, 255, 0, 0};
  // Expected output for each pixel. The averages are 10 + 20 + 31 = 61 and 255 + 255 + 254 = 764
  // over 3, and for the 16-bit pixels 196604 / 3 and 255 / 3 = 85.
  const struct {
    EUnit unit;
    float p24[3];
    float p48[2];
  } cases[] = {
      {EUnit::RedChannel, {10, 1, 255}, {65535, 255}},
      {EUnit::GreenChannel, {20, 2, 255}, {65535, 0}},
      {EUnit::BlueChannel, {31, 3, 254}, {65534, 0}},
      {EUnit::RGBAverage, {61.0f / 3.0f, 2.0f, 764.0f / 3.0f}, {196604.0f / 3.0f, 85.0f}},
      {EUnit::None, {61.0f / 3.0f, 2.0f, 764.0f / 3.0f}, {196604.0f / 3.0f, 85.0f}},
  };
  for (const auto& t : cases) {
    CRGBConverter c;
    // The None row skips Init, so the unit keeps its starting value; the expected numbers show
    // that it is treated like the average.
    if (t.unit != EUnit::None) {
      ASSERT_TRUE(c.Init(EUnit::RGB24, ETempType::Celsius, rec.objects, t.unit, ETempType::Celsius, 0));
    }
    float out[4] = {-1, -1, -1, -1};
    uint8_t status[4] = {9, 9, 9, kUntouched};
    ASSERT_TRUE(c.BaseToOutput(Typed(rgb24, EDataType::RGB24), Typed(out, EDataType::Flt32), status, 3));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{t.p24[0], t.p24[1], t.p24[2], -1}))
        << int(t.unit);
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), (std::vector<uint8_t>{0, 0, 0, kUntouched}));
    // Two pixels are converted, so the first two outputs are replaced; a null status pointer is
    // accepted.
    ASSERT_TRUE(c.BaseToOutput(Typed(rgb48, EDataType::RGB48), Typed(out, EDataType::Flt32), nullptr, 2));
    EXPECT_EQ(out[0], t.p48[0]) << int(t.unit);
    EXPECT_EQ(out[1], t.p48[1]) << int(t.unit);
    // Through an index list, and through the preset forms.
    const uint32_t list[] = {2, 2, 0};
    const uint8_t presets[] = {5, 6, 7};
    float listed[3], withPresets[3];
    // Indices count pixels, not bytes: 2 is the pixel that starts at byte 6.
    ASSERT_TRUE(c.BaseToOutput(Typed(rgb24, EDataType::RGB24), list, 3, Typed(listed, EDataType::Flt32), nullptr));
    EXPECT_EQ(std::vector<float>(listed, listed + 3), (std::vector<float>{t.p24[2], t.p24[2], t.p24[0]}));
    ASSERT_TRUE(c.BaseToOutput(Typed(rgb24, EDataType::RGB24), presets, list, 3,
                               Typed(withPresets, EDataType::Flt32), nullptr));
    EXPECT_EQ(0, std::memcmp(listed, withPresets, sizeof listed));
    ASSERT_TRUE(c.BaseToOutput(Typed(rgb24, EDataType::RGB24), presets, Typed(withPresets, EDataType::Flt32),
                               nullptr, 3));
    EXPECT_EQ(std::vector<float>(withPresets, withPresets + 3), (std::vector<float>{t.p24[0], t.p24[1], t.p24[2]}));
  }
  // The defining averages, as the single-precision division rounds them.
  EXPECT_EQ(61.0f / 3.0f, 20.333334f);
  EXPECT_EQ(196604.0f / 3.0f, 65534.668f);
}

// Begins with a conversion that works, then changes the output type, the source type and the count
// one at a time, so each refusal has a single cause. The single-value forms follow.
TEST(RGBConverter, RefusalsAndPassThrough) {
  Recording rec(EUnit::RGB24);
  CRGBConverter c;
  ASSERT_TRUE(c.Init(EUnit::RGB24, ETempType::Celsius, rec.objects, EUnit::GreenChannel, ETempType::Celsius, 0));
  const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
  const uint32_t list[] = {1, 1, 0};
  float out[3] = {};
  // Green is 5 in pixel 1 and 2 in pixel 0, so the list 1, 1, 0 gives 5, 5, 2.
  ASSERT_TRUE(c.BaseToOutput(Typed(rgb, EDataType::RGB24), list, 3, Typed(out, EDataType::Flt32), nullptr));
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{5, 5, 2}));

  double wide[2] = {-1, -1};
  float keep[2] = {-1, -1};
  uint8_t status[2] = {kUntouched, kUntouched};
  // The output has to be Flt32: a double is refused although the source is valid.
  EXPECT_FALSE(c.BaseToOutput(Typed(rgb, EDataType::RGB24), Typed(wide, EDataType::Flt64), status, 2));
  for (const EDataType bad : {EDataType::RGBA32, EDataType::RGBA64, EDataType::UInt8, EDataType::None}) {
    EXPECT_FALSE(c.BaseToOutput(Typed(rgb, bad), Typed(keep, EDataType::Flt32), status, 2));
    EXPECT_FALSE(c.BaseToOutput(Typed(rgb, bad), list, 2, Typed(keep, EDataType::Flt32), status));
  }
  EXPECT_EQ(wide[0], -1);
  EXPECT_EQ(keep[0], -1);
  EXPECT_EQ(status[0], kUntouched);
  // Zero pixels succeed, and the status keeps its fill value.
  EXPECT_TRUE(c.BaseToOutput(Typed(rgb, EDataType::RGB24), Typed(keep, EDataType::Flt32), status, 0));
  EXPECT_EQ(status[0], kUntouched);

  for (const EUnit unit : {EUnit::RedChannel, EUnit::RGBAverage, EUnit::None}) {
    // The public field is set directly, which also reaches None, the value a converter has before
    // Init.
    c.unit = unit;
    float v = 0;
    uint8_t s = 9;
    // A single value has no channels to choose from, so for these units it passes through
    // unchanged with status 0.
    ASSERT_TRUE(c.BaseToOutput(123.5f, v, s, 0));
    EXPECT_EQ(v, 123.5f);
    EXPECT_EQ(s, 0);
    s = 9;
    ASSERT_TRUE(c.OutputToBase(-4.25f, v, s, 7));
    EXPECT_EQ(v, -4.25f);
    EXPECT_EQ(s, 0);
  }
  EXPECT_EQ(c.name(), "RGBConverter");
  EXPECT_EQ(c.id(), CRGBConverter::ID);
  // OutputToBase succeeds above, yet the class does not report itself as reversible: a channel or
  // an average does not determine the colour it came from.
  EXPECT_FALSE(c.isReversable());
}
