#pragma once
// Checks every frame filter makes before it touches a frame or a caller's view. Frame
// sizes are taken in 64 bits (two 16-bit sides, times bytes per pixel, pass 2^31), view
// sizes are overflow-checked, reads of frame bytes are bounded, and a header region is
// read through a zero-padded local copy so that a short frame cannot be read past.

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "tqa/guid.h"
#include "tqa/numcast.h"
#include "tqa/span.h"
#include "tqa/typeddata.h"
#include "tqa/typedimage.h"

namespace tqa::reduce::filters {

using Bytes = Span<const uint8_t>;

// The empty view: no element type, no data, every size 0. It asks for metadata only.
inline TypedImageView EmptyView() noexcept { return TypedImageView{}; }

// A view is in use when its width, height and plane count are all non-zero.
inline bool InUse(const TypedImageView& view) noexcept { return !view.empty(); }

inline uint64_t FramePixels(uint16_t width, uint16_t height) noexcept { return uint64_t{width} * height; }

// width x height x bytesPerPixel; cannot overflow for 16-bit sides and small widths, but
// the product is checked for the wider element sizes callers pass.
inline bool FrameBytes(uint16_t width, uint16_t height, uint64_t bytesPerPixel, uint64_t& bytes) noexcept {
  return !__builtin_mul_overflow(FramePixels(width, height), bytesPerPixel, &bytes);
}

// The bytes a view describes: row bytes x planes x height; false when that overflows or
// the view has no data.
inline bool ViewBytes(const TypedImageView& view, uint64_t& bytes) noexcept {
  uint64_t plane = 0;
  if (view.data == nullptr) return false;
  return !__builtin_mul_overflow(view.rowStride, view.planes, &plane) &&
         !__builtin_mul_overflow(plane, view.height, &bytes);
}

// Whether the view is of the element type and holds at least bytes bytes.
inline bool ViewHolds(const TypedImageView& view, EDataType type, uint64_t bytes) noexcept {
  uint64_t size = 0;
  return view.type == type && ViewBytes(view, size) && size >= bytes;
}

// Whether the view's elements are of one of the types.
template <class... Types>
inline bool ViewIsOneOf(const TypedImageView& view, Types... types) noexcept {
  return ((view.type == types) || ...);
}

// A view of the element type that holds bytes bytes, or the empty view of that type or of
// none (metadata only).
inline bool ViewTakes(const TypedImageView& view, EDataType type, uint64_t bytes) noexcept {
  if (!ViewIsOneOf(view, type, EDataType::None)) return false;
  return !InUse(view) || ViewHolds(view, type, bytes);
}

// Helpers that take an int count of pixels or bytes get only what an int holds.
inline bool FitsInt(uint64_t count) noexcept { return count <= static_cast<uint64_t>(INT_MAX); }

// The frame holds at least bytes bytes.
inline bool Holds(Bytes frame, uint64_t bytes) noexcept { return frame.data() != nullptr && frame.size() >= bytes; }

// Copies count bytes of the frame into a view of the element type that holds them; false,
// the view untouched, when the frame is shorter or the view is of another type or smaller.
inline bool CopyIntoView(const TypedImageView& view, EDataType type, Bytes frame, uint64_t count) noexcept {
  if (!Holds(frame, count) || !ViewHolds(view, type, count)) return false;
  if (count > 0) std::memcpy(view.data, frame.data(), count);
  return true;
}

template <class T>
inline T ByteSwapped(T value) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::array<uint8_t, sizeof(T)> b;
  std::memcpy(b.data(), &value, sizeof(T));
  std::reverse(b.begin(), b.end());
  std::memcpy(&value, b.data(), sizeof(T));
  return value;
}

// Reads a T at offset in little-endian (or big-endian) byte order; false, value untouched,
// when it would pass the end of the bytes.
template <class T>
inline bool ReadAt(Bytes bytes, uint64_t offset, T& value, bool bigEndian = false) noexcept {
  if (bytes.data() == nullptr || offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  T v = num::load<T>(bytes.data() + offset);
  value = bigEndian ? ByteSwapped(v) : v;
  return true;
}

// The N bytes of a header region from offset on, zero where the frame ends before them,
// so that fixed fields can be read out of it without further checks.
template <size_t N>
inline std::array<uint8_t, N> PaddedCopy(Bytes frame, uint64_t offset = 0) noexcept {
  std::array<uint8_t, N> copy{};
  if (frame.data() != nullptr && offset < frame.size()) {
    const uint64_t n = std::min<uint64_t>(N, frame.size() - offset);
    std::memcpy(copy.data(), frame.data() + offset, n);
  }
  return copy;
}

}  // namespace tqa::reduce::filters
