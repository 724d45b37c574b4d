// Arbitrary text through the number parsers and the "{}" scanner: no fault, results
// within their types, and decimal integers that read back from their own text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tqa/ascii.h"
#include "tqa/values.h"

namespace {

template <class T>
void Integers(std::string_view text, std::wstring_view wide, int base) {
  T v;
  const auto r = tqa::from_chars_int::from_chars(text.data(), text.data() + text.size(), v, base);
  if (r.ptr < text.data() || r.ptr > text.data() + text.size()) std::abort();
  if (r.ec == std::errc::invalid_argument && (v != 0 || r.ptr != text.data())) std::abort();
  // The wide parser reads the widened bytes alike.
  if (tqa::from_ascii<T>(wide, base) != v) std::abort();
  if (r.ec == std::errc{} && base == 10 && tqa::CInteger<T>::Parse(tqa::CInteger<T>::ToString(v).c_str()) != v)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the base; the rest is the text.
  static const int kBases[] = {0, 2, 8, 10, 16, 36, 1, 37};
  const int base = kBases[data[0] % 8];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::wstring wide;
  for (unsigned char c : text) wide += static_cast<wchar_t>(c);
  Integers<int8_t>(text, wide, base);
  Integers<uint8_t>(text, wide, base);
  Integers<int16_t>(text, wide, base);
  Integers<uint16_t>(text, wide, base);
  Integers<int32_t>(text, wide, base);
  Integers<uint32_t>(text, wide, base);
  Integers<int64_t>(text, wide, base);
  Integers<uint64_t>(text, wide, base);
  if (tqa::bool_from_ascii(text) != tqa::bool_from_ascii(wide)) std::abort();
  (void)tqa::float_from_ascii(text);
  const double d = tqa::double_from_ascii(text);
  if (d == d && tqa::CFlt64::Parse(tqa::CFlt64::ToString(d).c_str()) != d) std::abort();
  bool b = false;
  const auto r = tqa::ScanBoolValue(text.data(), text.data() + text.size(), b);
  if (r.ptr < text.data() || r.ptr > text.data() + text.size()) std::abort();
  // The text up to the first NUL is a format, the rest the input.
  const size_t cut = text.find('\0');
  if (cut != std::string_view::npos) {
    const char* f = text.data();
    const char* fEnd = f + cut;
    const char* in = fEnd + 1;
    const char* inEnd = text.data() + text.size();
    for (int i = 0; i < 8 && tqa::ScanNextCommon(in, inEnd, f, fEnd); ++i) {
      int32_t v;
      const auto s = tqa::from_chars_int::from_chars(in, inEnd, v, 10);
      if (s.ec != std::errc{}) break;
      in = s.ptr;
    }
    (void)tqa::ScanTail(in, inEnd, f, fEnd);
    if (in > inEnd || f > fEnd) std::abort();
  }
  return 0;
}
