#pragma once
// The numeric element types the pixel kernels are instantiated for.

#include <cstddef>
#include <cstdint>

#include "tqa/typeddata.h"

namespace tqa::pixels {

template <class... T>
struct TypeList {
  static constexpr std::size_t size = sizeof...(T);
};

// In EDataType order, UInt64 left out: the element types ConvertArray takes.
using ConvertTypes = TypeList<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, float, double>;

// In EDataType order, Int8 to Flt64.
using NumericTypes =
    TypeList<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t, float, double>;

// Position of type in ConvertTypes, or -1.
constexpr int ConvertIndex(EDataType type) noexcept {
  const auto v = static_cast<int32_t>(type);
  if (v >= 0 && v <= 6) return v;
  if (v == 8 || v == 9) return v - 1;
  return -1;
}

// Position of type in NumericTypes, or -1.
constexpr int NumericIndex(EDataType type) noexcept {
  const auto v = static_cast<int32_t>(type);
  return v >= 0 && v <= 9 ? v : -1;
}

}  // namespace tqa::pixels
