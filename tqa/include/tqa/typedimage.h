#pragma once
// Two-dimensional typed images: a non-owning view and the owning image the loaders fill.

#include <cstdint>

#include "tqa/export.h"
#include "tqa/typeddata.h"

namespace tqa {

inline constexpr uint64_t kDefaultStride = ~uint64_t{0};

class TQA_API TypedImageView {
 public:
  EDataType type = EDataType::None;
  void* data = nullptr;
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t planes = 0;
  uint64_t rowStride = 0;
  uint64_t planeStride = 0;

  TypedImageView() = default;
  // A stride of all bits set means width x element width.
  TypedImageView(void* data, EDataType type, uint64_t width, uint64_t height,
                 uint64_t rowStride = kDefaultStride) noexcept;

  bool empty() const noexcept { return width == 0 || height == 0 || planes == 0; }
};

class TQA_API TypedImage {
 public:
  EDataType type = EDataType::None;
  void* data = nullptr;
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t planes = 0;
  uint64_t rowStride = 0;
  uint64_t planeStride = 0;

  TypedImage() = default;
  // Takes an uninitialised block of rowStride x height bytes; data is null when that fails.
  TypedImage(EDataType type, uint64_t width, uint64_t height,
             uint64_t rowStride = kDefaultStride) noexcept;
  ~TypedImage();
  TypedImage(const TypedImage& other) noexcept;
  TypedImage(TypedImage&& other) noexcept;
  TypedImage& operator=(const TypedImage& other) noexcept;
  TypedImage& operator=(TypedImage&& other) noexcept;

  // Bytes of the pixel block this image describes (0 when the product overflows).
  uint64_t blockSize() const noexcept;
  TypedImageView view() const noexcept;
  bool empty() const noexcept { return width == 0 || height == 0 || planes == 0; }

 private:
  void reset() noexcept;
};

}  // namespace tqa
