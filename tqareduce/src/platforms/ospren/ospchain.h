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

  // What the steps from the validity test to the object signal read of an object, as
  // plain values: a loop over one object copies them into locals once, so that no store
  // through an element pointer can make the compiler read them again.
  struct Settings {
    uint32_t driftMode;
    int16_t adjustMode;
    uint8_t clipOn;  // a byte, tested != 0: hosts may copy objects bytewise
    double driftGain, driftOffset;
    float adjustGain, adjustOffset;
    double lowLimit, highLimit, clipMax, clipMin;
    double K1, K2;
  };
  static Settings Of(const COspMeasConv& c) {
    return {c.drift_.mode,  c.adjust_.mode, c.clipOn_,  c.driftGain_, c.driftOffset_,
            c.adjust_.gain, c.adjust_.offset, c.lowLimit_, c.highLimit_, c.clipMax_,
            c.clipMin_,     c.K1_,          c.K2_};
  }
  // The other way round, for the white-box tests of the kernels, which give the chain
  // exact settings (NaN ones too) that no calibration yields.
  static void Assign(COspMeasConv& c, const Settings& s) {
    c.drift_.mode = s.driftMode;
    c.adjust_.mode = s.adjustMode;
    c.clipOn_ = s.clipOn;
    c.driftGain_ = s.driftGain;
    c.driftOffset_ = s.driftOffset;
    c.adjust_.gain = s.adjustGain;
    c.adjust_.offset = s.adjustOffset;
    c.lowLimit_ = s.lowLimit;
    c.highLimit_ = s.highLimit;
    c.clipMax_ = s.clipMax;
    c.clipMin_ = s.clipMin;
    c.K1_ = s.K1;
    c.K2_ = s.K2;
  }

  // The steps are written as selects rather than branches, so that a loop over them
  // vectorises: every branch computes a value only, none has an effect, so taking both
  // sides and choosing gives the same bits.

  // Drift, then adjustment, of a valid image value.
  static double Correct(const Settings& c, double x) {
    const double drifted = x * c.driftGain + c.driftOffset;
    x = c.driftMode == 1 ? drifted : x;
    const double adjusted = (x - static_cast<double>(c.adjustOffset)) * static_cast<double>(c.adjustGain);
    return c.adjustMode == 2 ? adjusted : x;
  }

  // The status is a byte for the members and may be a wider integer in loops, where
  // 32-bit lanes keep as many values in flight as the doubles they go with.

  // The power of an image value; 0 is invalid, carries power -1 and skips the correction.
  template <class Flags>
  static double Power(const Settings& c, uint32_t value, Flags& status) {
    const bool valid = value != 0;
    const double corrected = Correct(c, static_cast<double>(value));
    status = valid ? 0 : kInvalid;
    return valid ? corrected : -1.0;
  }

  // Clipping to the calibrated range; the flags are added to status. Every comparison
  // with NaN is false: a NaN power is never clipped.
  template <class Flags>
  static double Clip(const Settings& c, double p, Flags& status) {
    const bool outside = c.clipOn != 0 && (p <= c.lowLimit || p >= c.highLimit);
    const bool lowered = outside && p > c.clipMax;
    const bool raised = outside && !lowered && p < c.clipMin;
    const Flags flag = lowered ? kLowered : raised ? kRaised : outside ? kOutsideRange : 0;
    status = static_cast<Flags>(status | flag);
    return lowered ? c.clipMax : raised ? c.clipMin : p;
  }

  static double Signal(const Settings& c, double p) { return p * c.K1 - c.K2; }

  // Image value to object signal, the whole chain.
  template <class Flags>
  static double ObjectSignal(const Settings& c, uint32_t value, Flags& status) {
    return Signal(c, Clip(c, Power(c, value, status), status));
  }

  // The same steps on an object's own settings.
  static double Correct(const COspMeasConv& c, double x) { return Correct(Of(c), x); }
  static double Clip(const COspMeasConv& c, double p, uint8_t& status) { return Clip(Of(c), p, status); }
  static double Signal(const COspMeasConv& c, double p) { return Signal(Of(c), p); }
  static double ObjectSignal(const COspMeasConv& c, uint32_t value, uint8_t& status) {
    return ObjectSignal(Of(c), value, status);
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
