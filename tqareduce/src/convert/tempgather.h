#pragma once
// The temperature gather table: 100 kernels at 10 * source + destination over the ten
// numeric element types. Kernel (S, D) reads source element indices[i], changes its
// scale in S (ConvertTemperatureInPlace: an integer truncated to S, a float rounded to
// float) and stores it cast to D by the element rules at position i. Equal scales, or a
// scale outside 0 to 3, make it a plain gather and cast. Callers check both type codes
// (convert::IsElementType) before they index it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "tqa/temptype.h"

namespace tqa::reduce::convert {

using TemperatureGatherFn = void (*)(const void* src, void* dst, const uint32_t* indices, uint32_t count,
                                     ETempType from, ETempType to) noexcept;

extern const std::array<TemperatureGatherFn, 100> kGatherConvertTemperature;

}  // namespace tqa::reduce::convert
