/*
 * Converts measurement units to and from their display texts, classifies them by calibration, and
 * integrates black-body radiance over a wavelength band. The text functions share one table
 * indexed by the unit's numeric value. Radiance snaps both band limits to a 0.01 grid through
 * GridIndex before summing.
 */
#include "tqareduce/units.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "tqa/ascii.h"
#include "tqa/numcast.h"

namespace tqa::reduce {

namespace {

// The position is the EUnit value: UnitToString indexes with it and ParseUnit casts the index
// back, so a reordered entry changes both directions.
constexpr const char* kUnitTexts[] = {
    "Counts",       "Radiance (User)", "Temperature (User)", "Object Signal", "Radiance (Factory)", "Temperature (Factory)",
    "RGB (24-bit)", "RGB (48-bit)",    "Red Channel",        "Green Channel", "Blue Channel",       "RGB Average",
};
constexpr const char* kNoUnitText = "Error";

// The index truncated toward zero, when value is finite and the index fits 32 bits.
bool GridIndex(double value, int32_t& index) noexcept {
  // Both bounds are exclusive because truncation pulls toward zero: -2147483648.5 still becomes
  // -2147483648. NaN fails both comparisons and is rejected too.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  index = num::trunc_i32(value);
  return true;
}

}  // namespace

const char* UnitToString(EUnit unit) noexcept {
  const auto index = static_cast<int32_t>(unit);
  if (index < 0 || index >= static_cast<int32_t>(std::size(kUnitTexts))) return kNoUnitText;
  return kUnitTexts[index];
}

// Null and unmatched texts give None, and so does "Error", which is not in the table.
EUnit ParseUnit(const char* text) noexcept {
  if (text == nullptr) return EUnit::None;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kUnitTexts)); ++i) {
    if (ascii_case_equals(text, kUnitTexts[i])) return static_cast<EUnit>(i);
  }
  return EUnit::None;
}

bool IsFactoryCalUnit(EUnit unit) noexcept {
  return unit == EUnit::ObjectSignal || unit == EUnit::RadianceFactory || unit == EUnit::TemperatureFactory;
}

bool IsUserCalUnit(EUnit unit) noexcept { return unit == EUnit::RadianceUser || unit == EUnit::TemperatureUser; }

double Radiance(double temperature, double lowWavelength, double highWavelength, double factor) noexcept {
  constexpr double kStep = 0.01;
  constexpr double kC1 = 11910.7;  // first radiation constant, um and cm^2
  constexpr double kC2 = 14388.4;  // second radiation constant, um K
  const double kelvin = temperature + 273.15;
  int32_t lowIndex = 0;
  int32_t highIndex = 0;
  // Limits truncate to whole steps: 8.126 becomes index 812, hence 8.12.
  if (!GridIndex(lowWavelength / kStep, lowIndex) || !GridIndex(highWavelength / kStep, highIndex)) return 0.0;
  const double low = lowIndex * kStep;
  const double high = highIndex * kStep;
  int32_t n = 0;
  // Counts the intervals; a high limit below the low one makes n negative and yields 0, as do
  // equal limits.
  if (!GridIndex(std::ceil((high - low) / kStep), n) || n < 0) return 0.0;
  if (n == 0) return 0.0;
  const auto planck = [&](int64_t i) {
    const double lambda = static_cast<double>(i) * kStep + low;
    return kC1 / ((std::exp(kC2 / (lambda * kelvin)) - 1.0) * std::pow(lambda, 5.0)) * factor;
  };
  // Trapezoidal rule: each interval adds the mean of its two ends times the step. Carrying
  // previous over means n intervals need only n + 1 evaluations.
  double sum = 0.0;
  double previous = planck(0);
  for (int64_t i = 1; i <= n; ++i) {
    const double current = planck(i);
    sum += (previous + current) * 0.5 * kStep;
    previous = current;
  }
  return sum;
}

}  // namespace tqa::reduce
