// Text forms of scalar values and GUIDs.

#include "tqa/values.h"

#include <fmt/format.h>

#include <cstring>
#include <string_view>
#include <type_traits>

#include "tqa/ascii.h"

namespace tqa {

// The view measures the text up to its terminator, so the pointer must be non-null and point at a
// terminated string. The integer, float and GUID parsers here need the same.
bool CBool::Parse(const char* text) noexcept { return bool_from_ascii(std::string_view(text)); }
std::string CBool::ToString(bool value) { return fmt::format("{}", value); }

template <class T>
T CInteger<T>::Parse(const char* text) noexcept {
  return from_ascii<T>(std::string_view(text), 10);
}
template <class T>
T CInteger<T>::ParseHex(const char* text) noexcept {
  return from_ascii<T>(std::string_view(text), 16);
}
template <class T>
std::string CInteger<T>::ToString(T value) {
  // Widened so that 8-bit values print as numbers.
  using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
  return fmt::format("{}", static_cast<Wide>(value));
}

// The member definitions live in this source file, so other files link against just the types
// instantiated here. A further integer width needs its own line.
template class CInteger<int8_t>;
template class CInteger<int16_t>;
template class CInteger<int32_t>;
template class CInteger<int64_t>;
template class CInteger<uint8_t>;
template class CInteger<uint16_t>;
template class CInteger<uint32_t>;
template class CInteger<uint64_t>;

template <class T>
T CFloat<T>::Parse(const char* text) noexcept {
  return from_ascii<T>(std::string_view(text));
}
template <class T>
std::string CFloat<T>::ToString(T value) {
  return fmt::format("{}", value);
}

template class CFloat<float>;
template class CFloat<double>;

SGuid CGUID::Create(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                    uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) noexcept {
  SGuid g;
  g.Data1 = d1;
  g.Data2 = d2;
  g.Data3 = d3;
  const uint8_t bytes[8] = {b0, b1, b2, b3, b4, b5, b6, b7};
  std::memcpy(g.Data4, bytes, 8);
  return g;
}

SGuid CGUID::FromBytes(const void* bytes) noexcept {
  const auto* b = static_cast<const uint8_t*>(bytes);
  SGuid g;
  // The first three fields are read as little-endian, whatever the host's byte order: bytes 33 22
  // 11 00 give Data1 0x00112233. Each byte is widened to unsigned before the shift, because a
  // promoted int shifted by 24 could reach the sign bit.
  g.Data1 = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  g.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  g.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

// Doubled braces are fmt's escape for literal ones. The fourth group is the first two bytes of
// Data4 and the last group the other six, in storage order.
std::string CGUID::ToString(SGuid g) {
  const uint8_t* d = g.Data4;
  return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", g.Data1, g.Data2,
                     g.Data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

// Braces and hyphens are optional and whatever follows the 32nd digit is not looked at. A
// character that is no hex digit gives the default SGuid, with no separate error signal.
SGuid CGUID::Parse(const char* text) noexcept {
  // Digit groups of 8, 4, 4, 4 and 12, each but the first after an optional hyphen.
  static constexpr int kGroups[] = {8, 4, 4, 4, 12};
  const char* p = text;
  if (*p == '{') ++p;
  uint8_t bytes[16];  // the 32 digits as big-endian bytes, in text order
  int nibble = 0;
  for (int group = 0; group < 5; ++group) {
    if (group > 0 && *p == '-') ++p;
    for (int k = 0; k < kGroups[group]; ++k, ++p, ++nibble) {
      // The terminator has no digit value, so a short text stops here.
      const unsigned v = from_chars_int::detail::digit(*p);
      if (v >= 16) return SGuid{};
      if (nibble % 2 == 0) {
        // The high digit assigns the whole byte, so the array needs no initial value: 'A' then '7'
        // gives 0xA0, then 0xA7.
        bytes[nibble / 2] = static_cast<uint8_t>(v << 4);
      } else {
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] | v);
      }
    }
  }
  SGuid g;
  // Text order is big-endian, the reverse of the layout FromBytes reads, so the shifts run the
  // other way here.
  g.Data1 = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  return g;
}

}  // namespace tqa
