// Band Planck both ways: the scalar inverse and law, and the inverse over typed data with
// the band constants formed once per call.
#include <cmath>

#include "tempkernels.h"
#include "tqa/tempformulas.h"
#include "tqareduce/totemperature.h"

namespace tqa::reduce {

namespace temperature {
namespace {

template <class U>
struct PlanckValue {
  // Held by value, so the loop works from constants already formed and does not go back to the
  // band limits or the scale.
  radiometric::BandPlanck band;
  template <class Dst>
  [[gnu::always_inline]] bool Apply(double x, std::size_t, Dst& out) const noexcept {
    // The inverse yields kelvin, so KelvinOut is used here, not the CelsiusOut of the polynomial
    // and table rules. No value is refused.
    out = num::convert<Dst>(radiometric::KelvinOut(band.Kelvin(x), U::value));
    return true;
  }
};

template <class Walk>
bool Band(STypedData dst, STypedData src, const Walk& walk, double upper, double lower, double scale,
          ETempType type) noexcept {
  // Built ahead of the element type and output scale choice, so one set of constants serves
  // whichever loop is picked.
  const radiometric::BandPlanck band(upper, lower, scale);
  return Convert(dst, src, type, walk, [&]<class U>(U) { return PlanckValue<U>{band}; });
}

// The radiance law divides by the absolute temperature, so any input scale must become kelvin
// first; an unlisted type is taken as Celsius.
double ToKelvin(double t, ETempType type) noexcept {
  using namespace tqa::temperature;
  switch (type) {
    case ETempType::Fahrenheit:
      return ApplyFormula<kFahrenheitToKelvin>(t);
    case ETempType::Kelvin:
      return t;
    case ETempType::Rankine:
      return ApplyFormula<kRankineToKelvin>(t);
    default:
      return ApplyFormula<kCelsiusToKelvin>(t);
  }
}

}  // namespace
}  // namespace temperature

double ToTemperaturePlanck(double radiance, double upper, double lower, double scale, ETempType type) noexcept {
  return radiometric::TemperatureFromBandPlanck(radiance, upper, lower, scale, type);
}

double ToRadiancePlanck(double temperature, double upper, double lower, double scale, ETempType type) noexcept {
  const double kelvin = temperature::ToKelvin(temperature, type);
  const radiometric::BandPlanck band(upper, lower, scale);
  // For 300 kelvin and a centre of 11 the exponent is 14388.3 / 300 / 11, about 4.36, so e is
  // about 78.3. At 0 kelvin with a positive centre the division gives infinity, e is infinite too,
  // and the quotient below falls to 0 for a finite numerator.
  const double e = std::exp(14388.3 / kelvin / band.centre);
  // The scale is not applied here because it already went into the band constants.
  return band.numerator / (band.centre5 * (e - 1.0));
}

// PlanckValue accepts every value, so false means only that an element type is neither float nor
// double.
bool ToTemperaturePlanck(STypedData dst, STypedData src, uint32_t count, double upper, double lower, double scale,
                         ETempType type) noexcept {
  return temperature::Band(dst, src, temperature::Dense{count}, upper, lower, scale, type);
}

// The list picks the source positions; results are stored one after another in list order.
bool ToTemperaturePlanck(STypedData dst, STypedData src, const uint32_t* list, uint32_t count, double upper,
                         double lower, double scale, ETempType type) noexcept {
  return temperature::Band(dst, src, temperature::Listed{list, count}, upper, lower, scale, type);
}

// The last row and column belong to the area, and its pixels are written without gaps, row by row.
bool ToTemperaturePlanck(STypedData dst, STypedData src, uint16_t width, uint16_t, SArea area, double upper,
                         double lower, double scale, ETempType type) noexcept {
  return temperature::Band(dst, src, temperature::AreaWalk{width, area}, upper, lower, scale, type);
}

// Pixels with a zero mask entry are neither read nor given a place in the output.
bool ToTemperaturePlanck(STypedData dst, STypedData src, uint16_t width, uint16_t, SArea area, const uint8_t* mask,
                         uint32_t rowLength, double upper, double lower, double scale, ETempType type) noexcept {
  return temperature::Band(dst, src, temperature::MaskedAreaWalk{width, area, mask, rowLength}, upper, lower, scale,
                           type);
}

// The vector is only pointed to, so it must stay unchanged until the call returns.
bool ToTemperaturePlanck(STypedData dst, STypedData src, uint16_t width, uint16_t, const std::vector<SScanLine>& lines,
                         double upper, double lower, double scale, ETempType type) noexcept {
  return temperature::Band(dst, src, temperature::ScanLineWalk{width, &lines}, upper, lower, scale, type);
}

}  // namespace tqa::reduce
