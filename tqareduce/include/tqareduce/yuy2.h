#pragma once
// Packed YUV 4:2:2 (a pixel pair in four bytes, both pixels sharing U and V) to 24-bit
// RGB (three bytes R, G, B a pixel), with the integer form of the BT.601 studio-range
// conversion: C = Y - 16, D = U - 128, E = V - 128,
//   R = (298 C + 409 E + 128) >> 8, G = (298 C - 100 D - 208 E + 128) >> 8,
//   B = (298 C + 516 D + 128) >> 8, each clamped to 0 ... 255.
// YUY2 orders a pair Y0 U Y1 V, UYVY orders it U Y0 V Y1.

#include <cstdint>

#include "tqareduce/export.h"

namespace tqa::reduce {

// Converts n = count / 2 pixel pairs; an odd last pixel is neither read nor written, and
// a count below 2 does nothing. With mirror the converted span is reversed end to end:
// source pixel j lands at 2n - 1 - j. The caller provides 2 source and 3 destination
// bytes a pixel, not overlapping.
TQAREDUCE_API void ConvertYUY2ToRGB(uint8_t* destination, const uint8_t* source, int count, bool mirror) noexcept;
TQAREDUCE_API void ConvertUYVYToRGB(uint8_t* destination, const uint8_t* source, int count, bool mirror) noexcept;

}  // namespace tqa::reduce
