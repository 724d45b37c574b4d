#pragma once
// The converter a conversion context chose for a unit over a recording's records, with
// one frame's presets (preset 0 in use) handed over, and the checks of a frame of pixels
// that have no temperature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tqa/typeddata.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"

namespace convcheck {

template <class Converter>
struct TContext {
  tqa::reduce::CConvertContext context;
  Converter* converter = nullptr;
  TContext(tqa::reduce::CReduceObjectArray& objects, tqa::EUnit unit, tqa::ETempType scale) {
    context.setReduceObjs(&objects);
    if (!context.SetUnit(unit, scale)) return;
    converter = dynamic_cast<Converter*>(context.converter().get());
    const bool presets[1] = {true};
    if (!context.Update(presets, 1, 0)) converter = nullptr;
  }
};

// Base form `form` of a converter over count elements: 0 the frame, 1 listed pixels, 2 a
// preset (or selector) per pixel, 3 a preset per listed pixel.
template <class Converter>
bool BaseForm(Converter& c, int form, tqa::STypedData in, const uint8_t* presets, const uint32_t* list,
              uint32_t count, tqa::STypedData out, uint8_t* status) {
  switch (form) {
    case 0: return c.BaseToOutput(in, out, status, count);
    case 1: return c.BaseToOutput(in, list, count, out, status);
    case 2: return c.BaseToOutput(in, presets, out, status, count);
    default: return c.BaseToOutput(in, presets, list, count, out, status);
  }
}

// Whether every status byte holds the invalid bit.
inline bool AllInvalid(const std::vector<uint8_t>& status) {
  return std::all_of(status.begin(), status.end(), [](uint8_t b) { return (b & 32) != 0; });
}

// Counts 0 to 65535 in a step of 97, the ends included.
inline std::vector<uint16_t> SpreadCounts() {
  std::vector<uint16_t> counts;
  for (uint32_t k = 0; k < 65535; k += 97) counts.push_back(static_cast<uint16_t>(k));
  counts.push_back(65535);
  return counts;
}

// Every status of a frame of counts 0 to last (a step of 13) through the converter's four
// base forms (a preset of 0 per pixel) and of its range form of all counts holds the
// invalid bit, no single value converts, and no value reverses in a unit that has a
// reverse (the object signal's counts aside).
template <class Converter>
void ExpectEveryValueInvalid(Converter& c, uint16_t last, const std::string& what) {
  std::vector<uint16_t> frame;
  for (uint32_t k = 0; k <= last; k += 13) frame.push_back(static_cast<uint16_t>(k));
  const auto n = static_cast<uint32_t>(frame.size());
  std::vector<uint8_t> presets(n, 0);
  std::vector<uint32_t> list(n);
  for (uint32_t i = 0; i < n; ++i) list[i] = (i * 31u) % n;
  const tqa::STypedData in(frame.data(), tqa::EDataType::UInt16);
  for (int form = 0; form < 4; ++form) {
    std::vector<float> out(n, -7.0f);
    std::vector<uint8_t> status(n, 0);
    const tqa::STypedData o(out.data(), tqa::EDataType::Flt32);
    ASSERT_TRUE(BaseForm(c, form, in, presets.data(), list.data(), n, o, status.data())) << what << " form " << form;
    EXPECT_TRUE(AllInvalid(status)) << what << " form " << form;
  }
  std::vector<float> range(size_t{last} + 1, -7.0f);
  std::vector<uint8_t> flags(size_t{last} + 1, 0);
  ASSERT_TRUE(c.SignalToOutput(0, last, range.data(), flags.data(), 0)) << what << " range";
  EXPECT_TRUE(AllInvalid(flags)) << what << " range";
  for (uint16_t count : {uint16_t{1}, static_cast<uint16_t>(last / 2), last}) {
    float one = -9.0f;
    uint8_t st = 0xEE;
    EXPECT_FALSE(c.SignalToOutput(count, one, st, 0)) << what << " " << count;
    EXPECT_FALSE(c.BaseToOutput(float(count), one, st, 0)) << what << " " << count;
    EXPECT_EQ(one, -9.0f);
  }
  uint16_t back = 0;
  uint8_t st = 0;
  if (c.unit != tqa::EUnit::ObjectSignal) {
    EXPECT_FALSE(c.OutputToSignal(300.0f, back, st, 0)) << what;
  }
}

// Float counts that are not finite (NaN, +inf, -inf), each between finite counts from base
// up, as Flt32 and as Flt64 frames through the converter's four base forms (a preset of 0
// per pixel) into Flt32: every such pixel carries the invalid bit, whatever entry of a
// table its count would index, and every finite one gives the value and status it gives
// in the same frame with the others made finite (or, with stops set, for a path that may
// stop at such a count, carries the invalid bit instead). A single such value is refused,
// nothing written.
template <class Converter>
void ExpectNotFiniteCountsInvalid(Converter& c, uint16_t base, const std::string& what, bool stops = false) {
  const float kCases[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  std::vector<float> frame, finite;
  for (uint16_t i = 0; i < 4; ++i) {
    for (float v : kCases) {
      frame.push_back(v);
      finite.push_back(float(base));
      frame.push_back(float(base + i));
      finite.push_back(float(base + i));
    }
  }
  const std::vector<double> wide(frame.begin(), frame.end()), finiteWide(finite.begin(), finite.end());
  const auto n = static_cast<uint32_t>(frame.size());
  std::vector<uint8_t> presets(n, 0);
  std::vector<uint32_t> list(n);
  for (uint32_t i = 0; i < n; ++i) list[i] = (i * 7u) % n;
  for (int form = 0; form < 4; ++form) {
    const bool listed = form == 1 || form == 3;
    for (bool asDouble : {false, true}) {
      const tqa::STypedData in = asDouble ? tqa::STypedData(const_cast<double*>(wide.data()), tqa::EDataType::Flt64)
                                          : tqa::STypedData(frame.data(), tqa::EDataType::Flt32);
      const tqa::STypedData made = asDouble
                                       ? tqa::STypedData(const_cast<double*>(finiteWide.data()), tqa::EDataType::Flt64)
                                       : tqa::STypedData(finite.data(), tqa::EDataType::Flt32);
      const std::string where = what + " form " + std::to_string(form) + (asDouble ? " Flt64" : " Flt32");
      std::vector<float> out(n, -7.0f);
      std::vector<uint8_t> status(n, 0xEE);
      ASSERT_TRUE(BaseForm(c, form, in, presets.data(), list.data(), n, tqa::STypedData(out.data(), tqa::EDataType::Flt32),
                           status.data()))
          << where;
      std::vector<float> ref(n, -7.0f);
      std::vector<uint8_t> refStatus(n, 0xEE);
      ASSERT_TRUE(BaseForm(c, form, made, presets.data(), list.data(), n,
                           tqa::STypedData(ref.data(), tqa::EDataType::Flt32), refStatus.data()))
          << where;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = listed ? list[i] : i;
        if (!std::isfinite(frame[j]) || (stops && (status[i] & 32) != 0)) {
          EXPECT_EQ(status[i] & 32, 32) << where << " pixel " << j << " (" << frame[j] << ")";
        } else {
          EXPECT_EQ(status[i], refStatus[i]) << where << " pixel " << j;
          EXPECT_EQ(out[i], ref[i]) << where << " pixel " << j;
        }
      }
    }
  }
  for (float v : kCases) {
    float one = -9.0f;
    uint8_t st = 0xEE;
    EXPECT_FALSE(c.BaseToOutput(v, one, st, 0)) << what << " " << v;
    EXPECT_EQ(one, -9.0f) << what << " " << v;
    EXPECT_EQ(st, 0xEE) << what << " " << v;
  }
}

// Pushes own (a region's parameters) and expects every value invalid as above, then pops:
// with the recording's parameters back, count probe converts unflagged.
template <class Converter>
void ExpectPushedInvalid(Converter& c, tqa::reduce::CObjectParametersReduceObject own, uint16_t last, uint16_t probe,
                         const std::string& what) {
  ASSERT_TRUE(c.PushObjectParameters(&own)) << what;
  ExpectEveryValueInvalid(c, last, what + " pushed");
  ASSERT_TRUE(c.PopObjectParameters()) << what;
  float one = 0.0f;
  uint8_t st = 0;
  EXPECT_TRUE(c.SignalToOutput(probe, one, st, 0)) << what;
  EXPECT_EQ(st & 32, 0) << what;
}

// Object parameters outside what a factory compensation's formula allows, one at a time:
// an emissivity or external-optics transmission of 0 or below or NaN, a reflected
// temperature that is not finite.
struct SOutside {
  const char* what;
  float emissivity, extOptics, reflected;
};
inline const SOutside kCompensationOutside[] = {
    {"emissivity 0", 0.0f, 1.0f, 293.15f},          {"emissivity -1", -1.0f, 1.0f, 293.15f},
    {"emissivity NaN", std::numeric_limits<float>::quiet_NaN(), 1.0f, 293.15f},
    {"external optics 0", 0.9f, 0.0f, 293.15f},     {"external optics -0.5", 0.9f, -0.5f, 293.15f},
    {"reflected NaN", 0.9f, 1.0f, std::numeric_limits<float>::quiet_NaN()}};
inline void SetOutside(tqa::reduce::CObjectParametersReduceObject& p, const SOutside& k) {
  p.emissivity = k.emissivity;
  p.extOpticsTransmission = k.extOptics;
  p.reflectedTemp = k.reflected;
}

// The four temperature scales, each with where its 0 K lies.
struct SScaleZero {
  tqa::ETempType scale;
  float zero;
};
inline constexpr SScaleZero kScaleZeros[] = {{tqa::ETempType::Kelvin, 0.0f},
                                             {tqa::ETempType::Celsius, -273.15f},
                                             {tqa::ETempType::Fahrenheit, -459.67f},
                                             {tqa::ETempType::Rankine, 0.0f}};

// A frame of counts through the converter's base form, in the scale whose 0 K is zero,
// against its single values: a pixel flagged invalid (32) also carries the below-range bit
// (2), reads 0 K in the scale and is refused one by one, nothing written; every other one
// converts to the frame's value (within tolerance times its size, at least 300, a
// temperature's) and status. Returns how many were
// flagged.
template <class Converter>
uint32_t ExpectFlaggedWithoutASignal(Converter& c, const std::vector<uint16_t>& frame, float zero, float tolerance) {
  const auto n = static_cast<uint32_t>(frame.size());
  std::vector<float> out(n, -7.0f);
  std::vector<uint8_t> status(n, 0xEE);
  EXPECT_TRUE(c.BaseToOutput(tqa::STypedData(const_cast<uint16_t*>(frame.data()), tqa::EDataType::UInt16),
                             tqa::STypedData(out.data(), tqa::EDataType::Flt32), status.data(), n));
  uint32_t without = 0;
  for (uint32_t i = 0; i < n; ++i) {
    float one = -9.0f;
    uint8_t st = 0xEE;
    const bool converts = c.SignalToOutput(frame[i], one, st, 0);
    if ((status[i] & 32) != 0) {
      ++without;
      EXPECT_EQ(status[i] & 2, 2) << frame[i];
      EXPECT_NEAR(out[i], zero, 1e-3f) << frame[i];
      EXPECT_FALSE(converts) << frame[i];
      EXPECT_EQ(one, -9.0f);
      EXPECT_EQ(st, 0xEE);
    } else {
      EXPECT_TRUE(converts) << frame[i];
      EXPECT_EQ(st, status[i]) << frame[i];
      EXPECT_NEAR(one, out[i], (std::fabs(out[i]) + 300.0f) * tolerance) << frame[i];
    }
  }
  return without;
}

}  // namespace convcheck
