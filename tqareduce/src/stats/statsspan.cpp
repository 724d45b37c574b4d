// The span form of GetStats: samples with their own values, status bytes and pixel
// indices, in the order of the lists; the frame's status image, when given, decides which
// samples are left out.
#include "statskernels.h"

namespace tqa::reduce::stats {

namespace {

template <class T, bool kView>
bool SpanForm(CStats& s, const SpanInput& in) noexcept {
  const uint32_t width = in.width, height = in.height, pixels = width * height;
  Extremes<Key<T>> valid, all;
  Moments moments;
  uint64_t count = 0, unfinite = 0;
  uint8_t flags = 0;
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
  for (uint64_t i = 0; i < in.count; ++i) {
    const uint32_t p = in.indices[i];
    if (p >= pixels) return false;
    const uint32_t x = p % width, y = p / width;
    const T e = num::load<T>(in.values + i * sizeof(T));
    const Key<T> k = static_cast<Key<T>>(e);
    if (i == 0) {
      left = right = x;
      top = bottom = y;
    } else {
      left = x < left ? x : left;
      right = x > right ? x : right;
      top = y < top ? y : top;
      bottom = y > bottom ? y : bottom;
    }
    // A value that is not finite was not computed: the sample is the region's (its box,
    // its status in the flags), but its value enters no sum and no extreme.
    bool finite = true;
    if constexpr (std::is_floating_point_v<T>) finite = std::isfinite(e);
    if constexpr (kView) {
      if (finite) all.Take(k, i, i - unfinite);
    }
    if (!finite) ++unfinite;
    if constexpr (kView) {
      if ((in.view[p] & kStatsExcluded) != 0) continue;
    }
    flags |= in.status[i];
    if (!finite) continue;
    valid.Take(k, i, count);
    ++count;
    moments.Add(static_cast<double>(e));
  }

  const auto position = [&](uint64_t sample) {
    const uint32_t p = in.indices[sample];
    return SPoint(static_cast<int32_t>(p % width), static_cast<int32_t>(p / width));
  };
  s.sum = moments.sum;
  s.variance = moments.squares;
  s.statusFlags = flags;
  s.minStatus = s.maxStatus = 0;
  s.numPixels = static_cast<uint32_t>(count);
  if (count > 0) {
    PutExtremes(s, valid, false, position);
    s.minStatus = in.status[valid.minAt];
    s.maxStatus = in.status[valid.maxAt];
  }
  if constexpr (kView) {
    if (in.count > unfinite) PutExtremes(s, all, true, position);
  } else {
    CopyValidToAll(s);
  }
  if (in.count > 0) {
    s.topLeft = SPoint(static_cast<int32_t>(left), static_cast<int32_t>(top));
    s.bottomRight = SPoint(static_cast<int32_t>(right), static_cast<int32_t>(bottom));
    BoxSize(s);
  } else {
    s.topLeft = SPoint(0, 0);
    s.bottomRight = SPoint(static_cast<int32_t>(width) - 1, static_cast<int32_t>(height) - 1);
    s.boxWidth = s.boxHeight = 0;
  }
  // Unsigned: the bottom right of a frame without rows is one before its first pixel.
  s.topLeftIndex = width * static_cast<uint32_t>(s.topLeft.y) + static_cast<uint32_t>(s.topLeft.x);
  s.bottomRightIndex = width * static_cast<uint32_t>(s.bottomRight.y) + static_cast<uint32_t>(s.bottomRight.x);
  FinishMoments(s);
  FinishCenterPosition(s);
  return true;
}

template <class T>
bool SpanKernelOf(CStats& s, const SpanInput& in) noexcept {
  return in.view != nullptr ? SpanForm<T, true>(s, in) : SpanForm<T, false>(s, in);
}

template <class... T>
constexpr std::array<SpanKernel, sizeof...(T)> SpanKernels(TypeList<T...>) noexcept {
  return {&SpanKernelOf<T>...};
}

}  // namespace

const std::array<SpanKernel, kStatsTypeCount> kSpanKernels = SpanKernels(StatsTypes{});

}  // namespace tqa::reduce::stats
