#pragma once
// Static numeric operations of the foundation library: temperature scales, angles,
// rounding and whole-array temperature conversion. Results are defined bit for bit:
// IEEE-754 double, one rounding per operation in the order written.

#include <cstdint>

#include "tqa/export.h"
#include "tqa/temptype.h"
#include "tqa/typeddata.h"

namespace tqa {

class TQA_API CMath {
 public:
  CMath() = default;
  // The class holds nothing; assignment changes nothing.
  CMath& operator=(const CMath& other) noexcept;
  CMath& operator=(CMath&& other) noexcept;

  static double CelsiusToFahrenheit(double x) noexcept;  // x * 1.8 + 32
  static double CelsiusToKelvin(double x) noexcept;      // x + 273.15
  static double FahrenheitToCelsius(double x) noexcept;  // (x - 32) * 0.5555555555555556
  static double FahrenheitToKelvin(double x) noexcept;   // (x - 32) * 0.5555555555555556 + 273.15
  static double KelvinToCelsius(double x) noexcept;      // x - 273.15
  static double KelvinToFahrenheit(double x) noexcept;   // x * 1.8 - 459.67
  static double DegreesToRadians(double x) noexcept;     // x / 57.2958
  static double RadiansToDegrees(double x) noexcept;     // x * 57.2958

  // Halves away from zero through a 64-bit integer; |x| >= 1e18 (infinities included)
  // unchanged; NaN gives -9223372036854775808.
  static double Round(double x) noexcept;

  // Converts count temperatures of src's element type from one scale to another into
  // dst's element type. Handles Int8 to Int64, Flt32 and Flt64 on either side; any
  // other element type, or differing scales of which one lies outside 0 to 3, writes
  // nothing. Equal scales make a plain element conversion, nothing at all when both
  // descriptors point at the same memory. A formula result passes through the source
  // element type before it reaches the destination type.
  static void ConvertTemperature(STypedData dst, STypedData src, uint32_t count, ETempType from,
                                 ETempType to) noexcept;
};

}  // namespace tqa
