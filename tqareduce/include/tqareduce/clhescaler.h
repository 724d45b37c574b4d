#pragma once
// Histogram equalisation with a plateau: every 16-bit value present in the image adds
// its pixel count, but no more than the plateau (the contrast limit), to the cumulative
// histogram that maps values onto the 256 display indices.

#include <cstdint>
#include <memory>

#include "tqa/typeddata.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class TQAREDUCE_API CClheScaler {
 public:
  CClheScaler();
  CClheScaler(const CClheScaler& other);
  CClheScaler& operator=(const CClheScaler& other);
  // Moves hand the tables over; a moved-from method takes only assignment and destruction.
  CClheScaler(CClheScaler&& other) noexcept;
  CClheScaler& operator=(CClheScaler&& other) noexcept;
  ~CClheScaler();

  // Unless locked, rebuilds the histograms, the colour map and the scale.
  void UpdateColorMap(const uint16_t* source, uint32_t width, uint32_t height, uint16_t lower,
                      uint16_t upper);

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
  bool lockScale() const { return lockScale_; }
  void setLockScale(bool lock) { lockScale_ = lock; }

 private:
  std::unique_ptr<uint32_t[]> histogram_;
  std::unique_ptr<uint32_t[]> cumulative_;
  std::unique_ptr<uint8_t[]> colorMap_;
  uint32_t contrastLimit_ = 2;
  uint16_t scale_[257] = {};
  bool lockScale_ = false;
};

}  // namespace tqa::reduce
