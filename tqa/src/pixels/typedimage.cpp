/*
 * Owns or describes a block of pixels laid out by row stride, height and planes. The constructors
 * derive the strides from the shape, and an owning image takes its block from malloc, so its
 * memory has to go back through free. Nothing here throws: an image whose allocation failed keeps
 * its shape but has null data, which callers must check.
 */
#include "tqa/typedimage.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace tqa {

namespace {

uint64_t StrideFor(EDataType type, uint64_t width, uint64_t rowStride) noexcept {
  return rowStride == kDefaultStride ? width * static_cast<uint64_t>(DataTypeWidth(type)) : rowStride;
}

// rowStride x height x planes, or 0 when it overflows.
uint64_t BlockBytes(uint64_t rowStride, uint64_t height, uint64_t planes) noexcept {
  uint64_t rows = 0, bytes = 0;
  if (__builtin_mul_overflow(rowStride, height, &rows) || __builtin_mul_overflow(rows, planes, &bytes))
    return 0;
  return bytes;
}

}  // namespace

TypedImageView::TypedImageView(void* data_, EDataType type_, uint64_t width_, uint64_t height_,
                               uint64_t rowStride_) noexcept
    : type(type_), data(data_), width(width_), height(height_), planes(1),
      rowStride(StrideFor(type_, width_, rowStride_)), planeStride(rowStride * height_) {}

TypedImage::TypedImage(EDataType type_, uint64_t width_, uint64_t height_, uint64_t rowStride_) noexcept
    : type(type_), width(width_), height(height_), planes(1),
      rowStride(StrideFor(type_, width_, rowStride_)), planeStride(rowStride * height_) {
  // An overflowing size takes no block, as a failed malloc would.
  uint64_t rowBytes = 0, bytes = 0;
  // The stride computed above wraps silently, so the default case is checked again here: width
  // 2^62 of an 8-byte type would give stride 0 and pass the next test.
  const bool strideFits = rowStride_ != kDefaultStride ||
      !__builtin_mul_overflow(width_, static_cast<uint64_t>(DataTypeWidth(type_)), &rowBytes);
  if (strideFits && !__builtin_mul_overflow(rowStride, height, &bytes)) data = std::malloc(bytes);
}

TypedImage::~TypedImage() { std::free(data); }

TypedImage::TypedImage(const TypedImage& other) noexcept
    : type(other.type), width(other.width), height(other.height), planes(other.planes),
      rowStride(other.rowStride), planeStride(other.planeStride) {
  if (other.data) {
    const uint64_t bytes = other.blockSize();
    // At least one byte is requested, because malloc(0) may return null and an empty copy would
    // then look like a failed one.
    data = std::malloc(bytes ? bytes : 1);
    if (data && bytes) std::memcpy(data, other.data, bytes);
  }
}

TypedImage::TypedImage(TypedImage&& other) noexcept
    : type(other.type), data(other.data), width(other.width), height(other.height),
      planes(other.planes), rowStride(other.rowStride), planeStride(other.planeStride) {
  // Must come before reset(), which frees data and would otherwise destroy the block just taken
  // over.
  other.data = nullptr;
  other.reset();
}

// Copies into a temporary and moves from it; if that copy cannot be allocated, the old pixels are
// still given up and data ends as null.
TypedImage& TypedImage::operator=(const TypedImage& other) noexcept {
  if (this == &other) return *this;
  TypedImage copy(other);
  return *this = std::move(copy);
}

TypedImage& TypedImage::operator=(TypedImage&& other) noexcept {
  if (this == &other) return *this;
  std::free(data);
  type = other.type;
  data = other.data;
  width = other.width;
  height = other.height;
  planes = other.planes;
  rowStride = other.rowStride;
  planeStride = other.planeStride;
  other.data = nullptr;
  other.reset();
  return *this;
}

uint64_t TypedImage::blockSize() const noexcept { return BlockBytes(rowStride, height, planes); }

// The view borrows the block, so it must not be used after the image is destroyed, reset or
// assigned to.
TypedImageView TypedImage::view() const noexcept {
  TypedImageView v;
  v.type = type;
  v.data = data;
  v.width = width;
  v.height = height;
  v.planes = planes;
  v.rowStride = rowStride;
  v.planeStride = planeStride;
  return v;
}

void TypedImage::reset() noexcept {
  std::free(data);
  data = nullptr;
  type = EDataType::None;
  width = height = planes = rowStride = planeStride = 0;
}

}  // namespace tqa
