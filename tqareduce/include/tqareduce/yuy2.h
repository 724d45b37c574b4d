#pragma once
// Packed YUY2 (a pixel pair in four bytes Y0 U Y1 V, both pixels sharing U and V) to
// 24-bit RGB (three bytes R, G, B a pixel), with the integer form of the BT.601
// studio-range conversion: C = Y - 16, D = U - 128, E = V - 128,
//   R = (298 C + 409 E + 128) >> 8, G = (298 C - 100 D - 208 E + 128) >> 8,
//   B = (298 C + 516 D + 128) >> 8, each clamped to 0 ... 255.

#include <cstdint>

#include "tqareduce/export.h"

namespace tqa::reduce {

// Converts count / 2 pixel pairs (an odd last pixel is not written). With mirror the run
// is written backwards: source pixel k lands at position count - 1 - k. Source and
// destination must not overlap.
TQAREDUCE_API void ConvertYUY2ToRGB(uint8_t* destination, const uint8_t* source, int count, bool mirror) noexcept;

}  // namespace tqa::reduce
