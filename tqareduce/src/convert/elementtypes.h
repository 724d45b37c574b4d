#pragma once
// The ten numeric element types in the order of their EDataType codes, from which the
// kernel tables of the converters are made: entry 10 * source + destination, filled by
// an index sequence over this list so that no table is written out by hand.

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "tqa/typeddata.h"

namespace tqa::reduce::convert {

using ElementTypes = std::tuple<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t, float, double>;
inline constexpr size_t kNumElementTypes = std::tuple_size_v<ElementTypes>;

template <size_t I>
using ElementType = std::tuple_element_t<I, ElementTypes>;

// The code as an unsigned number: colour types, None and anything outside the
// enumeration (negative values included) are not element types.
inline bool IsElementType(EDataType type) noexcept {
  return static_cast<uint32_t>(type) < kNumElementTypes;
}

inline bool IsElementTypePair(EDataType a, EDataType b) noexcept { return IsElementType(a) && IsElementType(b); }

}  // namespace tqa::reduce::convert
