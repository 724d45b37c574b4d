/*
 * Maps 16-bit pixels to 8-bit display indices by equalising the histogram of the whole frame under
 * a cap on each count. UpdateColorMap turns the frame's counts into colorMap_ and scale_, and the
 * conversions then only look pixels up in colorMap_. The constructor allocates the tables without
 * filling them, so an update has to come before the first conversion.
 */
#include "tqareduce/clhescaler.h"

#include <algorithm>

#include "equalise.h"

namespace tqa::reduce {

using scale::kValues;

CClheScaler::CClheScaler()
    : histogram_(new uint32_t[kValues]),
      cumulative_(new uint32_t[kValues + 1]),
      colorMap_(new uint8_t[kValues]) {}

CClheScaler::CClheScaler(const CClheScaler& other) : CClheScaler() { *this = other; }

CClheScaler& CClheScaler::operator=(const CClheScaler& other) {
  if (this == &other) return *this;
  // A moved-from method lost its tables to the move.
  if (!histogram_) {
    // One test covers the three tables, since a move takes them together.
    histogram_.reset(new uint32_t[kValues]);
    cumulative_.reset(new uint32_t[kValues + 1]);
    colorMap_.reset(new uint8_t[kValues]);
  }
  std::copy_n(other.histogram_.get(), kValues, histogram_.get());
  std::copy_n(other.cumulative_.get(), kValues + 1, cumulative_.get());
  std::copy_n(other.colorMap_.get(), kValues, colorMap_.get());
  contrastLimit_ = other.contrastLimit_;
  std::copy_n(other.scale_, 257, scale_);
  lockScale_ = other.lockScale_;
  return *this;
}

CClheScaler::CClheScaler(CClheScaler&& other) noexcept = default;
CClheScaler& CClheScaler::operator=(CClheScaler&& other) noexcept = default;
CClheScaler::~CClheScaler() = default;

void CClheScaler::UpdateColorMap(const uint16_t* source, uint32_t width, uint32_t height, uint16_t lower,
                                 uint16_t upper) {
  if (lockScale_) return;
  // CountClamped only adds, so counts left from the previous frame would leak into this one.
  std::fill_n(histogram_.get(), kValues, 0u);
  scale::CountClamped(source, uint64_t{width} * height, lower, upper, histogram_.get());
  // With contrastLimit_ 4, counts of 10 at value 100 and 2 at 200 become 4 and 2: values up to 100
  // map to 0, 101 to 200 map to 4 x 256 / 6 = 170, higher ones to 255.
  scale::Equalise(histogram_.get(), contrastLimit_, lower, upper, cumulative_.get(), colorMap_.get(), scale_);
}

void CClheScaler::ToIndexed(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                            uint8_t* destination) const {
  scale::MapIndexed(colorMap_.get(), source, width, height, pitch, destination);
}

void CClheScaler::ToIndexed(const uint16_t* source, uint64_t count, uint8_t* destination) const {
  scale::MapIndexed(colorMap_.get(), source, count, destination);
}

void CClheScaler::ToRGB(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                        uint8_t* destination, const SRGB* palette) const {
  scale::MapRGB(colorMap_.get(), source, width, height, pitch, destination, palette);
}

void CClheScaler::ToRGBA(const uint16_t* source, uint64_t count, uint32_t* destination,
                         const uint32_t* palette) const {
  scale::MapRGBA(colorMap_.get(), source, count, destination, palette);
}

}  // namespace tqa::reduce
