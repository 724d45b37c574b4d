#pragma once
// Detail enhancement: an edge-preserving smoothing gives a base layer, the plateau
// equalisation of the base layer gives the colour map, and each pixel's index is its
// mapped value plus half the sharpness times the difference between its mapped value
// and that of the base layer at the same place.

#include <cstdint>
#include <memory>

#include "tqa/typeddata.h"
#include "tqa/typedimage.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class TQAREDUCE_API CDdeScaler {
 public:
  CDdeScaler();
  CDdeScaler(const CDdeScaler& other);
  CDdeScaler& operator=(const CDdeScaler& other);
  // Moves hand the tables over; a moved-from method takes only assignment and destruction.
  CDdeScaler(CDdeScaler&& other) noexcept;
  CDdeScaler& operator=(CDdeScaler&& other) noexcept;
  ~CDdeScaler();

  // Rebuilds the base layer; unless locked, also the histograms, colour map and scale.
  void UpdateColorMap(const uint16_t* source, uint32_t width, uint32_t height, uint16_t lower,
                      uint16_t upper);

  // The conversions pair each source pixel with the base layer of the last update; an
  // image of another size than that update's has no base layer and gets no detail term.
  void ToIndexed(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                 uint8_t* destination) const;
  void ToIndexed(const uint16_t* source, uint64_t count, uint8_t* destination) const;
  void ToRGB(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
             uint8_t* destination, const SRGB* palette) const;
  void ToRGBA(const uint16_t* source, uint64_t count, uint32_t* destination,
              const uint32_t* palette) const;

  uint8_t* colorMap() const { return colorMap_.get(); }
  uint16_t* scale() const { return const_cast<uint16_t*>(scale_); }
  uint32_t contrastLimit() const { return contrastLimit_; }
  void setContrastLimit(uint32_t limit) { contrastLimit_ = limit; }
  uint8_t sharpness() const { return sharpness_; }
  void setSharpness(uint8_t sharpness) { sharpness_ = sharpness; }
  bool lockScale() const { return lockScale_; }
  void setLockScale(bool lock) { lockScale_ = lock; }
  // The base layer of the last update (type None before the first).
  const TypedImage& filteredImage() const { return filtered_; }

 private:
  const uint16_t* BaseFor(uint64_t width, uint64_t height) const;

  std::unique_ptr<uint32_t[]> histogram_;
  std::unique_ptr<uint32_t[]> cumulative_;
  std::unique_ptr<uint8_t[]> colorMap_;
  uint32_t contrastLimit_ = 2;
  uint8_t sharpness_ = 5;
  TypedImage filtered_;
  uint16_t scale_[257] = {};
  bool lockScale_ = false;
};

// The edge-preserving smoothing of the base layer: each pixel becomes the mean of the
// values within `threshold` of it in its row window of 2 radius + 1, and then of the
// row means within `threshold` of it in its column window. An image narrower or lower
// than the window is copied unchanged.
TQAREDUCE_API void EdgePreservingSmooth(const uint16_t* source, uint32_t width, uint32_t height,
                                        uint32_t radius, uint32_t threshold, uint16_t* result);

}  // namespace tqa::reduce
