// Arbitrary bytes through the UTF-8 decoder and back; well-formed results round-trip.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tqa/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::wstring wide = tqa::towide(in);
  if (wide.size() > size) std::abort();
  const std::string back = tqa::toutf8(wide);
  // The repaired text is well formed, so it converts back to the same units.
  if (tqa::towide(back) != wide) std::abort();
  // The bytes read as UTF-16 units (lone surrogates included) encode without fault.
  std::wstring units;
  for (size_t i = 0; i + 1 < size; i += 2) units += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
  (void)tqa::toutf8(units);
  return 0;
}
