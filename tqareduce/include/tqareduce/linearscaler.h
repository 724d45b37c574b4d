#pragma once
// Linear scaling of 16-bit grey values onto the 256 display indices, between limits
// given by the caller or found in the image after a number of pixels is trimmed from
// each end of its histogram.

#include <cstdint>
#include <memory>

#include "tqa/typeddata.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class TQAREDUCE_API CLinearScaler {
 public:
  CLinearScaler();
  CLinearScaler(const CLinearScaler& other);
  CLinearScaler& operator=(const CLinearScaler& other);
  // Moves hand the tables over; a moved-from method takes only assignment and destruction.
  CLinearScaler(CLinearScaler&& other) noexcept;
  CLinearScaler& operator=(CLinearScaler&& other) noexcept;
  ~CLinearScaler();

  // Unless locked, rebuilds the colour map and the scale; with `fixed` the limits are
  // taken as they are and the histogram keeps its contents.
  void UpdateColorMap(const uint16_t* source, uint32_t width, uint32_t height, bool fixed,
                      uint16_t lower, uint16_t upper);

  void ToIndexed(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                 uint8_t* destination) const;
  void ToIndexed(const uint16_t* source, uint64_t count, uint8_t* destination) const;
  void ToRGB(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
             uint8_t* destination, const SRGB* palette) const;
  void ToRGBA(const uint16_t* source, uint64_t count, uint32_t* destination,
              const uint32_t* palette) const;

  uint8_t* colorMap() const { return colorMap_.get(); }
  uint16_t* scale() const { return const_cast<uint16_t*>(scale_); }
  uint32_t ignorePixels() const { return ignorePixels_; }
  void setIgnorePixels(uint32_t n) { ignorePixels_ = n; }
  bool lockScale() const { return lockScale_; }
  void setLockScale(bool lock) { lockScale_ = lock; }

 private:
  std::unique_ptr<uint32_t[]> histogram_;
  std::unique_ptr<uint8_t[]> colorMap_;
  uint32_t ignorePixels_ = 0;
  uint16_t scale_[257] = {};
  bool lockScale_ = false;
};

}  // namespace tqa::reduce
