#pragma once
// The two quadratics between object signal and in-band radiance of a calibration whose
// constants R, B and F give the signal R / (exp(B / T) - F): fitted by least squares over
// one blackbody sample per whole degree of the calibrated range.

#include <cstddef>
#include <cstdint>

namespace tqa::reduce {

// The widest range the fit samples, in degrees: calibrated ranges span a few hundred,
// and a range taken from a damaged header must not cost minutes and gigabytes.
inline constexpr int64_t kMaxRadianceFitSpan = 20000;

// Samples T = first, first + 1, ..., last (Celsius) with the radiance
// Radiance(T, bandLow, bandHigh, 1) and the signal R / (exp(B / (T + 273.15)) - F), and
// fits radiance = c0 + c1 s + c2 s^2 (forward) and signal = d0 + d1 L + d2 L^2 (reverse).
// Refused, nothing written, when first >= last, first < -274 or the range spans more than
// kMaxRadianceFitSpan degrees. A failed forward fit writes nothing; a failed reverse fit
// leaves the forward coefficients written. True when both fits succeed.
bool FitRadianceCurves(int32_t first, int32_t last, double R, double B, double F, double bandLow, double bandHigh,
                       double forward[3], double reverse[3]);

// A calibration limit in Kelvin as the fit takes it: minus 273.15, rounded to single
// precision and truncated toward zero to whole degrees; NaN and values beyond the 32-bit
// range give INT32_MIN, which the fit refuses.
int32_t RadianceFitDegrees(float kelvin);

#ifdef TQA_RADIANCE_FIT_HOOK
// Test builds only: sees the samples of every fit that passes the refusal.
extern void (*radianceFitSampleHook)(const double* signals, const double* radiances, size_t count);
#endif

}  // namespace tqa::reduce
