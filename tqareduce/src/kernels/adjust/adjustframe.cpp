#include "tqareduce/adjustframe.h"

#include <cstddef>
#include <cstring>

#include "tqa/numcast.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/yuy2.h"
#include "yuy2pixel.h"

namespace tqa::reduce {

namespace {

using Byte = unsigned char;
using std::ptrdiff_t;

enum class Family : int32_t { None, Grey, RGB, YUY2 };

// The grey base is tested first, always; the others only when it fails, in this order.
Family FamilyOf(SGuid type) {
  if (IsPixelBaseType(type, kPixelTypeGrayscaleUInt16)) return Family::Grey;
  if (IsPixelBaseType(type, kPixelTypeRGB24)) return Family::RGB;
  if (IsPixelBaseType(type, kPixelTypeYUY2)) return Family::YUY2;
  return Family::None;
}

// The rows of a grey source: margins and width in 64 bits, so no sum of 32-bit fields wraps.
ptrdiff_t GreyStride(int width, SRect offset) {
  return static_cast<ptrdiff_t>(offset.left) + width + offset.right;
}

bool GreyApplies(SRect offset) { return offset.left >= 0 && offset.top >= 0 && offset.right >= 0; }

// The shift of the rule: within 16 bits, the magnitude modulo 32, so 16 to 31 give 0.
// Below 16 the shifted sample's low 16 bits are those of a 16-bit shift, and direction
// and mirroring are template arguments: the plain row is a loop the compiler vectorises
// in 16-bit lanes with one shift count.
template <bool Left, bool Mirror>
void GreyRow(Byte* out, const Byte* in, ptrdiff_t width, unsigned bits, uint16_t mask) {
  if (bits >= 16) {
    std::memset(out, 0, static_cast<std::size_t>(2 * width));
    return;
  }
  // A left shift as a 16-bit product (the compiler keeps it in 16-bit lanes).
  const auto factor = static_cast<uint16_t>(1u << bits);
  for (ptrdiff_t c = 0; c < width; ++c) {
    const uint16_t x = num::load<uint16_t>(in + 2 * (Mirror ? width - 1 - c : c));
    const auto shifted = static_cast<uint16_t>(Left ? static_cast<uint16_t>(x * factor) : x >> bits);
    num::store<uint16_t>(out + 2 * c, static_cast<uint16_t>(shifted & mask));
  }
}

template <bool Left>
void GreyRows(Byte* dst, const Byte* src, ptrdiff_t width, ptrdiff_t height, SRect offset, unsigned bits,
              uint16_t mask, bool mirror, bool flip) {
  const ptrdiff_t stride = GreyStride(static_cast<int>(width), offset);
  for (ptrdiff_t r = 0; r < height; ++r) {
    const ptrdiff_t row = offset.top + (flip ? height - 1 - r : r);
    const Byte* in = src + 2 * (row * stride + offset.left);
    Byte* out = dst + 2 * r * width;
    if (mirror) GreyRow<Left, true>(out, in, width, bits, mask);
    else GreyRow<Left, false>(out, in, width, bits, mask);
  }
}

void Grey(Byte* dst, const Byte* src, int width, int height, SRect offset, int shift, int mask, bool mirror,
          bool flip) {
  const uint32_t magnitude = shift < 0 ? 0u - static_cast<uint32_t>(shift) : static_cast<uint32_t>(shift);
  const unsigned bits = magnitude & 31u;
  const auto m = static_cast<uint16_t>(mask);
  if (shift >= 0) GreyRows<true>(dst, src, width, height, offset, bits, m, mirror, flip);
  else GreyRows<false>(dst, src, width, height, offset, bits, m, mirror, flip);
}

// Image row i of a field-sequential frame of h rows lies at this source row: the first
// field holds the ceil(h / 2) even rows, the second the odd ones.
ptrdiff_t FieldRow(ptrdiff_t i, ptrdiff_t h) { return i % 2 == 0 ? i / 2 : (h + 1) / 2 + i / 2; }

// RGB: into row order, then mirrored and flipped; every output row from one source row.
void RGB(Byte* dst, const Byte* src, ptrdiff_t width, ptrdiff_t height, bool interlaced, bool mirror, bool flip) {
  const ptrdiff_t rowBytes = 3 * width;
  if (!interlaced && !mirror && !flip) {
    std::memcpy(dst, src, static_cast<std::size_t>(rowBytes * height));
    return;
  }
  for (ptrdiff_t r = 0; r < height; ++r) {
    const ptrdiff_t image = flip ? height - 1 - r : r;
    const Byte* in = src + rowBytes * (interlaced ? FieldRow(image, height) : image);
    Byte* out = dst + rowBytes * r;
    if (!mirror) {
      std::memcpy(out, in, static_cast<std::size_t>(rowBytes));
    } else {
      for (ptrdiff_t c = 0; c < width; ++c) std::memcpy(out + 3 * c, in + 3 * (width - 1 - c), 3);
    }
  }
}

// The output row of YUY2 source row k.
ptrdiff_t YUY2OutputRow(ptrdiff_t k, ptrdiff_t h, bool interlaced, bool flip) {
  if (!interlaced) return flip ? h - 1 - k : k;
  if (!flip) return k < (h + 1) / 2 ? 2 * k : 2 * (k - (h + 1) / 2) + 1;
  return k < h / 2 ? h - 2 - 2 * k : h - 1 - 2 * (k - h / 2);
}

void YUY2(Byte* dst, const Byte* src, ptrdiff_t width, ptrdiff_t height, bool interlaced, bool mirror, bool flip) {
  for (ptrdiff_t k = 0; k < height; ++k) {
    const Byte* in = src + 2 * width * k;
    Byte* out = dst + 3 * width * YUY2OutputRow(k, height, interlaced, flip);
    // A mirrored odd row puts its lone last pixel first, so the pairs go one pixel on.
    const bool lone = width % 2 != 0;
    ConvertYUY2ToRGB(out + (mirror && lone ? 3 : 0), in, static_cast<int>(width), mirror);
    if (lone) {
      // The lone last pixel: its Y, no chroma.
      yuy2::ToRGB(out + 3 * (mirror ? 0 : width - 1), in[2 * (width - 1)], 128, 128);
    }
  }
}

// What the family reads and writes; both 0 where nothing is written, also for sizes that
// a 64-bit count cannot hold (no such frame is in memory).
SFrameDataSizes Sizes(Family family, int width, int height, SRect offset) {
  SFrameDataSizes sizes;
  if (width <= 0 || height <= 0) return sizes;
  const int64_t pixels = int64_t{width} * height;
  switch (family) {
    case Family::Grey: {
      int64_t source = 0;
      if (!GreyApplies(offset) ||
          __builtin_mul_overflow(2 * (int64_t{offset.top} + height), int64_t{GreyStride(width, offset)}, &source)) {
        break;
      }
      sizes.source = source;
      sizes.destination = 2 * pixels;
      break;
    }
    case Family::RGB:
      sizes.source = sizes.destination = 3 * pixels;
      break;
    case Family::YUY2:
      sizes.source = 2 * pixels;
      sizes.destination = 3 * pixels;
      break;
    case Family::None:
      break;
  }
  return sizes;
}

}  // namespace

void AdjustFrameData(void* dst, const void* src, int width, int height, SGuid pixelType, SRect offset, int shift,
                     int mask, bool interlaced, bool mirror, bool flip) noexcept {
  if (width <= 0 || height <= 0 || dst == nullptr || src == nullptr) return;
  const Family family = FamilyOf(pixelType);
  if (Sizes(family, width, height, offset).source == 0) return;
  auto* d = static_cast<Byte*>(dst);
  const auto* s = static_cast<const Byte*>(src);
  switch (family) {
    case Family::Grey: return Grey(d, s, width, height, offset, shift, mask, mirror, flip);
    case Family::RGB: return RGB(d, s, width, height, interlaced, mirror, flip);
    case Family::YUY2: return YUY2(d, s, width, height, interlaced, mirror, flip);
    case Family::None: return;
  }
}

SFrameDataSizes AdjustFrameDataSizes(int width, int height, SGuid pixelType, SRect offset) noexcept {
  if (width <= 0 || height <= 0) return {};
  return Sizes(FamilyOf(pixelType), width, height, offset);
}

}  // namespace tqa::reduce
