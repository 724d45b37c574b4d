#pragma once
// What the converter base and the conversion context both ask of a request: whether its
// unit is a temperature (the only units with a scale), and a status array cleared.

#include <cstdint>
#include <cstring>

#include "tqa/unit.h"

namespace tqa::reduce::convert {

inline bool IsTemperatureUnit(EUnit unit) noexcept {
  return unit == EUnit::TemperatureUser || unit == EUnit::TemperatureFactory;
}

inline void ZeroStatus(uint8_t* status, uint32_t count) noexcept {
  if (status != nullptr && count != 0) std::memset(status, 0, count);
}

}  // namespace tqa::reduce::convert
