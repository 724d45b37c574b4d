#pragma once
// The measurement model of the Tolvane platform's extended factory calibration: counts
// to temperature, temperature to counts, and the integration time at which a counts
// value means a temperature, optionally through the object parameters (emissivity,
// reflected temperature, atmospheric transmission, atmosphere temperature).
//
// The inverse temperature is A + B ln f(s), with the signal s = (counts + C) / (intTime
// + D) / F and f(s) = s + E (model 2) or StreamP2 s^2 + s + E (model 3). Where single
// precision enters is part of the result: the object-parameter corrections, x + C of the
// single form and 1/T are float operations, the rest double.
//
// A plain value, unconfigured until SetUlvane; object parameters are set after every
// SetUlvane (their signals depend on the calibration). Conversions fail with false and
// 0 results; out-of-range values are flagged in a status byte: 2 below the valid range,
// 4 above it, and 32 (with 2) where the range form has no temperature to give. Every
// value taken through object parameters outside what the correction allows
// (objectParametersAllowed) carries 32, in the single and range forms alike.

#include <cstdint>
#include <memory>

#include "tqa/temptype.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class CTolvaneFactoryCalReduceObject;
class CObjectParametersReduceObject;

class TQAREDUCE_API CUlvaneConv {
 public:
  static constexpr uint8_t kBelowRange = 2;
  static constexpr uint8_t kAboveRange = 4;
  static constexpr uint8_t kInvalid = 32;

  // IntTime in microseconds; the validity limits are the temperatures of Underflow and
  // Overflow within [TMin, TMax] (TMin or TMax where a limit's conversion fails).
  void SetUlvane(uint32_t model, float A, float B, float C, float D, float E, float F, uint16_t Underflow,
                 uint16_t Overflow, float TMin, float TMax, float StreamP2, float IntTime, float CameraTemp);
  // The record's fields, Underflow and Overflow cut to 16 bits; nothing for an empty one.
  void SetUlvane(const std::shared_ptr<CTolvaneFactoryCalReduceObject>& calibration);

  // Temperatures in Kelvin; an emissivity or transmission of exactly 0 is taken as 1.
  void SetObjectParameters(float emissivity, float reflectedTemp, float transmission, float atmosphereTemp);
  // The record's emissivity, reflected temperature, estimated atmospheric transmission
  // and atmosphere temperature; nothing for an empty one.
  void SetObjectParameters(const std::shared_ptr<CObjectParametersReduceObject>& parameters);

  [[nodiscard]] bool DLToTemp(float counts, float& temperature, uint8_t& status, ETempType scale,
                              bool applyObjectParameters) const;
  // Every counts value first..last (last - first + 1 entries) always through the object
  // parameters; status may be null. An entry carries its counts-range bit (below
  // Underflow, above Overflow) besides its temperature's, so it may read 6; an entry
  // whose f(s) is not positive (or NaN), which has no temperature, reads 0 with
  // kBelowRange and kInvalid besides its counts-range bit. False, nothing
  // written, when the calibration fails its checks, last is below first or temperatures
  // is null.
  [[nodiscard]] bool DLToTemp(uint16_t first, uint16_t last, float* temperatures, uint8_t* status,
                              ETempType scale) const;
  // status is always 0.
  [[nodiscard]] bool TempToDL(float temperature, float& counts, uint8_t& status, ETempType scale,
                              bool applyObjectParameters) const;
  // Microseconds.
  [[nodiscard]] bool TempDLToIT(float temperature, ETempType scale, float counts, float& intTime) const;

  // The model is 2 or 3, B is not 0 and F lies in [0, 1]: the checks every conversion
  // makes of the calibration itself (the integration time, which frames refresh, aside).
  bool CalibrationUsable() const noexcept;
  // Whether the object parameters (an emissivity or transmission of 0 stands for 1) lie
  // where the correction allows: emissivity and transmission positive and finite, the
  // reflected and atmosphere temperatures finite.
  bool objectParametersAllowed() const noexcept;

  float minTemperature() const noexcept { return TMin; }
  float maxTemperature() const noexcept { return TMax; }

  uint32_t model = 0;
  float A = 0.0f;
  float B = 0.0f;
  float C = 0.0f;
  float D = 0.0f;
  float E = 0.0f;
  float F = 0.0f;
  float StreamP2 = 0.0f;
  uint32_t Overflow = 0;
  uint32_t Underflow = 0;
  float TMin = 0.0f;
  float TMax = 0.0f;
  // Seconds.
  float intTime = 0.0f;
  float CameraTemp = 0.0f;
  float emissivity = 1.0f;
  float reflectedTemp = 20.0f;
  float transmission = 1.0f;
  float atmosphereTemp = 20.0f;
  float atmosphereSignal = 0.0f;
  float reflectedSignal = 0.0f;
  float maxValidTemp = 0.0f;
  float minValidTemp = 0.0f;

  // The counts value the object would give seen directly, in single precision with one
  // rounding per operation in this order.
  float Corrected(float counts) const noexcept {
    const float tau = transmission;
    const float eps = emissivity;
    return (counts / tau - (1.0f - tau) * atmosphereSignal / tau - (1.0f - eps) * reflectedSignal) / eps;
  }

 private:
  double Signal(double s) const noexcept;
  bool InverseSignal(float temperature, ETempType scale, double& y) const noexcept;
};

}  // namespace tqa::reduce
