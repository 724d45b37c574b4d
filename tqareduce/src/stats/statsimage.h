#pragma once
// The image form of GetStats: one pass over the raster (row by row with a mask), then
// the fields of the record the form defines and the value at the centre of the box.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "statskernels.h"

namespace tqa::reduce::stats {

// The AVX2 form of an exact run, for ExactTypes; the caller has checked ExactFits(n) and
// the processor. Defined in statsimage_exact.cpp, the only user.
template <class T, bool kMask, bool kStatus>
void Avx2Run(ImagePass<T>& pass, const unsigned char* elements, uint64_t at, uint64_t n,
             const uint8_t* mask, const uint8_t* status, int32_t x, int32_t y) noexcept;
// The AVX2 form of an ordered Flt32 run: 8 pixels a step, the sums still added one value
// after the other in raster order. Defined in statsimage_ordered.cpp, the only user.
template <bool kMask, bool kStatus>
void Avx2FloatRun(ImagePass<float>& pass, const unsigned char* elements, uint64_t at, uint64_t n,
                  const uint8_t* mask, const uint8_t* status, int32_t x, int32_t y) noexcept;
bool UseAvx2() noexcept;

// The element types with an AVX2 path.
template <class T>
inline constexpr bool kAvx2Path = kExactSums<T> || std::is_same_v<T, float>;


// The exact sums are checked against their bound once per run of this many pixels (the
// AVX2 run's lane counters hold 2^15).
inline constexpr uint64_t kRun = 4096;

template <class T, bool kMask, bool kStatus>
void Pass(ImagePass<T>& p, const unsigned char* elements, uint64_t at, uint64_t n, const uint8_t* mask,
          const uint8_t* status, int32_t x0, int32_t y, bool avx2) noexcept {
  for (uint64_t done = 0; done < n;) {
    const uint64_t len = std::min(kRun, n - done);
    const unsigned char* e = elements + done * sizeof(T);
    const uint8_t* m = kMask ? mask + done : nullptr;
    const uint8_t* s = kStatus ? status + done : nullptr;
    const auto x = x0 + static_cast<int32_t>(done);
    if constexpr (kExactSums<T>) {
      if (p.exact && !p.ExactFits(len)) p.LeaveExact();
      if (p.exact) {
        if (avx2) {
          Avx2Run<T, kMask, kStatus>(p, e, at + done, len, m, s, x, y);
        } else {
          ScalarRun<T, kMask, kStatus, true>(p, e, at + done, len, m, s, x, y);
        }
        done += len;
        continue;
      }
    } else if constexpr (std::is_same_v<T, float>) {
      if (avx2) {
        Avx2FloatRun<kMask, kStatus>(p, e, at + done, len, m, s, x, y);
        done += len;
        continue;
      }
    }
    // In order from here to the end of the run.
    ScalarRun<T, kMask, kStatus, false>(p, e, at + done, n - done, m, s, x, y);
    break;
  }
}

// The first and one past the last nonzero byte of a mask row, both n when there is none:
// a pass reads only that span of the row, where the selected pixels lie.
inline void MaskSpan(const uint8_t* row, uint64_t n, uint64_t& first, uint64_t& end) noexcept {
  constexpr uint64_t kWords = 4 * sizeof(uint64_t);
  const auto zeros = [&](uint64_t at) {
    uint64_t w[4];
    std::memcpy(w, row + at, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) == 0;
  };
  first = 0;
  while (first + kWords <= n && zeros(first)) first += kWords;
  while (first < n && row[first] == 0) ++first;
  end = n;
  if (first == n) return;
  while (end >= first + kWords && zeros(end - kWords)) end -= kWords;
  while (row[end - 1] == 0) --end;
}

// The sum of the centre's elements: integers exactly (Int64 in 128 bits), floating-point
// types in their own precision, added in the order given.
template <class T, class... U>
double CenterSum(T first, U... rest) noexcept {
  if constexpr (std::is_floating_point_v<T>) {
    T sum = first;
    ((sum = sum + rest), ...);
    return static_cast<double>(sum);
  } else {
    using Wide = std::conditional_t<std::is_same_v<T, int64_t>, __int128, int64_t>;
    Wide sum = first;
    ((sum = sum + rest), ...);
    return static_cast<double>(sum);
  }
}

template <class T>
void CenterValue(CStats& s, const ImageInput& in) noexcept {
  const auto lastX = static_cast<int32_t>(in.width - 1), lastY = static_cast<int32_t>(in.height - 1);
  const auto at = [](float v, int32_t last) { return std::clamp(num::trunc_i32(v), 0, last); };
  const float cx = s.centerPosition.x, cy = s.centerPosition.y;
  const int32_t x0 = at(std::floor(cx), lastX), x1 = at(std::ceil(cx), lastX);
  const int32_t y0 = at(std::floor(cy), lastY), y1 = at(std::ceil(cy), lastY);
  const auto index = [&](int32_t x, int32_t y) { return static_cast<uint64_t>(y) * in.width + static_cast<uint64_t>(x); };
  const auto p = [&](int32_t x, int32_t y) { return num::load<T>(in.elements + index(x, y) * sizeof(T)); };
  const auto st = [&](int32_t x, int32_t y) -> uint8_t { return in.status ? in.status[index(x, y)] : 0; };
  if (x0 == x1 && y0 == y1) {
    s.centerValue = CenterSum(p(x0, y0));
    s.centerStatus = st(x0, y0);
  } else if (x0 == x1) {
    s.centerValue = CenterSum(p(x0, y0), p(x0, y1)) * 0.5;
    s.centerStatus = static_cast<uint8_t>(st(x0, y0) | st(x0, y1));
  } else {
    // With y0 = y1 the two horizontal neighbours, each taken twice.
    s.centerValue = CenterSum(p(x0, y0), p(x0, y1), p(x1, y0), p(x1, y1)) * 0.25;
    s.centerStatus = static_cast<uint8_t>(st(x0, y0) | st(x0, y1) | st(x1, y0) | st(x1, y1));
  }
}

template <class T, bool kMask, bool kStatus>
void ImageForm(CStats& s, const ImageInput& in) noexcept {
  const uint64_t width = in.width, height = in.height, pixels = width * height;
  ImagePass<T> p;
  const bool avx2 = kAvx2Path<T> && UseAvx2();
  if constexpr (kMask) {
    // Pixels outside a row's span of selected ones take no part: they are not read.
    for (uint64_t y = 0; y < height; ++y) {
      uint64_t first = 0, end = 0;
      MaskSpan(in.mask + y * in.maskStride, width, first, end);
      if (first == end) continue;
      const uint64_t at = y * width + first;
      Pass<T, kMask, kStatus>(p, in.elements + at * sizeof(T), at, end - first, in.mask + y * in.maskStride + first,
                              kStatus ? in.status + at : nullptr, static_cast<int32_t>(first),
                              static_cast<int32_t>(y), avx2);
    }
  } else {
    Pass<T, kMask, kStatus>(p, in.elements, 0, pixels, nullptr, in.status, 0, 0, avx2);
  }

  const auto position = [&](uint64_t at) { return SPoint(static_cast<int32_t>(at % width), static_cast<int32_t>(at / width)); };
  // Positions the pass did not write keep what the record held, so their index wraps.
  const auto index = [&](SPoint q) {
    return static_cast<uint32_t>(width) * static_cast<uint32_t>(q.y) + static_cast<uint32_t>(q.x);
  };
  s.sum = p.Sum();
  s.variance = p.Squares();
  s.statusFlags = p.flags;
  s.minStatus = s.maxStatus = s.centerStatus = 0;
  s.numPixels = static_cast<uint32_t>(p.count);
  if constexpr (kMask) s.minValue = s.maxValue = 0;
  if (p.count > 0) {
    PutExtremes(s, p.valid, false, position);
    if constexpr (kStatus) {
      s.minStatus = in.status[p.valid.minAt];
      s.maxStatus = in.status[p.valid.maxAt];
    }
  }
  if constexpr (kStatus) {
    if (p.seen > 0) PutExtremes(s, p.all, true, position);
  } else {
    CopyValidToAll(s);
  }
  if constexpr (kMask) {
    if (p.seen > 0) {
      s.topLeft = SPoint(p.left, p.top);
      s.bottomRight = SPoint(p.right, p.bottom);
    }
    s.minIndex = index(s.minPosition);
    s.maxIndex = index(s.maxPosition);
    s.allMinIndex = index(s.allMinPosition);
    s.allMaxIndex = index(s.allMaxPosition);
    s.topLeftIndex = index(s.topLeft);
    s.bottomRightIndex = index(s.bottomRight);
  } else {
    s.topLeft = SPoint(0, 0);
    s.bottomRight = SPoint(static_cast<int32_t>(width) - 1, static_cast<int32_t>(height) - 1);
    s.topLeftIndex = 0;
    s.bottomRightIndex = static_cast<uint32_t>(pixels) - 1;
  }
  BoxSize(s);
  FinishMoments(s);
  FinishCenterPosition(s);
  // An empty image has no centre pixel to read.
  if (pixels > 0) CenterValue<T>(s, in);
}

template <class T>
void ImageKernelOf(CStats& s, const ImageInput& in) noexcept {
  if (in.mask != nullptr) {
    if (in.status != nullptr) {
      ImageForm<T, true, true>(s, in);
    } else {
      ImageForm<T, true, false>(s, in);
    }
  } else if (in.status != nullptr) {
    ImageForm<T, false, true>(s, in);
  } else {
    ImageForm<T, false, false>(s, in);
  }
}

template <class... T>
constexpr std::array<ImageKernel, sizeof...(T)> ImageKernelTable(TypeList<T...>) noexcept {
  return {&ImageKernelOf<T>...};
}

}  // namespace tqa::reduce::stats
