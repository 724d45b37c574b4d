#pragma once
// What the display scaler checks of the views a host hands it, and its 16-bit clamp.
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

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
// sizes within 32 bits (the methods' width and height), and rows that hold the width. Its
// address and row bytes may be anything.
inline bool Readable(const TypedImageView& v) noexcept {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  if (v.width > kMax || v.height > kMax) return false;
  if (v.empty()) return true;
  const int32_t bytes = DataTypeWidth(v.type);
  return v.data != nullptr && bytes > 0 && v.rowStride >= v.width * static_cast<uint64_t>(bytes);
}

// A destination that holds width x height pixels of `bytes` each, rows at its own row
// bytes, at any address.
inline bool Holds(const TypedImageView& d, uint64_t width, uint64_t height, uint64_t bytes) noexcept {
  return d.data != nullptr && d.width >= width && d.height >= height && d.rowStride >= width * bytes;
}

// The methods read and write whole elements through typed pointers.
template <class T>
bool Aligned(const void* p) noexcept {
  return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

// The packed 16-bit samples of a source as the methods read them (row y at element
// y x width): the view's own, or a copy where the view lies off their alignment.
inline const uint16_t* Samples(const TypedImageView& source, std::vector<uint16_t>& copy) {
  if (Aligned<uint16_t>(source.data)) return static_cast<const uint16_t*>(source.data);
  copy.resize(source.width * source.height);
  if (!copy.empty()) std::memcpy(copy.data(), source.data, copy.size() * sizeof(uint16_t));
  return copy.data();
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
