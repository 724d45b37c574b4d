/*
 * Maps 16-bit pixels to 8-bit display indices along a straight line between two limits.
 * UpdateColorMap takes the limits as given or finds them from the frame's histogram, then fills
 * colorMap_ and scale_ from them; the conversions only read colorMap_. The tables start unfilled,
 * so an update has to come before the first conversion.
 */
#include "tqareduce/linearscaler.h"

#include <algorithm>

#include "equalise.h"
#include "tqa/numcast.h"

namespace tqa::reduce {

using scale::kValues;

CLinearScaler::CLinearScaler()
    : histogram_(new uint32_t[kValues]), colorMap_(new uint8_t[kValues]) {}

CLinearScaler::CLinearScaler(const CLinearScaler& other) : CLinearScaler() { *this = other; }

CLinearScaler& CLinearScaler::operator=(const CLinearScaler& other) {
  if (this == &other) return *this;
  // A moved-from method lost its tables to the move.
  if (!histogram_) {
    histogram_.reset(new uint32_t[kValues]);
    colorMap_.reset(new uint8_t[kValues]);
  }
  std::copy_n(other.histogram_.get(), kValues, histogram_.get());
  std::copy_n(other.colorMap_.get(), kValues, colorMap_.get());
  ignorePixels_ = other.ignorePixels_;
  std::copy_n(other.scale_, 257, scale_);
  lockScale_ = other.lockScale_;
  return *this;
}

CLinearScaler::CLinearScaler(CLinearScaler&& other) noexcept = default;
CLinearScaler& CLinearScaler::operator=(CLinearScaler&& other) noexcept = default;
CLinearScaler::~CLinearScaler() = default;

void CLinearScaler::UpdateColorMap(const uint16_t* source, uint32_t width, uint32_t height, bool fixed,
                                   uint16_t lower, uint16_t upper) {
  if (lockScale_) return;
  uint32_t d = lower;
  uint32_t e = upper;
  if (!fixed) {
    // Pixels outside lower and upper are counted at those limits, so they still weigh in the tails
    // trimmed below.
    uint32_t* hist = histogram_.get();
    std::fill_n(hist, kValues, 0u);
    scale::CountClamped(source, uint64_t{width} * height, lower, upper, hist);

    // Trimmed tails: the value at which a running sum reaches the tail count goes too.
    const uint64_t n = ignorePixels_;
    d = 0;
    e = kValues - 1;
    if (n != 0) {
      uint64_t sum = 0;
      // Stopping at kValues - 2 keeps i + 1 within 16 bits. With ignorePixels_ 5 and counts of 3
      // at value 100 and 4 at 101, the sum reaches 7 at 101 and d becomes 102.
      for (uint32_t i = 0; i <= kValues - 2; ++i) {
        sum += hist[i];
        if (sum >= n) {
          d = i + 1;
          break;
        }
      }
      sum = 0;
      for (uint32_t k = kValues - 1; k >= 1; --k) {
        sum += hist[k];
        if (sum >= n) {
          e = k - 1;
          break;
        }
      }
    }
    // Occupied ends.
    if (d < kValues - 1) {
      // Trimming can leave d on a value no pixel has, so it moves up to the next occupied one, or
      // stays if there is none.
      for (uint32_t i = d; i <= kValues - 2; ++i) {
        if (hist[i] != 0) {
          d = i;
          break;
        }
      }
    }
    if (e > 0) {
      for (uint32_t k = e; k >= 1; --k) {
        if (hist[k] != 0) {
          e = k;
          break;
        }
      }
    }
  }

  uint8_t* map = colorMap_.get();
  const int32_t span = static_cast<int32_t>(e) - static_cast<int32_t>(d);
  // Trimming can carry the limits past each other: a frame holding only the value 500, with
  // ignorePixels_ 1, gives d 501 and e 499. No rising line fits such a span or a zero one, so the
  // whole map is 0.
  if (span <= 0) {
    std::fill_n(map, kValues, uint8_t{0});
  } else {
    const float f = 256.0f / static_cast<float>(span);
    std::fill_n(map, d, uint8_t{0});
    // Limits 100 and 612 give f = 0.5: value 356 maps to 128, and 612 reaches 256, which IndexOf
    // holds at 255.
    for (uint32_t j = d; j < kValues; ++j) map[j] = scale::IndexOf(static_cast<float>(j - d) * f);
  }

  const float step = static_cast<float>(span) * (1.0f / 256.0f);
  const float base = static_cast<float>(d);
  scale_[0] = static_cast<uint16_t>(d);
  scale_[256] = static_cast<uint16_t>(e);
  // The inverse of the map: with limits 100 and 612 the step is 2, so scale_[128] is 356.
  for (int i = 1; i < 256; ++i) {
    const float v = std::clamp(static_cast<float>(i) * step + base, 0.0f, 65535.0f);
    scale_[i] = static_cast<uint16_t>(num::trunc_i32(v));
  }
}

void CLinearScaler::ToIndexed(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                              uint8_t* destination) const {
  scale::MapIndexed(colorMap_.get(), source, width, height, pitch, destination);
}

void CLinearScaler::ToIndexed(const uint16_t* source, uint64_t count, uint8_t* destination) const {
  scale::MapIndexed(colorMap_.get(), source, count, destination);
}

void CLinearScaler::ToRGB(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                          uint8_t* destination, const SRGB* palette) const {
  scale::MapRGB(colorMap_.get(), source, width, height, pitch, destination, palette);
}

void CLinearScaler::ToRGBA(const uint16_t* source, uint64_t count, uint32_t* destination,
                           const uint32_t* palette) const {
  scale::MapRGBA(colorMap_.get(), source, count, destination, palette);
}

}  // namespace tqa::reduce
