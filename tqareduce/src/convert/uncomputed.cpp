/*
 * Flags in the status array the values that a conversion could not give as finite numbers. Two
 * templates scan floats or doubles, the outer functions pick one by element type, and integer data
 * passes both type tests unmarked. Bits are only added, never cleared, so marks made earlier
 * survive.
 */
#include "uncomputed.h"

#include <cmath>

namespace tqa::reduce::convert {

namespace {

template <class T>
void MarkNotFinite(const T* values, uint32_t count, uint8_t* status) noexcept {
  for (uint32_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) status[i] |= kInvalidBit;
}

template <class T>
void MarkStoredNotFinite(const T* values, const uint32_t* indices, uint32_t count, uint8_t* status) noexcept {
  // Position i selects the status byte, indices[i] the stored element: with indices {4, 0}, a NaN
  // in element 4 marks status[0].
  for (uint32_t i = 0; i < count; ++i)
    if (!std::isfinite(values[indices ? indices[i] : i])) status[i] |= kInvalidBit;
}

}  // namespace

void MarkStoredUncomputed(STypedData stored, const uint32_t* indices, STypedData output, uint32_t count,
                          uint8_t* status) noexcept {
  if (status == nullptr) return;
  if (stored.data != nullptr) {
    if (stored.type == EDataType::Flt32)
      MarkStoredNotFinite(static_cast<const float*>(stored.data), indices, count, status);
    if (stored.type == EDataType::Flt64)
      MarkStoredNotFinite(static_cast<const double*>(stored.data), indices, count, status);
  }
  MarkUncomputed(output, count, status, false);
}

void MarkUncomputed(STypedData values, uint32_t count, uint8_t* status, bool outside) noexcept {
  if (status == nullptr) return;
  // Tested before the data pointer, since these marks need no values to look at.
  if (outside) {
    for (uint32_t i = 0; i < count; ++i) status[i] |= kInvalidBit;
    return;
  }
  if (values.data == nullptr) return;
  if (values.type == EDataType::Flt32) MarkNotFinite(static_cast<const float*>(values.data), count, status);
  if (values.type == EDataType::Flt64) MarkNotFinite(static_cast<const double*>(values.data), count, status);
}

void MarkUncomputed(const float* values, uint32_t count, uint8_t* status, bool outside) noexcept {
  MarkUncomputed(STypedData(const_cast<float*>(values), EDataType::Flt32), count, status, outside);
}

}  // namespace tqa::reduce::convert
