// The statistics calculator, the steps every producer of a record shares, and the checks
// and dispatch of GetStats.
#include <cmath>
#include <cstdint>
#include <limits>

#include "statskernels.h"
#include "tqareduce/stats.h"

namespace tqa::reduce {

namespace stats {

void FinishMoments(CStats& s) noexcept {
  if (s.numPixels > 0) s.mean = s.sum / static_cast<double>(s.numPixels);
  if (s.numPixels > 1) {
    double variance = s.variance / static_cast<double>(s.numPixels) - s.mean * s.mean;
    if (variance < 0) variance = 0;  // NaN stays NaN
    s.variance = variance;
    s.standardDeviation = std::sqrt(variance);
  } else {
    s.variance = 0;
    s.standardDeviation = 0;
  }
}

void FinishCenterPosition(CStats& s) noexcept {
  // Summed in 64 bits: corners far out must not overflow.
  s.centerPosition.x = static_cast<float>(int64_t{s.topLeft.x} + s.bottomRight.x) * 0.5f;
  s.centerPosition.y = static_cast<float>(int64_t{s.topLeft.y} + s.bottomRight.y) * 0.5f;
}

void BoxSize(CStats& s) noexcept {
  using geometry_detail::add;
  using geometry_detail::sub;
  s.boxWidth = add(sub(s.bottomRight.x, s.topLeft.x), 1);
  s.boxHeight = add(sub(s.bottomRight.y, s.topLeft.y), 1);
}

void CopyValidToAll(CStats& s) noexcept {
  s.allMinValue = s.minValue;
  s.allMaxValue = s.maxValue;
  s.allMinIndex = s.minIndex;
  s.allMaxIndex = s.maxIndex;
  s.allMinPosition = s.minPosition;
  s.allMaxPosition = s.maxPosition;
}

}  // namespace stats

namespace {

// One extreme of the record and where it lies.
void Place(double& value, uint32_t& index, SPoint& position, double v, uint32_t n, SPoint p) noexcept {
  value = v;
  index = n;
  position = p;
}

}  // namespace

void CStatsCalculator::Start() noexcept {
  stats_.sum = 0;
  stats_.variance = 0;
  stats_.numPixels = 0;
  stats_.statusFlags = 0;
  stats_.minStatus = 0;
  stats_.maxStatus = 0;
  stats_.allMinIndex = stats_.allMaxIndex = 0xFFFFFFFFu;
  counter_ = 0;
}

void CStatsCalculator::AddData(double value, uint8_t status, int32_t x, int32_t y) noexcept {
  CStats& s = stats_;
  const auto n = static_cast<uint32_t>(counter_);
  const SPoint p(x, y);
  // A value that is not finite was not computed: the sample is the pass's (its box, its
  // status in the flags), but its value enters no sum and no extreme. Start marks the
  // all-sample extremes as not yet taken.
  const bool finite = std::isfinite(value);
  if (finite && (n == 0 || (s.allMinIndex == 0xFFFFFFFFu && s.allMaxIndex == 0xFFFFFFFFu))) {
    Place(s.allMinValue, s.allMinIndex, s.allMinPosition, value, n, p);
    Place(s.allMaxValue, s.allMaxIndex, s.allMaxPosition, value, n, p);
  } else if (finite) {
    if (value > s.allMaxValue) Place(s.allMaxValue, s.allMaxIndex, s.allMaxPosition, value, n, p);
    if (value < s.allMinValue) Place(s.allMinValue, s.allMinIndex, s.allMinPosition, value, n, p);
  }
  if (n == 0) {
    s.topLeft = s.bottomRight = p;
  } else {
    s.topLeft = SPoint(x < s.topLeft.x ? x : s.topLeft.x, y < s.topLeft.y ? y : s.topLeft.y);
    s.bottomRight = SPoint(x > s.bottomRight.x ? x : s.bottomRight.x, y > s.bottomRight.y ? y : s.bottomRight.y);
  }
  if ((status & kStatsExcluded) == 0) s.statusFlags |= status;
  if ((status & kStatsExcluded) == 0 && finite) {
    const bool first = s.numPixels == 0;
    if (first || value > s.maxValue) {
      Place(s.maxValue, s.maxIndex, s.maxPosition, value, n, p);
      s.maxStatus = status;
    }
    if (first || value < s.minValue) {
      Place(s.minValue, s.minIndex, s.minPosition, value, n, p);
      s.minStatus = status;
    }
    s.sum += value;
    s.variance += value * value;
    ++s.numPixels;
  }
  // The counter wraps rather than overflows after 2^32 samples.
  counter_ = static_cast<int32_t>(n + 1);
}

void CStatsCalculator::Finish() noexcept {
  if (stats_.numPixels > 0) {
    stats::BoxSize(stats_);
  } else {
    stats_.boxWidth = stats_.boxHeight = 0;
  }
  stats::FinishMoments(stats_);
  stats::FinishCenterPosition(stats_);
}

namespace {

// a x b, or the largest value when the product does not fit.
uint64_t Product(uint64_t a, uint64_t b) noexcept {
  uint64_t p = 0;
  return __builtin_mul_overflow(a, b, &p) ? std::numeric_limits<uint64_t>::max() : p;
}

// The image form's checks: false, the record to stay untouched, for what the form refuses;
// otherwise the kernel's index and its inputs.
bool Checked(TypedImageView image, TypedImageView mask, TypedImageView status, int& kernel,
             stats::ImageInput& in) noexcept {
  const uint64_t width = image.width, height = image.height;
  // A mask of another size is refused whether it has data or not; a mask without data
  // but with the image's size is no mask.
  if (mask.width != 0 && mask.height != 0 && mask.planes != 0 && (mask.width != width || mask.height != height))
    return false;
  kernel = stats::StatsTypeIndex(image.type);
  if (kernel < 0) return false;
  // Positions are 32-bit signed, raster indices 32-bit unsigned.
  constexpr uint64_t kMaxSide = std::numeric_limits<int32_t>::max();
  if (width > kMaxSide || height > kMaxSide || width * height > (uint64_t{1} << 32)) return false;
  const uint64_t pixels = width * height;
  if (pixels > 0 && image.data == nullptr) return false;
  // A mask is read over the image's rows at its own stride; every byte read must lie in
  // the rows it describes.
  if (mask.data != nullptr &&
      (mask.width != width || mask.height != height || mask.rowStride < width ||
       Product(mask.rowStride, height) > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())))
    return false;
  if (status.data != nullptr && Product(status.width, status.height) < pixels) return false;
  in = stats::ImageInput{static_cast<const unsigned char*>(image.data), width, height,
                         static_cast<const uint8_t*>(mask.data), mask.rowStride,
                         static_cast<const uint8_t*>(status.data)};
  return true;
}

// A record whose sum or all-pixel extremes are not finite took in a value that is not
// (the sums of finite floats cannot overflow a double; a NaN among the considered pixels
// that is not their first changes no extreme): it is measured again from the record as it
// was, by the scalar passes, which leave such values out.
void Again(CStats& stats, const CStats& before, int kernel, const stats::ImageInput& in) noexcept {
  if (in.scalarOnly) return;
  if (std::isfinite(stats.sum) && std::isfinite(stats.allMinValue) && std::isfinite(stats.allMaxValue)) return;
  stats = before;
  stats::ImageInput scalar = in;
  scalar.scalarOnly = true;
  stats::kOrderedImageKernels[static_cast<std::size_t>(kernel) - stats::kExactTypeCount](stats, scalar);
}

void Dispatch(CStats& stats, int kernel, const stats::ImageInput& in) noexcept {
  const auto k = static_cast<std::size_t>(kernel);
  if (k < stats::kExactTypeCount) {
    stats::kExactImageKernels[k](stats, in);
    return;
  }
  const CStats before = stats;
  stats::kOrderedImageKernels[k - stats::kExactTypeCount](stats, in);
  Again(stats, before, kernel, in);
}

}  // namespace

void GetStats(CStats& stats, TypedImageView image, TypedImageView mask, TypedImageView status) noexcept {
  int kernel = -1;
  stats::ImageInput in{};
  if (Checked(image, mask, status, kernel, in)) Dispatch(stats, kernel, in);
}

void GetStats(Span<CStats* const> records, TypedImageView image, Span<const TypedImageView> masks,
              TypedImageView status) noexcept {
  if (records.size() != masks.size()) return;
  constexpr std::size_t kGroup = 8;
  const bool together = image.type == EDataType::Flt32 && stats::UseAvx2();
  CStats* taken[kGroup];
  CStats before[kGroup];
  int kernels[kGroup];
  stats::ImageInput inputs[kGroup];
  std::size_t n = 0;
  const auto flush = [&] {
    stats::FloatRegions(taken, inputs, n);
    for (std::size_t j = 0; j < n; ++j) Again(*taken[j], before[j], kernels[j], inputs[j]);
    n = 0;
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    int kernel = -1;
    stats::ImageInput in{};
    if (records[i] == nullptr || !Checked(image, masks[i], status, kernel, in)) continue;
    if (!together) {
      Dispatch(*records[i], kernel, in);
      continue;
    }
    taken[n] = records[i];
    before[n] = *records[i];
    kernels[n] = kernel;
    inputs[n++] = in;
    if (n == kGroup) flush();
  }
  if (n > 0) flush();
}

void GetStats(CStats& stats, TypedDataSpan values, Span<const uint8_t> status, Span<const uint32_t> indices,
              TypedImageView view, uint16_t width, uint16_t height) noexcept {
  const int kernel = stats::StatsTypeIndex(values.type);
  if (kernel < 0 || width == 0) return;
  const uint64_t n = indices.size();
  // Sample numbers are 32-bit.
  if (n > std::numeric_limits<uint32_t>::max()) return;
  if (n > 0 && (indices.data() == nullptr || values.data == nullptr || values.count < n ||
                status.data() == nullptr || status.size() < n))
    return;
  const uint32_t pixels = uint32_t{width} * height;
  if (view.data != nullptr && Product(view.width, view.height) < pixels) return;
  const stats::SpanInput in{static_cast<const unsigned char*>(values.data), status.data(), indices.data(), n,
                            static_cast<const uint8_t*>(view.data), width, height};
  stats::kSpanKernels[static_cast<std::size_t>(kernel)](stats, in);
}

}  // namespace tqa::reduce
