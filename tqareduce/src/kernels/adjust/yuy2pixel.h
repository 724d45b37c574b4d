#pragma once
// One YUY2 pixel to RGB, shared by the run conversion and the lone last pixel of a row.

#include <cstdint>

namespace tqa::reduce::yuy2 {

constexpr uint8_t Clamp255(int v) noexcept { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Writes the three bytes R, G, B of the pixel (y, u, v) at out.
inline void ToRGB(uint8_t* out, int y, int u, int v) noexcept {
  const int c = 298 * (y - 16) + 128;
  const int d = u - 128;
  const int e = v - 128;
  out[0] = Clamp255((c + 409 * e) >> 8);
  out[1] = Clamp255((c - 100 * d - 208 * e) >> 8);
  out[2] = Clamp255((c + 516 * d) >> 8);
}

}  // namespace tqa::reduce::yuy2
