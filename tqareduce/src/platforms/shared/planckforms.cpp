/*
 * Computes the steps from air and optics to clipping limits as stateless functions. A transmission
 * goes into CompensationGain and CompensationOffset, whose results serve as K1 and K2;
 * LimitCandidates uses these to turn signals into powers, and ClipLimits narrows the candidates to
 * the final limits. PlanckSignal and its unguarded form give the signal of a temperature.
 */
#include "planckforms.h"

#include <algorithm>
#include <cmath>

namespace tqa::reduce {

namespace {

// The atmosphere temperatures the humidity polynomial was fitted over, Celsius.
constexpr double kColdest = -30.0;
constexpr double kWarmest = 90.0;
constexpr double kMaxRootWater = 6.2365;
constexpr double kLowest = 0.4;
// Where a model above 1 is looked at once more: far enough for any real attenuation to
// have brought it below 1.
constexpr double kFarRoot = 1000.0;
// exp(709.78) is the largest power of e below the double range's top.
constexpr double kExpLimit = 709.78;
// The bottom of the power range: a power must stay above 0.
constexpr double kPowerBottom = 1e-6;
// Margins that keep the limits' own temperatures inside the ranges they bound.
constexpr double kHighMargin = 1.01;
constexpr double kLowMargin = 0.01;

double Floor(double F) { return PlanckFloor(F); }

}  // namespace

double AtmosphericTransmission(double relativeHumidity, double atmosphereTemperature, double distance, double X,
                               double alpha1, double alpha2, double beta1, double beta2) {
  return AtmosphericTransmissionAtRoot(relativeHumidity, atmosphereTemperature, std::sqrt(distance), X, alpha1, alpha2,
                                       beta1, beta2);
}

double AtmosphericTransmissionAtRoot(double relativeHumidity, double atmosphereTemperature, double r, double X,
                                     double alpha1, double alpha2, double beta1, double beta2) {
  return AtmosphericTransmissionAtRootCelsius(relativeHumidity, atmosphereTemperature - 273.15, r, X, alpha1, alpha2,
                                              beta1, beta2);
}

double AtmosphericTransmissionAtRootCelsius(double relativeHumidity, double t, double r, double X, double alpha1,
                                            double alpha2, double beta1, double beta2) {
  if (t < kColdest) t = kColdest;
  if (t > kWarmest) t = kWarmest;
  // At t = 20 the exponent is about 2.841 and the exponential about 17.13; a relative humidity of
  // 0.5 then gives H = 8.56 and h = 2.93.
  const double H = relativeHumidity * std::exp(1.5587 + 0.06939 * t - 0.00027816 * t * t + 0.00000068455 * t * t * t);
  const double h = std::min(std::sqrt(H), kMaxRootWater);
  const double k1 = alpha1 + beta1 * h;
  const double k2 = alpha2 + beta2 * h;
  const double u = std::exp(-r * k1);
  const double v = std::exp(-r * k2);
  const double tau = X * u + (1.0 - X) * v;
  // A NaN root distance makes tau NaN, which fails this and the later tests and is returned as it
  // is.
  if (tau < kLowest) return kLowest;
  if (tau > 1.0) {
    // kFarRoot takes the place of r, the root of the distance. A model back at or below 1 there
    // only overshoots nearby and counts as 1.
    const double far = X * std::exp(-kFarRoot * k1) + (1.0 - X) * std::exp(-kFarRoot * k2);
    return far > 1.0 ? kLowest : 1.0;
  }
  // This is the derivative of tau with respect to r; above 0 the transmission would rise with
  // distance. At r = 0 the test is skipped, since both exponentials are 1 there.
  const double slope = -(X * k1 * u + (1.0 - X) * k2 * v);
  if (slope > 0.0 && r > 0.0) return kLowest;  // r > 0 exactly when the distance is
  return tau;
}

double CompensationGain(double e, double tau, double te) {
  const double product = e * tau * te;
  // With e = 0.9, tau = 0.8 and te = 1 the product is 0.72 and the gain 1.39. A zero product comes
  // back as 0 instead of being divided by.
  return product > 0.0 ? 1.0 / product : product;
}

double CompensationOffset(double e, double tau, double te, double reflected, double atmosphere, double extOptics) {
  if (e <= 0.0) return 0.0;
  // Each term is already divided by the gain's product, so K2 is subtracted after the
  // multiplication by K1. For e = 0.5 the reflected signal counts once.
  double k2 = (1.0 - e) / e * reflected;
  if (tau > 0.0) {
    k2 += (1.0 - tau) / (e * tau) * atmosphere;
    if (te > 0.0 && te < 1.0) k2 += (1.0 - te) / (e * tau * te) * extOptics;
  }
  return k2;
}

SLimitCandidates LimitCandidates(bool fromCalibration, double K1, double K2, double clipHighSignal,
                                 double highSignal, double lowSignal, double clipLowSignal) {
  if (!fromCalibration) return {kPowerTop, kPowerTop, kPowerBottom, kPowerBottom};
  // This inverts signal = power * K1 - K2: with K1 = 2 and K2 = 10 a signal of 90 gives 50, and as
  // an upper limit 51.01.
  const auto power = [&](double signal) { return (signal + K2) / K1; };
  return {power(clipHighSignal) + kHighMargin, power(highSignal) + kHighMargin, power(lowSignal) - kLowMargin,
          power(clipLowSignal) - kLowMargin};
}

SClipLimits ClipLimits(bool clipOn, double K1, double K2, double topSignal, const SLimitCandidates& candidates,
                       double countTop, double countBottom) {
  double hi = kPowerTop, lo = kPowerBottom;
  if (clipOn) {
    // When K1 is not above 0 no power can be derived, and bottom stays at kPowerTop, which pushes
    // the lower limit to the top of the range.
    double top = kPowerTop, bottom = kPowerTop;
    if (K1 > 0.0) {
      top = (topSignal + K2) / K1;
      bottom = K2 / K1;
    }
    hi = std::min(candidates.clipHigh, top);
    lo = std::max(candidates.clipLow, bottom);
  }
  SClipLimits l;
  // The constant stands first in the inner max and min, so a NaN hi becomes kPowerBottom and a NaN
  // lo kPowerTop. The count limits come last and therefore win over the power range.
  l.clipMax = std::min(std::min(std::max(kPowerBottom, hi), kPowerTop), countTop);
  l.clipMin = std::max(std::max(std::min(kPowerTop, lo), kPowerBottom), countBottom);
  l.high = std::min(candidates.high, l.clipMax);
  l.low = std::max(candidates.low, l.clipMin);
  return l;
}

double PlanckSignal(double T, double R, double B, double F) {
  // The negated comparisons also catch NaN, which a plain T <= 0 would let through.
  if (!(T > 0.0) || !(B / T < kExpLimit)) return 0.0;
  const double e = std::exp(B / T);
  return R / (std::max(e, Floor(F)) - F);
}

double PlanckSignalUnguarded(double T, double R, double B, double F) { return R / (std::exp(B / T) - F); }

}  // namespace tqa::reduce
