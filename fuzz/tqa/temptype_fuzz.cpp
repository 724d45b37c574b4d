// Arbitrary text as a scale name: a known scale names itself back, anything else is Error.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tqa/temptype.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Hosts pass NUL-terminated text; an embedded NUL ends it.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tqa::ETempType type = tqa::ParseTempType(text.c_str());
  const auto v = static_cast<int32_t>(type);
  if (v < 0 || v > 4) std::abort();
  const char* name = tqa::TempTypeToString(type);
  if (name == nullptr) std::abort();
  if (tqa::ParseTempType(name) != type) std::abort();
  // A recognised scale is its name but for ASCII case.
  if (type != tqa::ETempType::Error) {
    const size_t n = std::strlen(text.c_str());
    if (n != std::strlen(name)) std::abort();
    for (size_t i = 0; i < n; ++i) {
      if ((text[i] | 0x20) != (name[i] | 0x20)) std::abort();
    }
  }
  return 0;
}
