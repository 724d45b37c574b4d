// Names of the temperature scales.
#include "tqa/temptype.h"

#include <cstddef>

namespace tqa {
namespace {

// Turns temperature scale names into ETempType values and back. Both directions use the array
// index as the enum's numeric value, so the order of these names must agree with the enum.
constexpr const char* kNames[] = {"Celsius", "Fahrenheit", "Kelvin", "Rankine"};

char LowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(const char* text, const char* name) noexcept {
  size_t i = 0;
  for (; name[i] != '\0'; ++i) {
    // A text shorter than the name stops here, because its terminator differs from the name's
    // character.
    if (LowerAscii(text[i]) != LowerAscii(name[i])) return false;
  }
  return text[i] == '\0';
}

}  // namespace

ETempType ParseTempType(const char* text) noexcept {
  if (text == nullptr) return ETempType::Error;
  for (int32_t i = 0; i < 4; ++i) {
    if (EqualsIgnoringAsciiCase(text, kNames[i])) return static_cast<ETempType>(i);
  }
  return ETempType::Error;
}

const char* TempTypeToString(ETempType type) noexcept {
  const auto i = static_cast<int32_t>(type);
  return i >= 0 && i < 4 ? kNames[i] : "Error";
}

}  // namespace tqa
