#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "tqa/imagefile.h"
#include "tqa/numcast.h"
#include "tqa/parallel.h"

namespace tqa {

namespace {

// The normalised position of index i of n: 0 to 1 from the first to the last; the
// middle when the axis has one pixel (i / (n - 1) would be 0 / 0).
double Position(uint64_t i, uint64_t n) {
  return n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.5;
}

uint64_t Clamp(int64_t index, uint64_t size) {
  if (index < 0) return 0;
  return static_cast<uint64_t>(index) >= size ? size - 1 : static_cast<uint64_t>(index);
}

// Clamped to 0 to 255, then truncated toward zero (the weighted sums are never NaN).
uint8_t ToByte(double v) {
  v = v < 0 ? 0 : v;
  v = v > 255 ? 255 : v;
  return static_cast<uint8_t>(num::trunc_i32(v));
}

// ToByte over eight values at a time. The clamp happens in double as above (max and
// min return the bound for values beyond it), so the truncation never leaves range.
inline void ToBytes8(__m128d v0, __m128d v1, __m128d v2, __m128d v3, uint8_t* out) {
  const __m128d lo = _mm_setzero_pd(), hi = _mm_set1_pd(255);
  const auto clamp = [&](__m128d v) { return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, lo), hi)); };
  const __m128i a = _mm_unpacklo_epi64(clamp(v0), clamp(v1));
  const __m128i b = _mm_unpacklo_epi64(clamp(v2), clamp(v3));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
}

// Source sample positions along one axis, the same for every row or column.
struct SAxis {
  uint64_t index[4];  // clamped indices x0 - 1, x0, x0 + 1, x0 + 2
  double f;           // fraction beyond x0
};

std::vector<SAxis> Axis(uint64_t sourceSize, uint64_t destinationSize) {
  std::vector<SAxis> axis(destinationSize);
  for (uint64_t j = 0; j < destinationSize; ++j) {
    const double x = Position(j, destinationSize) * static_cast<double>(sourceSize) - 0.5;
    const double x0 = std::floor(x);
    const int64_t i0 = num::trunc_i64(x0);
    axis[j].f = x - x0;
    for (int k = 0; k < 4; ++k) axis[j].index[k] = Clamp(i0 - 1 + k, sourceSize);
  }
  return axis;
}

// The Catmull-Rom cubic with t * t and t * t * t worked out once per column or row, and
// the two-tap blend, for one double or a vector of two or four: the sums keep their
// left-to-right order, so every lane matches the plain formula bit for bit. In place and
// always inlined, as the four-wide forms run inside functions compiled for AVX2 and must
// pass no vector by value through code without it.
template <class V>
[[gnu::always_inline]] inline void CubicTo(V& out, const V& p0, const V& p1, const V& p2, const V& p3, const V& t,
                                           const V& t2, const V& t3) {
  out = (-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3) * t3 + (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3) * t2 +
        (-0.5 * p0 + 0.5 * p2) * t + p1;
}
template <class V>
[[gnu::always_inline]] inline void LerpTo(V& out, const V& a, const V& b, const V& g, const V& f) {
  out = g * a + f * b;
}

// Both methods are separable: the horizontal pass of a source row is the same for every
// destination row that reads it, so it is done once into a row of doubles (three per
// destination pixel) and kept while the destination rows still need it. Source rows are
// read in non-decreasing order, so a few slots hold every row in use.
class CRowCache {
 public:
  CRowCache(size_t slots, size_t length) : values_(slots * length), tags_(slots, kNone), length_(length) {}

  // The slot holding source row `row`, filled by `fill(row, slot)` when it is not there;
  // `keep` lists the rows the current destination row needs, whose slots stay.
  template <class FFill>
  const double* Get(uint64_t row, const uint64_t* keep, size_t keepCount, FFill&& fill) {
    for (size_t s = 0; s < tags_.size(); ++s)
      if (tags_[s] == row) return &values_[s * length_];
    for (size_t s = 0; s < tags_.size(); ++s) {
      bool used = false;
      for (size_t k = 0; k < keepCount; ++k) used = used || tags_[s] == keep[k];
      if (!used) {
        tags_[s] = row;
        double* out = &values_[s * length_];
        fill(row, out);
        return out;
      }
    }
    return nullptr;  // not reached: there are as many slots as rows in use
  }

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};
  std::vector<double> values_;
  std::vector<uint64_t> tags_;
  size_t length_;
};

void Nearest(const TypedImageView& s, const TypedImageView& d) {
  std::vector<uint64_t> columns(d.width);
  for (uint64_t j = 0; j < d.width; ++j)
    columns[j] = 3 * Clamp(num::trunc_i64(std::floor(Position(j, d.width) * static_cast<double>(s.width))), s.width);
  const uint8_t* previousSource = nullptr;
  const uint8_t* previousRow = nullptr;
  for (uint64_t i = 0; i < d.height; ++i) {
    const uint64_t row = Clamp(num::trunc_i64(std::floor(Position(i, d.height) * static_cast<double>(s.height))), s.height);
    const uint8_t* src = static_cast<const uint8_t*>(s.data) + row * s.rowStride;
    uint8_t* dst = static_cast<uint8_t*>(d.data) + i * d.rowStride;
    if (src == previousSource && d.rowStride >= 3 * d.width) {
      // An enlarged row repeats the one above it (rows that overlap are written anew).
      std::memcpy(dst, previousRow, 3 * d.width);
    } else {
      for (uint64_t j = 0; j < d.width; ++j) {
        const uint8_t* p = src + columns[j];
        dst[3 * j] = p[0];
        dst[3 * j + 1] = p[1];
        dst[3 * j + 2] = p[2];
      }
    }
    previousSource = src;
    previousRow = dst;
  }
}

// ToByte over sixteen values at a time, clamped in double as ToByte does.
[[gnu::target("avx2")]] inline __m128i ClampToInt32(__m256d v) {
  return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255)));
}
[[gnu::target("avx2")]] inline void ToBytes16(__m256d v0, __m256d v1, __m256d v2, __m256d v3, uint8_t* out) {
  const __m128i a = _mm_packs_epi32(ClampToInt32(v0), ClampToInt32(v1));
  const __m128i b = _mm_packs_epi32(ClampToInt32(v2), ClampToInt32(v3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
}

// k doubles from p into a double or a vector of k, and a constant into every lane.
template <class V>
[[gnu::always_inline]] inline void LoadTo(V& v, const double* p) {
  std::memcpy(&v, p, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline void SplatTo(V& v, double c) {
  v = V{} + c;
}

// One destination row of each method: its horizontal rows and vertical weights, with
// At(e, out) giving the formula's value at element e for a double or a vector.
struct SLerpRow {
  const double* h0;
  const double* h1;
  double g, f;
  template <class V>
  [[gnu::always_inline]] void At(size_t e, V& out) const {
    V a, b, vg, vf;
    LoadTo(a, h0 + e);
    LoadTo(b, h1 + e);
    SplatTo(vg, g);
    SplatTo(vf, f);
    LerpTo(out, a, b, vg, vf);
  }
};

struct SCubicRow {
  const double* h[4];
  double t, t2, t3;
  template <class V>
  [[gnu::always_inline]] void At(size_t e, V& out) const {
    V p0, p1, p2, p3, vt, vt2, vt3;
    LoadTo(p0, h[0] + e);
    LoadTo(p1, h[1] + e);
    LoadTo(p2, h[2] + e);
    LoadTo(p3, h[3] + e);
    SplatTo(vt, t);
    SplatTo(vt2, t2);
    SplatTo(vt3, t3);
    CubicTo(out, p0, p1, p2, p3, vt, vt2, vt3);
  }
};

// The vertical pass of one destination row: n bytes of row.At. The baseline takes two
// doubles per operation, AVX2 four; the rest go one at a time. The row is taken by value,
// so that its weights, which no byte store can alias, stay in registers.
template <class Row>
void VerticalSse2(size_t n, uint8_t* dst, const Row row) {
  size_t e = 0;
  for (; e + 8 <= n; e += 8) {
    __m128d v0, v1, v2, v3;
    row.At(e, v0);
    row.At(e + 2, v1);
    row.At(e + 2 * 2, v2);
    row.At(e + 3 * 2, v3);
    ToBytes8(v0, v1, v2, v3, dst + e);
  }
  for (; e < n; ++e) {
    double v;
    row.At(e, v);
    dst[e] = ToByte(v);
  }
}

template <class Row>
[[gnu::target("avx2")]] void VerticalAvx2(size_t n, uint8_t* dst, const Row row) {
  size_t e = 0;
  for (; e + 16 <= n; e += 16) {
    __m256d v0, v1, v2, v3;
    row.At(e, v0);
    row.At(e + 4, v1);
    row.At(e + 2 * 4, v2);
    row.At(e + 3 * 4, v3);
    ToBytes16(v0, v1, v2, v3, dst + e);
  }
  for (; e < n; ++e) {
    double v;
    row.At(e, v);
    dst[e] = ToByte(v);
  }
}

template <bool Avx2, class Row>
void Vertical(size_t n, uint8_t* dst, const Row& row) {
  if constexpr (Avx2) {
    VerticalAvx2(n, dst, row);
  } else {
    VerticalSse2(n, dst, row);
  }
}

// Destination rows in parallel, each chunk of rows with its own cache of horizontal rows
// (a row at the seam of two chunks is worked out by both, to the same values). Rows that
// share bytes with each other or with the source are written in order, as a loop would.
template <class FChunk>
void Rows(const TypedImageView& s, const TypedImageView& d, const FChunk& chunk) {
  const uint64_t rowBytes = 3 * d.width;
  const auto db = reinterpret_cast<uintptr_t>(d.data), sb = reinterpret_cast<uintptr_t>(s.data);
  const uint64_t dSpan = (d.height - 1) * d.rowStride + rowBytes, sSpan = (s.height - 1) * s.rowStride + 3 * s.width;
  const bool apart = d.rowStride >= rowBytes && (db + dSpan <= sb || sb + sSpan <= db);
  if (apart && d.height > 1) {
    tqa::parallel_for_chunks(0, static_cast<int64_t>(d.height), [&](int64_t b, int64_t e) {
      chunk(static_cast<uint64_t>(b), static_cast<uint64_t>(e));
    });
  } else {
    chunk(0, d.height);
  }
}

// Per destination pixel: the byte offsets of the two source pixels and their weights.
struct SLinearTap {
  uint64_t a, b;
  double gx, fx;
};

template <bool Avx2>
void Bilinear(const TypedImageView& s, const TypedImageView& d) {
  const size_t n = 3 * d.width;
  std::vector<SLinearTap> taps(d.width);
  {
    const std::vector<SAxis> axis = Axis(s.width, d.width);
    for (uint64_t j = 0; j < d.width; ++j) taps[j] = {3 * axis[j].index[1], 3 * axis[j].index[2], 1 - axis[j].f, axis[j].f};
  }
  const auto fill = [&](uint64_t row, double* out) {
    const uint8_t* r = static_cast<const uint8_t*>(s.data) + row * s.rowStride;
    for (const SLinearTap& t : taps) {
      const uint8_t* pa = r + t.a;
      const uint8_t* pb = r + t.b;
      for (int c = 0; c < 3; ++c) {
        const double a = pa[c], b = pb[c];
        LerpTo(out[c], a, b, t.gx, t.fx);
      }
      out += 3;
    }
  };
  const std::vector<SAxis> rowAxis = Axis(s.height, d.height);
  Rows(s, d, [&](uint64_t first, uint64_t last) {
    CRowCache cache(2, n);
    for (uint64_t i = first; i < last; ++i) {
      const SAxis& ry = rowAxis[i];
      const uint64_t* keep = ry.index + 1;
      const double* h0 = cache.Get(ry.index[1], keep, 2, fill);
      const double* h1 = cache.Get(ry.index[2], keep, 2, fill);
      const double fy = ry.f, gy = 1 - fy;
      uint8_t* dst = static_cast<uint8_t*>(d.data) + i * d.rowStride;
      Vertical<Avx2>(n, dst, SLerpRow{h0, h1, gy, fy});
    }
  });
}

struct SCubicTap {
  uint64_t index[4];  // byte offsets of the four source pixels
  double t, t2, t3;
};

template <bool Avx2>
void Bicubic(const TypedImageView& s, const TypedImageView& d) {
  const size_t n = 3 * d.width;
  std::vector<SCubicTap> taps(d.width);
  {
    const std::vector<SAxis> axis = Axis(s.width, d.width);
    for (uint64_t j = 0; j < d.width; ++j) {
      const double t = axis[j].f;
      SCubicTap& tap = taps[j];
      for (int k = 0; k < 4; ++k) tap.index[k] = 3 * axis[j].index[k];
      tap.t = t;
      tap.t2 = t * t;
      tap.t3 = t * t * t;
    }
  }
  const auto fill = [&](uint64_t row, double* out) {
    const uint8_t* r = static_cast<const uint8_t*>(s.data) + row * s.rowStride;
    for (const SCubicTap& t : taps) {
      const uint8_t* p0 = r + t.index[0];
      const uint8_t* p1 = r + t.index[1];
      const uint8_t* p2 = r + t.index[2];
      const uint8_t* p3 = r + t.index[3];
      for (int c = 0; c < 3; ++c) {
        const double q0 = p0[c], q1 = p1[c], q2 = p2[c], q3 = p3[c];
        CubicTo(out[c], q0, q1, q2, q3, t.t, t.t2, t.t3);
      }
      out += 3;
    }
  };
  const std::vector<SAxis> rowAxis = Axis(s.height, d.height);
  Rows(s, d, [&](uint64_t first, uint64_t last) {
    CRowCache cache(4, n);
    for (uint64_t i = first; i < last; ++i) {
      const SAxis& ry = rowAxis[i];
      const double* h[4];
      for (int k = 0; k < 4; ++k) h[k] = cache.Get(ry.index[k], ry.index, 4, fill);
      const double t = ry.f, t2 = t * t, t3 = t * t * t;
      uint8_t* dst = static_cast<uint8_t*>(d.data) + i * d.rowStride;
      Vertical<Avx2>(n, dst, SCubicRow{{h[0], h[1], h[2], h[3]}, t, t2, t3});
    }
  });
}

}  // namespace

void ResizeImage(TypedImageView source, TypedImageView destination, int method) {
  if (method < kResizeNearest || method > kResizeBicubic) return;
  if (destination.height == 0 || destination.width == 0) return;
  if (source.width == 0 || source.height == 0 || !source.data || !destination.data) return;
  if (method == kResizeNearest)
    Nearest(source, destination);
  else if (method == kResizeBilinear)
    (platform::CpuHas(platform::kCpuAvx2) ? Bilinear<true> : Bilinear<false>)(source, destination);
  else
    (platform::CpuHas(platform::kCpuAvx2) ? Bicubic<true> : Bicubic<false>)(source, destination);
}

}  // namespace tqa
