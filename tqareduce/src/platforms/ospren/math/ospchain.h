#pragma once
// The per-element steps of the Ospren measurement class, written once for the scalar and
// range forms and the typed kernels: image value to power (drift, adjustment), clipping
// with its flags, object signal, radiance and temperature. Inline so that a loop over
// them compiles into one body with the object's constants in registers.

#include <bit>
#include <cmath>
#include <cstdint>

#include "convert/uncomputed.h"
#include "platforms/ospren/math/ospsteps.h"
#include "platforms/shared/planckforms.h"
#include "tqareduce/ospmeasconv.h"

namespace tqa::reduce {

struct OspChain {
  static constexpr uint8_t kInvalid = 32;
  static constexpr uint8_t kOutsideRange = 1;
  static constexpr uint8_t kRaised = 2;
  static constexpr uint8_t kLowered = 4;

  static void RecomputeIfValid(COspMeasConv& c);

  // The settings of an object that the steps from the validity test to the object signal
  // read, as the object holds them.
  struct Settings {
    uint32_t driftMode;  // 1: drift applies
    int16_t adjustMode;  // 2: adjustment applies
    uint8_t clipOn;      // a byte, tested != 0: hosts may copy objects bytewise
    double driftGain, driftOffset;
    float adjustGain, adjustOffset;
    double lowLimit, highLimit, clipMax, clipMin;
    double K1, K2;
  };
  // For the white-box tests of the kernels, which give the chain exact settings (NaN ones
  // too) that no calibration yields.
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

  // The same settings with the switches folded into the numbers, as plain values that a
  // loop over one object copies into locals once. A step that does not apply becomes one
  // that changes nothing, bit for bit: a valid working value is a whole number from 1 to
  // 65535, for which x * 1 + 0 and (x - 0) * 1 are x exactly; clipping off becomes NaN
  // limits, with which no comparison holds. The loop then holds no test on a setting:
  // nothing for the compiler to version the loop on, one body per pair of types.
  struct Steps {
    double driftGain, driftOffset;
    double adjustOffset, adjustGain;  // widened exactly from the single-precision settings
    double lowLimit, highLimit, clipMax, clipMin;
    double K1, K2;
    uint32_t outside;  // kInvalid where the compensation lies outside the formula, else 0
  };
  // Whether the object parameters give a compensation the formula allows: the emissivity,
  // the transmission used and the external optics' transmission, whose product the gain
  // divides by, positive and finite, and the temperatures the offset takes finite. An
  // emissivity or transmission of 0 or below (or NaN) scales every signal into numbers
  // that measure nothing. An object without parameters compensates nothing to refuse.
  static bool CompensationAllowed(const COspMeasConv& c) {
    if (c.objValid_ == 0) return true;
    const _object_par_t& o = c.object_;
    return convert::CompensationAllowed(o.emissivity, c.usedAtmTao_, o.extOpticsTransmission, o.reflectedTemp,
                                        o.atmosphereTemp, o.extOpticsTemp);
  }
  static Steps Of(const COspMeasConv& c) {
    constexpr double kNoLimit = __builtin_nan("");
    const bool drift = c.drift_.mode == 1, adjust = c.adjust_.mode == 2, clip = c.clipOn_ != 0;
    return {drift ? c.driftGain_ : 1.0,
            drift ? c.driftOffset_ : 0.0,
            adjust ? static_cast<double>(c.adjust_.offset) : 0.0,
            adjust ? static_cast<double>(c.adjust_.gain) : 1.0,
            clip ? c.lowLimit_ : kNoLimit,
            clip ? c.highLimit_ : kNoLimit,
            c.clipMax_,
            c.clipMin_,
            c.K1_,
            c.K2_,
            CompensationAllowed(c) ? 0u : uint32_t{kInvalid}};
  }

  // The steps are written as selects rather than branches, so that a loop over them
  // vectorises: every branch computes a value only, none has an effect, so taking both
  // sides and choosing gives the same bits. The status is a byte for the members and may
  // be a wider integer in loops, where 32-bit lanes keep as many values in flight as the
  // doubles they go with.

  // Drift, then adjustment, of a valid image value.
  static double Correct(const Steps& c, double x) {
    x = x * c.driftGain + c.driftOffset;
    return (x - c.adjustOffset) * c.adjustGain;
  }

  // a where take holds, else b, through the bits: a select the compiler cannot turn back
  // into a branch with a's arithmetic moved inside it, which it would then not vectorise
  // (floating-point operations may trap, so it does not compute them unconditionally).
  static double Blend(bool take, double a, double b) {
    const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(take);
    return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) | (std::bit_cast<uint64_t>(b) & ~mask));
  }

  // The power of an image value; 0 is invalid, carries power -1 and skips the correction.
  template <class Flags>
  static double Power(const Steps& c, uint32_t value, Flags& status) {
    const bool valid = value != 0;
    const double corrected = Correct(c, static_cast<double>(value));
    status = valid ? 0 : kInvalid;
    return Blend(valid, corrected, -1.0);
  }

  // Clipping to the calibrated range; the flags are added to status. Every comparison
  // with NaN is false: a NaN power is never clipped.
  template <class Flags>
  static double Clip(const Steps& c, double p, Flags& status) {
    // Bitwise, not short-circuit: no branch for the compiler to keep.
    const bool outside = (p <= c.lowLimit) | (p >= c.highLimit);
    const bool lowered = outside & (p > c.clipMax);
    const bool raised = outside & !lowered & (p < c.clipMin);
    const bool kept = outside & !lowered & !raised;
    // Flags by arithmetic and values through Blend: in loops that stay scalar (around a
    // call) a branch here would be mispredicted on every other pixel of a scene.
    status = static_cast<Flags>(status | (kLowered * static_cast<unsigned>(lowered)) |
                                (kRaised * static_cast<unsigned>(raised)) | (kOutsideRange * static_cast<unsigned>(kept)));
    return Blend(lowered | raised, Blend(lowered, c.clipMax, c.clipMin), p);
  }

  static double Signal(const Steps& c, double p) { return p * c.K1 - c.K2; }

  // Image value to object signal, the whole chain.
  template <class Flags>
  static double ObjectSignal(const Steps& c, uint32_t value, Flags& status) {
    const double s = Signal(c, Clip(c, Power(c, value, status), status));
    status = static_cast<Flags>(status | c.outside);
    return s;
  }

  // The same steps on an object's own settings.
  static double Correct(const COspMeasConv& c, double x) { return Correct(Of(c), x); }
  static double Clip(const COspMeasConv& c, double p, uint8_t& status) { return Clip(Of(c), p, status); }
  static double Signal(const COspMeasConv& c, double p) { return Signal(Of(c), p); }
  static double ObjectSignal(const COspMeasConv& c, uint32_t value, uint8_t& status) {
    return ObjectSignal(Of(c), value, status);
  }

  // The radiance step (ospsteps.h), which the scalar and range members and the bulk
  // kernels share.
  static double Radiance(const COspMeasConv& c, double s) { return osp::Radiance(c.c_, s); }
  // For the white-box tests of the kernels: exact coefficients without a fit.
  static void AssignRadiance(COspMeasConv& c, const double (&coefficients)[3]) {
    for (int k = 0; k < 3; ++k) c.c_[k] = coefficients[k];
  }

  // The temperature step of the bulk kernels and the table fill: 0 K for a signal that is
  // not positive, NaN included.
  static double Kelvin(const COspMeasConv& c, double s) {
    return osp::Kelvin(osp::KelvinConstants(c.cal_.R, c.cal_.B, c.cal_.F), s);
  }

  // Kelvin to the scale; a scale outside 0, 1 and 3 keeps Kelvin.
  static double ToScale(double kelvin, ETempType scale) { return osp::ApplyScale(osp::ScaleStep(scale), kelvin); }

  // Status codes of the `long` forms from the flags of Clip.
  static int Code(uint8_t status) {
    if (status & kLowered) return 2;
    if (status & kRaised) return 3;
    if (status & kOutsideRange) return 4;
    return 1;
  }
};

}  // namespace tqa::reduce
