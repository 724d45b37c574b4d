// Single-value conversions, rounding, and the dispatch of the array conversion.
#include "tqa/cmath.h"

#include "tqa/tempformulas.h"
#include "temperature/kernel.h"
#include "tqa/numcast.h"

namespace tqa {

using namespace temperature;

CMath& CMath::operator=(const CMath&) noexcept { return *this; }
CMath& CMath::operator=(CMath&&) noexcept { return *this; }

// These four are the formulas of their scale pairs.
double CMath::CelsiusToFahrenheit(double x) noexcept { return ApplyFormula<kCelsiusToFahrenheit>(x); }
double CMath::CelsiusToKelvin(double x) noexcept { return ApplyFormula<kCelsiusToKelvin>(x); }
double CMath::KelvinToCelsius(double x) noexcept { return ApplyFormula<kKelvinToCelsius>(x); }
double CMath::KelvinToFahrenheit(double x) noexcept { return ApplyFormula<kKelvinToFahrenheit>(x); }

// The Fahrenheit ones multiply by the stored reciprocal of 1.8 (and the Kelvin one
// passes through Celsius), so their last bit can differ from the array formulas'.
double CMath::FahrenheitToCelsius(double x) noexcept { return (x - 32.0) * 0.5555555555555556; }
double CMath::FahrenheitToKelvin(double x) noexcept { return (x - 32.0) * 0.5555555555555556 + 273.15; }

double CMath::DegreesToRadians(double x) noexcept { return x / 57.2958; }
double CMath::RadiansToDegrees(double x) noexcept { return x * 57.2958; }

double CMath::Round(double x) noexcept {
  if (x >= 1e18 || x <= -1e18) return x;
  // -0 takes the first branch; NaN the second, where it truncates to INT64_MIN.
  if (x >= 0) return static_cast<double>(num::trunc_i64(x + 0.5));
  return static_cast<double>(num::trunc_i64(x - 0.5));
}

namespace {

// Row or column of an element type in the dispatch table; -1 for the types not handled.
int TypeIndex(EDataType type) noexcept {
  const auto v = static_cast<int32_t>(type);
  if (v >= 0 && v <= 6) return v;
  if (type == EDataType::Flt32) return 7;
  if (type == EDataType::Flt64) return 8;
  return -1;
}

const KernelRow* const kTemperatureRows[kNumTypes] = {&kRowInt8,   &kRowUInt8, &kRowInt16, &kRowUInt16, &kRowInt32,
                                                      &kRowUInt32, &kRowInt64, &kRowFlt32, &kRowFlt64};

}  // namespace

void CMath::ConvertTemperature(STypedData dst, STypedData src, uint32_t count, ETempType from,
                               ETempType to) noexcept {
  const int d = TypeIndex(dst.type);
  const int s = TypeIndex(src.type);
  if (d < 0 || s < 0) return;
  (*kTemperatureRows[d])[s](dst.data, src.data, count, from, to);
}

}  // namespace tqa
