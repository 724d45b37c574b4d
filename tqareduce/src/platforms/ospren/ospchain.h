#pragma once
// The per-element steps of the Ospren measurement class, written once for the scalar and
// range forms and the typed kernels: image value to power (drift, adjustment), clipping
// with its flags, object signal, radiance and temperature. Inline so that a loop over
// them compiles into one body with the object's constants in registers.

#include <cmath>
#include <cstdint>

#include "platforms/shared/planckforms.h"
#include "tqa/tempformulas.h"
#include "tqareduce/ospmeasconv.h"

namespace tqa::reduce {

struct OspChain {
  static constexpr uint8_t kInvalid = 32;
  static constexpr uint8_t kOutsideRange = 1;
  static constexpr uint8_t kRaised = 2;
  static constexpr uint8_t kLowered = 4;

  static void RecomputeIfValid(COspMeasConv& c);

  // Drift, then adjustment, of a valid image value.
  static double Correct(const COspMeasConv& c, double x) {
    if (c.drift_.mode == 1) x = x * c.driftGain_ + c.driftOffset_;
    if (c.adjust_.mode == 2) x = (x - static_cast<double>(c.adjust_.offset)) * static_cast<double>(c.adjust_.gain);
    return x;
  }

  // The power of an image value; 0 is invalid and carries power -1.
  static double Power(const COspMeasConv& c, uint32_t value, uint8_t& status) {
    if (value == 0) {
      status = kInvalid;
      return -1.0;
    }
    status = 0;
    return Correct(c, static_cast<double>(value));
  }

  // Clipping to the calibrated range; the flags are added to status.
  static double Clip(const COspMeasConv& c, double p, uint8_t& status) {
    if (c.clipOn_ != 0 && (p <= c.lowLimit_ || p >= c.highLimit_)) {
      if (p > c.clipMax_) {
        status |= kLowered;
        return c.clipMax_;
      }
      if (p < c.clipMin_) {
        status |= kRaised;
        return c.clipMin_;
      }
      status |= kOutsideRange;
    }
    return p;
  }

  static double Signal(const COspMeasConv& c, double p) { return p * c.K1_ - c.K2_; }

  // Image value to object signal, the whole chain.
  static double ObjectSignal(const COspMeasConv& c, uint32_t value, uint8_t& status) {
    return Signal(c, Clip(c, Power(c, value, status), status));
  }

  static double Radiance(const COspMeasConv& c, double s) { return c.c_[0] + c.c_[1] * s + c.c_[2] * (s * s); }

  static double Kelvin(const COspMeasConv& c, double s) {
    return PlanckTemperature(s, static_cast<double>(c.cal_.R), static_cast<double>(c.cal_.B),
                             static_cast<double>(c.cal_.F));
  }

  // Kelvin to the scale; a scale outside 0 to 3 keeps Kelvin.
  static double ToScale(double kelvin, ETempType scale) {
    using namespace tqa::temperature;
    switch (scale) {
      case ETempType::Celsius:
        return ApplyFormula<kKelvinToCelsius>(kelvin);
      case ETempType::Fahrenheit:
        return ApplyFormula<kKelvinToFahrenheit>(kelvin);
      case ETempType::Rankine:
        return ApplyFormula<kKelvinToRankine>(kelvin);
      default:
        return kelvin;
    }
  }

  // Status codes of the `long` forms from the flags of Clip.
  static int Code(uint8_t status) {
    if (status & kLowered) return 2;
    if (status & kRaised) return 3;
    if (status & kOutsideRange) return 4;
    return 1;
  }
};

}  // namespace tqa::reduce
