#include "tqareduce/ddescaler.h"

#include <algorithm>
#include <cstdlib>

#include "equalise.h"
#include "tqa/parallel.h"

namespace tqa::reduce {

using scale::kValues;

namespace {

constexpr uint32_t kRadius = 3;
constexpr uint32_t kThreshold = 1000;

// Columns the column pass carries through one sweep down the image: wide enough to read
// whole cache lines, small enough for the ring to stay in the first-level cache.
constexpr uint32_t kStrip = 64;
// Rows of the ring: a power of two above the widest window.
constexpr uint32_t kRing = 16;

inline bool Near(uint32_t a, uint32_t b, uint32_t threshold) {
  return (a > b ? a - b : b - a) < threshold;
}

// sum / count for the window means, by a multiplication: with counts up to kRing and
// sums below 2^20, floor(sum x (floor(2^32 / count) + 1) / 2^32) is the quotient exactly
// (the excess stays below 1 / count). A count of 0 gives 0.
struct Reciprocals {
  uint64_t of[kRing + 1] = {};
  constexpr Reciprocals() {
    for (uint32_t c = 1; c <= kRing; ++c) of[c] = (uint64_t{1} << 32) / c + 1;
  }
};
constexpr Reciprocals kReciprocals;

inline uint16_t Mean(uint32_t sum, uint32_t count) {
  return static_cast<uint16_t>((uint64_t{sum} * kReciprocals.of[count]) >> 32);
}

// Adds the values of `row` near those of `centre` to sum and count, n of them: a loop
// without branches, which the compiler vectorises.
inline void Accumulate(const uint16_t* __restrict row, const uint16_t* __restrict centre, uint32_t n,
                       uint32_t threshold, uint32_t* __restrict sum, uint32_t* __restrict count) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = row[i], c = centre[i];
    const uint32_t near = (v > c ? v - c : c - v) < threshold ? 1u : 0u;
    sum[i] += v * near;
    count[i] += near;
  }
}

}  // namespace

void EdgePreservingSmooth(const uint16_t* source, uint32_t width, uint32_t height, uint32_t radius,
                          uint32_t threshold, uint16_t* result) {
  const uint64_t window = 2 * uint64_t{radius} + 1;
  if (width < window || height < window || 2 * radius + 1 > kRing) {
    std::copy_n(source, uint64_t{width} * height, result);
    return;
  }
  const uint32_t r = radius;

  // Row pass: the mean of the row window's values near the centre value. Whole windows
  // go a block of centres at a time, one window offset after another; the first and last
  // r centres, whose windows the row's ends cut, one at a time.
  tqa::parallel_for(0, height, [&](int64_t yy) {
    const uint64_t row = static_cast<uint64_t>(yy) * width;
    const uint16_t* in = source + row;
    uint16_t* out = result + row;
    const auto one = [&](uint32_t x) {
      const uint32_t c = in[x];
      const uint32_t lo = x >= r ? x - r : 0;
      const uint32_t hi = std::min(width - 1, x + r);
      uint32_t sum = 0, count = 0;
      for (uint32_t i = lo; i <= hi; ++i) {
        if (Near(in[i], c, threshold)) {
          sum += in[i];
          ++count;
        }
      }
      out[x] = Mean(sum, count);
    };
    for (uint32_t x = 0; x < r; ++x) one(x);
    for (uint32_t x0 = r; x0 < width - r; x0 += kStrip) {
      const uint32_t n = std::min(kStrip, width - r - x0);
      uint32_t sum[kStrip] = {}, count[kStrip] = {};
      for (uint32_t k = 0; k <= 2 * r; ++k) Accumulate(in + x0 - r + k, in + x0, n, threshold, sum, count);
      for (uint32_t i = 0; i < n; ++i) out[x0 + i] = Mean(sum[i], count[i]);
    }
    for (uint32_t x = width - r; x < width; ++x) one(x);
  });

  // Column pass, in place: each strip of columns walks down the image keeping the
  // row-pass values its windows still need in a ring, so every window reads row-pass
  // values although the rows above are already overwritten. The strips are independent.
  const int64_t strips = (width + kStrip - 1) / kStrip;
  tqa::parallel_for(0, strips, [&](int64_t s) {
    const uint32_t x0 = static_cast<uint32_t>(s) * kStrip;
    const uint32_t n = std::min(kStrip, width - x0);
    uint16_t ring[kRing][kStrip];
    uint32_t loaded = 0;  // rows 0 .. loaded - 1 are in the ring
    for (uint32_t y = 0; y < height; ++y) {
      const uint32_t lo = y >= r ? y - r : 0;
      const uint32_t hi = std::min(height - 1, y + r);
      for (; loaded <= hi; ++loaded) {
        std::copy_n(result + uint64_t{loaded} * width + x0, n, ring[loaded % kRing]);
      }
      const uint16_t* centre = source + uint64_t{y} * width + x0;
      uint16_t* out = result + uint64_t{y} * width + x0;
      uint32_t sum[kStrip] = {}, count[kStrip] = {};
      for (uint32_t k = lo; k <= hi; ++k) Accumulate(ring[k % kRing], centre, n, threshold, sum, count);
      for (uint32_t i = 0; i < n; ++i) out[i] = Mean(sum[i], count[i]);
    }
  });
}

CDdeScaler::CDdeScaler()
    : histogram_(new uint32_t[kValues]),
      cumulative_(new uint32_t[kValues + 1]),
      colorMap_(new uint8_t[kValues]) {}

CDdeScaler::CDdeScaler(const CDdeScaler& other) : CDdeScaler() { *this = other; }

CDdeScaler& CDdeScaler::operator=(const CDdeScaler& other) {
  if (this == &other) return *this;
  // A moved-from method lost its tables to the move.
  if (!histogram_) {
    histogram_.reset(new uint32_t[kValues]);
    cumulative_.reset(new uint32_t[kValues + 1]);
    colorMap_.reset(new uint8_t[kValues]);
  }
  std::copy_n(other.histogram_.get(), kValues, histogram_.get());
  std::copy_n(other.cumulative_.get(), kValues + 1, cumulative_.get());
  std::copy_n(other.colorMap_.get(), kValues, colorMap_.get());
  contrastLimit_ = other.contrastLimit_;
  sharpness_ = other.sharpness_;
  filtered_ = other.filtered_;
  std::copy_n(other.scale_, 257, scale_);
  lockScale_ = other.lockScale_;
  return *this;
}

CDdeScaler::CDdeScaler(CDdeScaler&& other) noexcept = default;
CDdeScaler& CDdeScaler::operator=(CDdeScaler&& other) noexcept = default;
CDdeScaler::~CDdeScaler() = default;

void CDdeScaler::UpdateColorMap(const uint16_t* source, uint32_t width, uint32_t height, uint16_t lower,
                                uint16_t upper) {
  const uint64_t rowBytes = 2 * uint64_t{width};
  if (filtered_.type != EDataType::UInt16 || filtered_.width != width || filtered_.height != height ||
      filtered_.planes != 1 || filtered_.rowStride != rowBytes || filtered_.planeStride != rowBytes * height) {
    filtered_ = TypedImage(EDataType::UInt16, width, height, rowBytes);
    if (width == 0 || height == 0) {
      std::free(filtered_.data);
      filtered_.data = nullptr;
    }
  }
  uint16_t* base = static_cast<uint16_t*>(filtered_.data);
  const uint64_t count = uint64_t{width} * height;
  if (base) EdgePreservingSmooth(source, width, height, kRadius, kThreshold, base);
  if (lockScale_) return;

  std::fill_n(histogram_.get(), kValues, 0u);
  // Without a base layer (its block could not be had) the source stands in for it.
  scale::CountClamped(base ? base : source, count, lower, upper, histogram_.get());
  scale::Equalise(histogram_.get(), contrastLimit_, lower, upper, cumulative_.get(), colorMap_.get(), scale_);
}

const uint16_t* CDdeScaler::BaseFor(uint64_t width, uint64_t height) const {
  if (filtered_.type != EDataType::UInt16 || filtered_.width != width || filtered_.height != height) return nullptr;
  return static_cast<const uint16_t*>(filtered_.data);
}

namespace {

// The index of a pixel: its mapped value plus half the sharpness times the difference
// to its mapped base value; without a base layer the detail term is 0.
struct DetailIndex {
  const uint8_t* map;
  const uint16_t* source;
  const uint16_t* base;
  int32_t sharpness;

  uint8_t operator()(uint64_t i) const {
    const int32_t m = map[source[i]];
    if (!base) return static_cast<uint8_t>(m);
    const int32_t detail = (m - int32_t{map[base[i]]}) * sharpness / 2;
    return static_cast<uint8_t>(std::clamp(m + detail, 0, 255));
  }
};

}  // namespace

void CDdeScaler::ToIndexed(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                           uint8_t* destination) const {
  const DetailIndex index{colorMap_.get(), source, BaseFor(width, height), sharpness_};
  scale::StoreIndexed(index, width, height, pitch, destination);
}

void CDdeScaler::ToIndexed(const uint16_t* source, uint64_t count, uint8_t* destination) const {
  const DetailIndex index{colorMap_.get(), source,
                          filtered_.width * filtered_.height == count ? BaseFor(filtered_.width, filtered_.height)
                                                                      : nullptr,
                          sharpness_};
  scale::StoreIndexed(index, count, destination);
}

void CDdeScaler::ToRGB(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                       uint8_t* destination, const SRGB* palette) const {
  const DetailIndex index{colorMap_.get(), source, BaseFor(width, height), sharpness_};
  scale::StoreRGB(index, width, height, pitch, destination, palette);
}

void CDdeScaler::ToRGBA(const uint16_t* source, uint64_t count, uint32_t* destination,
                        const uint32_t* palette) const {
  const DetailIndex index{colorMap_.get(), source,
                          filtered_.width * filtered_.height == count ? BaseFor(filtered_.width, filtered_.height)
                                                                      : nullptr,
                          sharpness_};
  scale::StoreRGBA(index, count, destination, palette);
}

}  // namespace tqa::reduce
