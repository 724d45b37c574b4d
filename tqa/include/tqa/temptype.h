#pragma once
// The four temperature scales and their names.

#include <cstdint>

#include "tqa/export.h"

namespace tqa {

// Settings and hosts may hold any 32-bit value; Error stands for a scale not set or
// not recognised.
enum class ETempType : int32_t {
  Celsius = 0,
  Fahrenheit = 1,
  Kelvin = 2,
  Rankine = 3,
  Error = 4,
};

// The whole text against "Celsius", "Fahrenheit", "Kelvin" and "Rankine", ignoring ASCII
// case; nothing trimmed, no prefix. Anything else, the empty text and null give Error.
TQA_API ETempType ParseTempType(const char* text) noexcept;

// The scale's name, "Error" for every value outside 0 to 3. The text is static.
TQA_API const char* TempTypeToString(ETempType type) noexcept;

}  // namespace tqa
