#pragma once
// The atmosphere model and the Planck forms the camera-platform measurement classes
// share: each class calls them with the constants of its own factory calibration. Plain
// functions of doubles without state.

#include <algorithm>
#include <cmath>

namespace tqa::reduce {

// Transmission of the air between object and camera, 0.4 to 1, by the two-term model
// X exp(-sqrt(d) k1) + (1 - X) exp(-sqrt(d) k2), where k = alpha + beta sqrt(H) and H is
// the water content the relative humidity (a fraction) gives at the atmosphere
// temperature (Kelvin, taken within -30 to 90 Celsius; sqrt(H) at most 6.2365). A value
// below 0.4 gives 0.4; above 1 it gives 1, or 0.4 when even 1000 distance units away the
// model stays above 1; a model that grows with distance gives 0.4 at any distance above 0.
// A negative distance gives NaN.
double AtmosphericTransmission(double relativeHumidity, double atmosphereTemperature, double distance, double X,
                               double alpha1, double alpha2, double beta1, double beta2);
// The same model given the square root of the distance, for calibrations whose root is
// taken in single precision.
double AtmosphericTransmissionAtRoot(double relativeHumidity, double atmosphereTemperature, double rootDistance,
                                     double X, double alpha1, double alpha2, double beta1, double beta2);
// The same given the atmosphere temperature in Celsius, for calibrations that round it
// to single precision first.
double AtmosphericTransmissionAtRootCelsius(double relativeHumidity, double atmosphereCelsius, double rootDistance,
                                            double X, double alpha1, double alpha2, double beta1, double beta2);

// The emissivity compensation s = power K1 - K2 for emissivity e, transmission tau and
// external-optics transmission te: K1 = 1 / (e tau te), or that product where it is not
// above 0; K2 from the reflected, atmosphere and external-optics signals, 0 for e <= 0,
// the atmosphere term only for tau > 0 and the optics term only for 0 < te < 1 as well.
double CompensationGain(double e, double tau, double te);
double CompensationOffset(double e, double tau, double te, double reflected, double atmosphere, double extOptics);

// The top of the power range: no detector gives more.
inline constexpr double kPowerTop = 100000.0;

// The power limits of clipping: the candidates from the powers P(T) = (signal(T) + K2) / K1
// of the calibration's clip and range temperatures (with margins that keep those
// temperatures inside), or the power range's ends without a calibration or clipping.
struct SLimitCandidates {
  double clipHigh, high, low, clipLow;
};
SLimitCandidates LimitCandidates(bool fromCalibration, double K1, double K2, double clipHighSignal,
                                 double highSignal, double lowSignal, double clipLowSignal);
// The clip maximum and minimum and the accurate range's ends: with clipping, the
// candidates bounded by the powers of the hottest signal (topSignal) and of signal 0; then
// within the power range and the powers of the detector's counts (countTop, countBottom).
struct SClipLimits {
  double clipMax, clipMin, high, low;
};
SClipLimits ClipLimits(bool clipOn, double K1, double K2, double topSignal, const SLimitCandidates& candidates,
                       double countTop, double countBottom);

// R / (max(exp(B / T), f) - F) with the floor f = 1.0002 for F <= 1 and F x 1.0002 above:
// 0 for T not above 0 (NaN included) and where B / T reaches 709.78, beyond which exp
// leaves the double range.
double PlanckSignal(double T, double R, double B, double F);
// R / (exp(B / T) - F) with no guard and no floor: the signals of calibration limits.
double PlanckSignalUnguarded(double T, double R, double B, double F);
// B / ln(max(R / S + F, f)) with PlanckSignal's floor, so the logarithm stays above 0 and
// the hottest temperature is B / ln(f); 0 for S not above 0. Inline: the platforms'
// frame loops call it once per pixel.
inline double PlanckTemperature(double S, double R, double B, double F);

// The floor of the forms above: 1.0002 for F <= 1, F x 1.0002 above.
inline double PlanckFloor(double F) noexcept { return F <= 1.0 ? 1.0002 : F * 1.0002; }
// PlanckTemperature with the floor of F taken once, for loops over many signals.
inline double PlanckTemperatureFloored(double S, double R, double B, double F, double floor) noexcept {
  if (S <= 0.0) return 0.0;
  return B / std::log(std::max(R / S + F, floor));
}

inline double PlanckTemperature(double S, double R, double B, double F) {
  return PlanckTemperatureFloored(S, R, B, F, PlanckFloor(F));
}

}  // namespace tqa::reduce
