#pragma once
// Shared by the flips and the interlacing: row addressing with the stride convention
// of the image operations (-1 stands for width x pixelBytes).

#include <cstddef>

namespace tqa::pixels {

using Byte = unsigned char;

inline std::ptrdiff_t RowStride(int stride, int width, int pixelBytes) {
  return stride == -1 ? static_cast<std::ptrdiff_t>(width) * pixelBytes : stride;
}

inline Byte* Row(void* image, std::ptrdiff_t stride, std::ptrdiff_t y) {
  return static_cast<Byte*>(image) + y * stride;
}
inline const Byte* Row(const void* image, std::ptrdiff_t stride, std::ptrdiff_t y) {
  return static_cast<const Byte*>(image) + y * stride;
}

}  // namespace tqa::pixels
