#pragma once
// GetStats' kernels: one template over the element type for each form, instantiated from
// the type lists below: the image form (statsimage.h) in statsimage_exact.cpp, with its
// AVX2 runs, and statsimage_ordered.cpp, the span form in statsspan.cpp.
//
// The results are those of one sequential pass that adds every value and its square to
// double sums in raster order. Where that order can be left without changing a bit, the
// kernels leave it: integer values of at most 16 bits and their squares are exact
// doubles, and so is every partial sum while its magnitude stays within 2^53, so up to
// that bound the sums are kept as integers, in any order. A run that could cross the
// bound continues with the double sums from the exact value reached. Floating-point and
// wider integer data are always summed in order.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "tqa/numcast.h"
#include "tqareduce/stats.h"

namespace tqa::reduce::stats {

template <class... T>
struct TypeList {};

// The element types with statistics, in EDataType order: Int8 to Int64, Flt32, Flt64. The
// image form takes the first four (whose sums may be exact integers, EDataType 0 to 3)
// apart from the others.
using StatsTypes = TypeList<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, float, double>;
using ExactTypes = TypeList<int8_t, uint8_t, int16_t, uint16_t>;
using OrderedTypes = TypeList<int32_t, uint32_t, int64_t, float, double>;
inline constexpr std::size_t kStatsTypeCount = 9;
inline constexpr std::size_t kExactTypeCount = 4;

// Position of an element type in StatsTypes, or -1 (UInt64, colour types, None, others).
constexpr int StatsTypeIndex(EDataType type) noexcept {
  switch (type) {
    case EDataType::Int8: case EDataType::UInt8: case EDataType::Int16: case EDataType::UInt16:
    case EDataType::Int32: case EDataType::UInt32: case EDataType::Int64:
      return static_cast<int>(type);
    case EDataType::Flt32: return 7;
    case EDataType::Flt64: return 8;
    default: return -1;
  }
}

// Values are compared as doubles. Every element type but Int64 converts to double without
// loss, so comparing the elements themselves orders them alike and costs less; Int64 is
// compared after its rounding to the nearest double, as the definition has it.
template <class T>
using Key = std::conditional_t<std::is_same_v<T, int64_t>, double, T>;

// The types whose values and squares are exact doubles and whose sums may be integers.
template <class T>
inline constexpr bool kExactSums = std::is_integral_v<T> && sizeof(T) <= 2;

inline constexpr uint64_t kExactLimit = uint64_t{1} << 53;

// Finish's moments: mean, population variance from the running sum of squares, deviation.
// Rounding can take sum-of-squares / count - mean^2 slightly below 0 (a constant input of
// 0.1); the variance is then 0, not a negative value whose root is NaN.
void FinishMoments(CStats& s) noexcept;
// Centre of the bounding box: the sum of the two corner coordinates, taken as a float and
// halved in single precision.
void FinishCenterPosition(CStats& s) noexcept;
// The differences of the box corners plus one, wrapping around in 32 bits.
void BoxSize(CStats& s) noexcept;

// The smallest and the largest value of a pass with their input positions. The first
// sample sets both; a later one replaces an extreme only when it lies strictly beyond it,
// so the first of equal values stays and NaN never replaces (a first NaN stays).
template <class K>
struct Extremes {
  K min{};
  K max{};
  uint64_t minAt = 0;
  uint64_t maxAt = 0;

  void First(K v, uint64_t at) noexcept {
    min = max = v;
    minAt = maxAt = at;
  }
  void Next(K v, uint64_t at) noexcept {
    if (v > max) {
      max = v;
      maxAt = at;
    } else if (v < min) {
      min = v;
      minAt = at;
    }
  }
  void Take(K v, uint64_t at, uint64_t before) noexcept {
    if (before == 0) {
      First(v, at);
    } else {
      Next(v, at);
    }
  }
};

// Writes a pass's extremes into the record, the valid ones or (all) the all-pixel ones:
// the input positions as the indices, position() giving their pixels.
template <class K, class Position>
void PutExtremes(CStats& s, const Extremes<K>& e, bool all, Position position) noexcept {
  (all ? s.allMinValue : s.minValue) = static_cast<double>(e.min);
  (all ? s.allMaxValue : s.maxValue) = static_cast<double>(e.max);
  (all ? s.allMinIndex : s.minIndex) = static_cast<uint32_t>(e.minAt);
  (all ? s.allMaxIndex : s.maxIndex) = static_cast<uint32_t>(e.maxAt);
  (all ? s.allMinPosition : s.minPosition) = position(e.minAt);
  (all ? s.allMaxPosition : s.maxPosition) = position(e.maxAt);
}
// Where every considered pixel is valid: the all-pixel extremes are the valid ones, also
// those the record held when a pass had none.
void CopyValidToAll(CStats& s) noexcept;

// The sums of the values and of their squares, in the order of the samples.
struct Moments {
  double sum = 0;
  double squares = 0;
  void Add(double v) noexcept {
    sum += v;
    squares += v * v;
  }
};

// The state of one image-form pass. Raster indices stand for positions until the end.
template <class T>
struct ImagePass {
  Extremes<Key<T>> valid;  // over the valid pixels
  Extremes<Key<T>> all;    // over the considered pixels (kept with a status image only)
  uint64_t count = 0;      // valid pixels
  uint64_t seen = 0;       // considered pixels (counted with a mask or a status image)
  uint64_t unfinite = 0;   // of them, those whose value is not finite (the scalar runs')
  uint8_t flags = 0;
  // With a mask: the box of the considered pixels, valid once seen > 0.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // Exact integer sums while exact is true, the ordered double sums after.
  bool exact = kExactSums<T>;
  int64_t exactSum = 0;
  uint64_t exactSquares = 0;
  Moments moments;

  // Whether n more values keep every partial sum within the exact range.
  bool ExactFits(uint64_t n) const noexcept {
    constexpr uint64_t most = static_cast<uint64_t>(std::numeric_limits<T>::max());
    constexpr uint64_t least = static_cast<uint64_t>(-static_cast<int64_t>(std::numeric_limits<T>::min()));
    constexpr uint64_t magnitude = most > least ? most : least;
    const uint64_t sum = static_cast<uint64_t>(exactSum < 0 ? -exactSum : exactSum);
    return sum + n * magnitude <= kExactLimit && exactSquares + n * magnitude * magnitude <= kExactLimit;
  }
  // From here on the ordered double sums, starting from the exact values reached.
  void LeaveExact() noexcept {
    moments.sum = static_cast<double>(exactSum);
    moments.squares = static_cast<double>(exactSquares);
    exact = false;
  }
  // With a mask, before seen counts them: considered pixels of row y from column first
  // to last into the box.
  void TakeBox(int32_t first, int32_t last, int32_t y) noexcept {
    if (seen == 0) {
      left = first;
      right = last;
      top = y;
    } else {
      left = first < left ? first : left;
      right = last > right ? last : right;
    }
    bottom = y;
  }
  double Sum() const noexcept { return exact ? static_cast<double>(exactSum) : moments.sum; }
  double Squares() const noexcept { return exact ? static_cast<double>(exactSquares) : moments.squares; }
};

// One run of n pixels of a row (with a mask) or of the raster (without): elements, mask
// and status point at the run's first pixel, at is its raster index, x and y its column
// and row (used with a mask). Exact selects the integer sums.
template <class T, bool kMask, bool kStatus, bool kExact>
void ScalarRun(ImagePass<T>& pass, const unsigned char* elements, uint64_t at, uint64_t n,
               const uint8_t* mask, const uint8_t* status, int32_t x, int32_t y) noexcept {
  // A local copy stays in registers: stores into the pass through a reference could alias
  // the byte images and would be reloaded around every pixel.
  ImagePass<T> p = pass;
  for (uint64_t i = 0; i < n; ++i) {
    if constexpr (kMask) {
      if (mask[i] == 0) continue;
    }
    const T e = num::load<T>(elements + i * sizeof(T));
    const Key<T> k = static_cast<Key<T>>(e);
    if constexpr (kMask) {
      const int32_t col = x + static_cast<int32_t>(i);
      if (p.seen == 0) {
        p.left = p.right = col;
        p.top = y;
      } else if (col < p.left) {
        p.left = col;
      } else if (col > p.right) {
        p.right = col;
      }
      p.bottom = y;
    }
    // A value that is not finite was not computed: the pixel is the region's (its box, its
    // status in the flags), but its value enters no sum and no extreme.
    bool finite = true;
    if constexpr (std::is_floating_point_v<T>) finite = std::isfinite(e);
    if constexpr (kStatus) {
      if (finite) p.all.Take(k, at + i, p.seen - p.unfinite);
    }
    if constexpr (kMask || kStatus) ++p.seen;
    if (!finite) ++p.unfinite;
    if constexpr (kStatus) {
      const uint8_t s = status[i];
      if ((s & kStatsExcluded) != 0) continue;
      p.flags |= s;
    }
    if (!finite) continue;
    p.valid.Take(k, at + i, p.count);
    ++p.count;
    if constexpr (kExact) {
      p.exactSum += static_cast<int64_t>(e);
      p.exactSquares += static_cast<uint64_t>(static_cast<int64_t>(e) * static_cast<int64_t>(e));
    } else {
      p.moments.Add(static_cast<double>(e));
    }
  }
  pass = p;
}

// The checked inputs of the image form.
struct ImageInput {
  const unsigned char* elements;
  uint64_t width;
  uint64_t height;
  const uint8_t* mask;  // null without a mask
  uint64_t maskStride;
  const uint8_t* status;  // null without a status image
  // The scalar passes only, which leave out values that are not finite; the AVX2 float
  // path adds every value, and a record whose sum it leaves non-finite is taken again so.
  bool scalarOnly = false;
};

// The checked inputs of the span form.
struct SpanInput {
  const unsigned char* values;
  const uint8_t* status;
  const uint32_t* indices;
  uint64_t count;
  const uint8_t* view;  // null without a frame status image
  uint32_t width;
  uint32_t height;
};

using ImageKernel = void (*)(CStats&, const ImageInput&) noexcept;

// Whether the kernels may take their AVX2 paths (defined in statsimage_exact.cpp).
bool UseAvx2() noexcept;

// The image form of several regions of one Flt32 image at once on the AVX2 path: record
// i as the image form gives it for inputs[i], the inputs differing in their masks only.
// Each row is read once for all of them, and where regions overlap their steps go side
// by side, so that the chains of their ordered sums overlap. Defined in
// statsimage_ordered.cpp.
void FloatRegions(CStats* const* records, const ImageInput* inputs, std::size_t count) noexcept;
// False when an index lies outside the frame; the record is then untouched.
using SpanKernel = bool (*)(CStats&, const SpanInput&) noexcept;

// In the order of their type lists.
extern const std::array<ImageKernel, kExactTypeCount> kExactImageKernels;
extern const std::array<ImageKernel, kStatsTypeCount - kExactTypeCount> kOrderedImageKernels;
extern const std::array<SpanKernel, kStatsTypeCount> kSpanKernels;

}  // namespace tqa::reduce::stats
