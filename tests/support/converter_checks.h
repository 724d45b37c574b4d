#pragma once
// The converter a conversion context chose for a unit over a recording's records, with
// one frame's presets (preset 0 in use) handed over, and the checks of a frame of pixels
// that have no temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tqa/typeddata.h"
#include "tqareduce/convertcontext.h"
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
