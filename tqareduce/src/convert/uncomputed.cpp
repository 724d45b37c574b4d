#include "uncomputed.h"

#include <cmath>

namespace tqa::reduce::convert {

namespace {

template <class T>
void MarkNotFinite(const T* values, uint32_t count, uint8_t* status) noexcept {
  for (uint32_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) status[i] |= kInvalidBit;
}

}  // namespace

void MarkUncomputed(STypedData values, uint32_t count, uint8_t* status, bool outside) noexcept {
  if (status == nullptr) return;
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
