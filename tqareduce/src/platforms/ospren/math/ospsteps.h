#pragma once
// The steps of the Ospren measurement chain after the object signal, written once for the
// scalar members, the range forms, the bulk temperature and radiance kernels and the table fill:
// object signal to Kelvin through Planck's law with the calibration's floor, Kelvin to the
// requested scale, and object signal to in-band radiance by the fitted quadratic. Plain
// inline functions of doubles, so that loops keep the constants in registers.

#include <cmath>
#include <cstdint>

#include "tqa/temptype.h"

namespace tqa::reduce::osp {

// The calibration constants of the temperature step, widened from the camera's floats,
// and the floor of the logarithm's argument: 1.0002 when F is at most 1 (compared in the
// camera's single precision), else F x 1.0002. The floor keeps the logarithm above 0, so
// the hottest temperature is B / ln(floor).
struct SKelvinConstants {
  double R, B, F, floor;
};
inline SKelvinConstants KelvinConstants(float R, float B, float F) noexcept {
  const double f = static_cast<double>(F);
  return {static_cast<double>(R), static_cast<double>(B), f, F <= 1.0f ? 1.0002 : f * 1.0002};
}

// B / ln(max(R / s + F, floor)); 0 K for a signal that is not positive, NaN included, and
// then no logarithm is taken. A NaN argument passes the floor test and gives NaN.
inline double Kelvin(const SKelvinConstants& k, double s) noexcept {
  if (!(s > 0.0)) return 0.0;
  const double a = k.R / s + k.F;
  const double m = k.floor > a ? k.floor : a;
  return k.B / std::log(m);
}

// A temperature whose object signal is not positive (NaN included) has no Planck inverse:
// the 0 K written is no measurement, and it reads below the range (2) and invalid (32).
// The signal is tested as the tables hold it, in single precision, so that the scalar and
// range members, the bulk kernels and the lookups flag the same image values: a signal
// between 0 and the smallest float's half, which the table rounds to 0, is flagged on
// every path alike.
inline constexpr uint8_t kNoTemperature = 2 | 32;
inline uint8_t TemperatureFlags(double s) noexcept { return static_cast<float>(s) > 0.0f ? 0 : kNoTemperature; }

// Kelvin to a scale as T x gain - offset: Celsius T - 273.15, Fahrenheit T x 1.8 - 459.67,
// Rankine T x 1.8, and Kelvin for every other code (the error scale and values outside the
// enumeration included). A gain of 1 and an offset of 0 change no bit of any T (signed
// zero, NaN and infinities included), so one form serves all four without a branch.
struct SScaleStep {
  double gain, offset;
};
inline SScaleStep ScaleStep(ETempType scale) noexcept {
  switch (static_cast<int32_t>(scale)) {
    case 0:
      return {1.0, 273.15};
    case 1:
      return {1.8, 459.67};
    case 3:
      return {1.8, 0.0};
    default:
      return {1.0, 0.0};
  }
}
inline double ApplyScale(const SScaleStep& u, double kelvin) noexcept { return kelvin * u.gain - u.offset; }

// Radiance of an object signal by the fitted quadratic, grouped as the camera computes
// it: (c2 s) s + (c1 s + c0).
inline double Radiance(const double (&c)[3], double s) noexcept { return (c[2] * s) * s + (c[1] * s + c[0]); }

}  // namespace tqa::reduce::osp
