#pragma once
// What the display scaler checks of the views a host hands it, and its 16-bit clamp.
#include <cstdint>
#include <limits>

#include "tqa/numcast.h"
#include "tqa/typeddata.h"
#include "tqa/typedimage.h"

namespace tqa::reduce::scaler {

// At or above 65535 gives 65535, at or below 0 and NaN give 0, else truncation.
template <class F>
inline uint16_t Clamp16(F v) noexcept {
  return num::saturate_to<uint16_t>(v);
}

// A view whose first plane can be read row by row at its own row bytes: pixels present,
// sizes within 32 bits (the methods' width and height), rows that hold the width, and
// 16-bit samples aligned as the methods read them.
inline bool Readable(const TypedImageView& v) noexcept {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  if (v.width > kMax || v.height > kMax) return false;
  if (v.empty()) return true;
  const int32_t bytes = DataTypeWidth(v.type);
  if (v.data == nullptr || bytes <= 0 || v.rowStride < v.width * static_cast<uint64_t>(bytes)) return false;
  return v.type != EDataType::UInt16 || reinterpret_cast<uintptr_t>(v.data) % alignof(uint16_t) == 0;
}

// A destination that holds width x height pixels of `bytes` each, rows at its own row
// bytes, and words aligned where the methods store whole words.
inline bool Holds(const TypedImageView& d, uint64_t width, uint64_t height, uint64_t bytes, size_t align) noexcept {
  if (d.data == nullptr || d.width < width || d.height < height || d.rowStride < width * bytes) return false;
  return reinterpret_cast<uintptr_t>(d.data) % align == 0;
}

// The work image as packed 16-bit pixels of that size; its block is kept while the shape
// stays. False when the block cannot be had.
inline bool ShapeWorkImage(TypedImage& image, uint32_t width, uint32_t height) {
  const uint64_t row = uint64_t{width} * 2;
  const bool same = image.type == EDataType::UInt16 && image.width == width && image.height == height &&
                    image.planes == 1 && image.rowStride == row && image.planeStride == row * height;
  if (!same) image = TypedImage(EDataType::UInt16, width, height);
  return image.data != nullptr;
}

}  // namespace tqa::reduce::scaler
