#pragma once
// The 16-byte identifier in Windows GUID layout that keys pixel types, record objects
// and converters. Its text form is CGUID's.

#include <cstdint>
#include <cstring>

namespace tqa {

struct SGuid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  bool isNull() const noexcept {
    static constexpr SGuid null{};
    return *this == null;
  }
  friend bool operator==(const SGuid& a, const SGuid& b) noexcept {
    return std::memcmp(&a, &b, sizeof(SGuid)) == 0;
  }
  friend bool operator!=(const SGuid& a, const SGuid& b) noexcept { return !(a == b); }
};
static_assert(sizeof(SGuid) == 16);

}  // namespace tqa
