#pragma once
// The measurement math of one preset of a Fennik camera: detector counts to radiance by
// the factory calibration's polynomial, corrected for the atmosphere's and the external
// optics' transmission (the factor k), clipped to the calibrated range with a status byte
// per value; radiance to object temperature by removing the reflected, atmosphere and
// external-optics backgrounds, dividing by the emissivity and inverting Planck's law
// (R, B, F); and back from temperature and radiance to counts.
//
// Status bytes: 0 inside the inner limits, 1 beyond an inner limit but kept, 2 raised to
// the outer low radiance, 4 lowered to the outer high radiance. A temperature whose signal
// (radiance / e - background) is not above 0 has none to give: it reads 0 K with 2 and 32
// (below the range, invalid) added to its radiance's status. Every value carries 32 while
// the object parameters lie outside what its formula allows (radianceAllowed,
// temperatureAllowed), in the single and bulk forms alike. The limits are the
// calibrated temperature range widened by 2 (inner) and 5 (outer) degrees or by a
// fiftieth and a twentieth of the temperature where those are larger.
//
// Polynomial orders 0 to 6 and the background forms -1 and -2 convert; any other order
// (below -2 or above 6, which the record's seven coefficients cannot hold) gives radiance
// 0 from the scalar form, writes nothing from the bulk forms and gives counts 0.
//
// A plain value without virtual operations; copies and moves copy every member. The
// calibration copy never holds the record's lookup table.

#include <cstdint>

#include "tqa/temptype.h"
#include "tqareduce/export.h"
#include "tqareduce/fennikcal.h"
#include "tqareduce/objectparameters.h"

namespace tqa::reduce {

class TQAREDUCE_API CFnkConv {
 public:
  static constexpr uint8_t kBelowRange = 2;
  static constexpr uint8_t kInvalid = 32;

  // A default calibration (order 0, every number 0) and default object parameters; the
  // derived values are 0 until Init.
  CFnkConv();
  CFnkConv(const CFnkConv&);
  CFnkConv(CFnkConv&&) noexcept;
  CFnkConv& operator=(const CFnkConv&);
  CFnkConv& operator=(CFnkConv&&) noexcept;
  ~CFnkConv();

  // The calibration (without its table) and the object parameters, the limits, and the
  // reverse polynomial when the polynomial's order or one of its coefficients changed
  // (a NaN counts as a change), for orders 2 to 6 only.
  void Init(const CFennikFactoryCalReduceObject& calibration, const CObjectParametersReduceObject& parameters);
  // The object parameters alone: the transmission, the backgrounds and the factor k.
  void ReInit(const CObjectParametersReduceObject& parameters);

  // Radiance of the counts, clipped; the status is written where status is not null.
  float SignalToRadiance(uint16_t counts, uint8_t* status) const;
  // The counts whose radiance is closest: closed inverses for orders 0, 1, -1 and -2,
  // a search over 0 to 16,383 from the reverse polynomial's estimate for orders 2 to 6.
  uint16_t RadianceToSignal(float radiance, uint8_t* status) const;
  float SignalToTemperature(uint16_t counts, uint8_t* status, ETempType unit) const;
  // Kelvin for any unit outside 0 to 3; the status is not written.
  float RadianceToTemperature(float radiance, uint8_t* status, ETempType unit) const;
  // A temperature in the unit (Kelvin outside 0 to 3) to radiance; the status is not written.
  float TemperatureToRadiance(float temperature, uint8_t* status, ETempType unit) const;
  uint16_t TemperatureToSignal(float temperature, uint8_t* status, ETempType unit) const;

  // Bulk forms: counts from to to (nothing when from > to), or n counts of an array,
  // into out and (when not null) status, over tqa::parallel_for when there is more than
  // one. Temperatures are Celsius for any unit but Fahrenheit, Kelvin and Rankine.
  void SignalToRadiance(uint16_t from, uint16_t to, float* out, uint8_t* status) const;
  void SignalToTemperature(uint16_t from, uint16_t to, float* out, uint8_t* status, ETempType unit) const;
  void SignalToRadiance(const uint16_t* counts, float* out, uint8_t* status, uint32_t n) const;
  void SignalToTemperature(const uint16_t* counts, float* out, uint8_t* status, uint32_t n, ETempType unit) const;

  double getUsedAtmTao() const noexcept { return usedTransmission_; }
  // Whether the object parameters in use (an emissivity of 0 stands for 1) lie where the
  // formula allows: for a radiance the transmissions it is divided by positive and finite;
  // for a temperature the emissivity too, and the three background temperatures finite.
  bool radianceAllowed() const noexcept;
  bool temperatureAllowed() const noexcept;
  uint16_t minCounts() const noexcept { return calibration_.minCounts; }
  uint16_t maxCounts() const noexcept { return calibration_.maxCounts; }
  float minRadiance() const noexcept { return calibration_.minRad; }
  float maxRadiance() const noexcept { return calibration_.maxRad; }
  float minTemperature() const noexcept { return calibration_.minTemp; }  // Celsius
  float maxTemperature() const noexcept { return calibration_.maxTemp; }
  // The copy Init and ReInit made, an emissivity of 0 stored as 1.
  const CObjectParametersReduceObject& objectParameters() const noexcept { return parameters_; }

  // The derived values, for the bulk bodies and for checks.
  double backgroundRadiance() const noexcept { return background_; }
  double transmissionFactor() const noexcept { return factor_; }
  const double* reverseCoefficients() const noexcept { return reverse_; }

 private:
  struct SBulk;

  // The forward clip of a radiance: the value kept or replaced, the status returned.
  uint8_t Clip(float& radiance) const noexcept;
  // The radiance of the counts before the clip (0 for an order that does not convert).
  float RawRadiance(uint32_t counts) const noexcept;
  // The signal Planck's law is inverted for, radiance / e - background, and the Kelvin
  // temperature of a clipped radiance, unrounded (0 where the signal is not above 0).
  double SignalOf(float radiance) const noexcept;
  double KelvinOf(float radiance) const noexcept;
  // The counts of a clipped radiance.
  uint16_t Inverse(float radiance) const;

  CFennikFactoryCalReduceObject calibration_;
  CObjectParametersReduceObject parameters_;
  double background_ = 0.0;
  double usedTransmission_ = 0.0;
  double factor_ = 0.0;
  double innerHigh_ = 0.0;
  double innerHighRadiance_ = 0.0;
  double outerHigh_ = 0.0;
  double outerHighRadiance_ = 0.0;
  double innerLow_ = 0.0;
  double outerLow_ = 0.0;
  double innerLowRadiance_ = 0.0;
  double outerLowRadiance_ = 0.0;
  double reverse_[7] = {};
};

}  // namespace tqa::reduce
