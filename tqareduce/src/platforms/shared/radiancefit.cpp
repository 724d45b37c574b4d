/*
 * Samples signal and radiance over a temperature range and fits a quadratic in each direction. The
 * reverse curve is a least-squares fit of its own with the roles swapped, not the algebraic
 * inverse of the forward one, so a round trip through both is only approximate.
 */
#include "radiancefit.h"

#include <cmath>
#include <vector>

#include "tqa/curvemath.h"
#include "tqa/numcast.h"
#include "tqareduce/units.h"

namespace tqa::reduce {

#ifdef TQA_RADIANCE_FIT_HOOK
void (*radianceFitSampleHook)(const double*, const double*, size_t) = nullptr;
#endif

namespace {

constexpr double kZeroCelsius = 273.15;
constexpr int32_t kColdestStart = -274;
constexpr int kOrder = 2;

}  // namespace

bool FitRadianceCurves(int32_t first, int32_t last, double R, double B, double F, double bandLow, double bandHigh,
                       double forward[3], double reverse[3]) {
  if (first >= last || first < kColdestStart) return false;
  // Widened before subtracting, because the difference of two 32-bit limits can overflow 32 bits.
  const int64_t span = int64_t{last} - int64_t{first};
  if (span > kMaxRadianceFitSpan) return false;
  // Both ends are sampled: -20 to 350 gives 371 samples.
  const auto count = static_cast<size_t>(span + 1);
  std::vector<double> signals(count), radiances(count);
  for (size_t i = 0; i < count; ++i) {
    const double T = static_cast<double>(int64_t{first} + static_cast<int64_t>(i));
    radiances[i] = Radiance(T, bandLow, bandHigh, 1.0);
    signals[i] = R / (std::exp(B / (T + kZeroCelsius)) - F);
  }
#ifdef TQA_RADIANCE_FIT_HOOK
  if (radianceFitSampleHook != nullptr) radianceFitSampleHook(signals.data(), radiances.data(), count);
#endif
  std::vector<double> c;
  if (!LinearLeastSquareFit(signals, radiances, kOrder, c)) return false;
  for (size_t k = 0; k < 3; ++k) forward[k] = c[k];
  std::vector<double> d;
  if (!LinearLeastSquareFit(radiances, signals, kOrder, d)) return false;
  for (size_t k = 0; k < 3; ++k) reverse[k] = d[k];
  return true;
}

int32_t RadianceFitDegrees(float kelvin) {
  // 253.4 K becomes -19.75 and then -19. The float nearest 293.15 lies just below it and gives 19,
  // not 20.
  const float celsius = static_cast<float>(static_cast<double>(kelvin) - kZeroCelsius);
  return num::trunc_i32(celsius);
}

}  // namespace tqa::reduce
