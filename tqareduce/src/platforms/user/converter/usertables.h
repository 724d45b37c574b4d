#pragma once
// What the user converter's table building and its conversions both read of the tables.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "tqareduce/userconverter.h"

namespace tqa::reduce::usertables {

inline constexpr uint16_t kLastCount = CUserConverter::kTableSize - 1;

inline int32_t LengthOf(const std::vector<double>& v) {
  return static_cast<int32_t>(std::min<size_t>(v.size(), std::numeric_limits<int32_t>::max()));
}

}  // namespace tqa::reduce::usertables
