#pragma once
// Temperature values changed from one scale to another in place, for the converters of
// the library (not exported). Each element is read as a double, goes through the
// formula of the scale pair (tqa/tempformulas.h) and is written back by the element
// casts of tqa/numcast.h: integers truncated toward zero through their intermediate,
// keeping the low bits; floats rounded to nearest. Equal scales, or a scale outside 0
// to 3 on either side, leave the data untouched: not even a float is re-rounded.

#include <cstdint>

#include "tqa/temptype.h"

namespace tqa::reduce {

// Defined for the ten numeric element types (int8 to uint64, float, double).
template <class T>
void ConvertTemperatureInPlace(T* values, uint32_t count, ETempType from, ETempType to) noexcept;

// What ConvertTemperatureInPlace gives for a one-element array holding the value.
template <class T>
T ConvertTemperatureValue(T value, ETempType from, ETempType to) noexcept;

#define TQAREDUCE_TEMPSCALE_INSTANCES(X) \
  X(int8_t) X(uint8_t) X(int16_t) X(uint16_t) X(int32_t) X(uint32_t) X(int64_t) X(uint64_t) X(float) X(double)
#define TQAREDUCE_TEMPSCALE_EXTERN(T)                                                         \
  extern template void ConvertTemperatureInPlace<T>(T*, uint32_t, ETempType, ETempType) noexcept; \
  extern template T ConvertTemperatureValue<T>(T, ETempType, ETempType) noexcept;
TQAREDUCE_TEMPSCALE_INSTANCES(TQAREDUCE_TEMPSCALE_EXTERN)
#undef TQAREDUCE_TEMPSCALE_EXTERN

}  // namespace tqa::reduce
