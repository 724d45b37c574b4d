#pragma once
// The image form of GetStats: one pass over the raster (row by row with a mask), then
// the fields of the record the form defines and the value at the centre of the box.

#include <emmintrin.h>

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

// Bit k set where byte k of the 16 at p is 0 (SSE2, the x86-64 baseline).
inline uint32_t ZeroBytes16(const uint8_t* p) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// The first and one past the last nonzero byte of a mask row, both n when there is none:
// a pass reads only that span of the row, where the selected pixels lie.
inline void MaskSpan(const uint8_t* row, uint64_t n, uint64_t& first, uint64_t& end) noexcept {
  first = 0;
  while (first + 16 <= n) {
    const uint32_t zero = ZeroBytes16(row + first);
    if (zero != 0xFFFF) {
      first += static_cast<uint64_t>(__builtin_ctz(~zero));
      break;
    }
    first += 16;
  }
  while (first < n && row[first] == 0) ++first;
  end = n;
  if (first == n) return;
  while (end >= first + 16) {
    const uint32_t zero = ZeroBytes16(row + end - 16);
    if (zero != 0xFFFF) {
      end -= static_cast<uint64_t>(__builtin_clz(~zero << 16));
      return;
    }
    end -= 16;
  }
  while (row[end - 1] == 0) --end;
}

// Whether all n bytes are 0.
inline bool AllZero(const uint8_t* bytes, uint64_t n) noexcept {
  uint64_t i = 0;
  // Blocks of 4 KiB, so that a nonzero byte ends the scan soon.
  while (i + 64 <= n) {
    __m128i any = _mm_setzero_si128();
    const uint64_t block = std::min<uint64_t>(n - i, 4096) & ~uint64_t{63};
    for (uint64_t end = i + block; i < end; i += 64)
      for (int k = 0; k < 4; ++k)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * k)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) return false;
  }
  for (; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Whether every byte of the n is nonzero: such a span is read as a part of the raster,
// without the mask.
inline bool AllSet(const uint8_t* bytes, uint64_t n) noexcept {
  uint64_t i = 0;
  uint32_t zero = 0;
  for (; i + 16 <= n; i += 16) zero |= ZeroBytes16(bytes + i);
  for (; i < n; ++i) zero |= bytes[i] == 0;
  return zero == 0;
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

// One row of a masked pass: its span of selected pixels, read as a part of the raster
// where the mask selects all of it. False for a row without selected pixels.
inline bool RowSpan(const ImageInput& in, uint64_t y, uint64_t& first, uint64_t& end, bool& all) noexcept {
  const uint8_t* row = in.mask + y * in.maskStride;
  MaskSpan(row, in.width, first, end);
  if (first == end) return false;
  all = AllSet(row + first, end - first);
  return true;
}

// Pixels first to end of row y into a masked pass, whose span of the row they are or lie
// in; all when the mask selects every one of them, and then the caller has put the whole
// span into the box (TakeBox) before any of its pixels counts as seen.
template <class T, bool kStatus>
void MaskedSpan(ImagePass<T>& p, const ImageInput& in, uint64_t y, uint64_t first, uint64_t end, bool all,
                bool avx2) noexcept {
  const uint64_t at = y * in.width + first, n = end - first;
  const uint8_t* status = kStatus ? in.status + at : nullptr;
  const auto x = static_cast<int32_t>(first), row = static_cast<int32_t>(y);
  if (all) {
    Pass<T, false, kStatus>(p, in.elements + at * sizeof(T), at, n, nullptr, status, x, row, avx2);
    if constexpr (!kStatus) p.seen += n;
  } else {
    Pass<T, true, kStatus>(p, in.elements + at * sizeof(T), at, n, in.mask + y * in.maskStride + first, status, x,
                           row, avx2);
  }
}

// The fields of the record a pass defines, from its state.
template <class T, bool kMask, bool kStatus>
void Conclude(CStats& s, const ImagePass<T>& p, const ImageInput& in) noexcept {
  const uint64_t width = in.width, height = in.height, pixels = width * height;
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
    if (p.seen > p.unfinite) PutExtremes(s, p.all, true, position);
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

template <class T, bool kMask, bool kStatus>
void ImageForm(CStats& s, const ImageInput& in) noexcept {
  ImagePass<T> p;
  const bool avx2 = kAvx2Path<T> && UseAvx2() && !in.scalarOnly;
  if constexpr (kMask) {
    // Pixels outside a row's span of selected ones take no part: they are not read.
    for (uint64_t y = 0; y < in.height; ++y) {
      uint64_t first = 0, end = 0;
      bool all = false;
      if (!RowSpan(in, y, first, end, all)) continue;
      if (all) p.TakeBox(static_cast<int32_t>(first), static_cast<int32_t>(end - 1), static_cast<int32_t>(y));
      MaskedSpan<T, kStatus>(p, in, y, first, end, all, avx2);
    }
  } else {
    Pass<T, kMask, kStatus>(p, in.elements, 0, in.width * in.height, nullptr, in.status, 0, 0, avx2);
  }
  Conclude<T, kMask, kStatus>(s, p, in);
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
