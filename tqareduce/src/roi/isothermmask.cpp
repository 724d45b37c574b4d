// The isotherm mask: one loop over the element type, instantiated for the nine numeric
// types from the list statistics use. The test is the same for all, min <= v <= max in
// double; the integer and float loops take it in their own type, with limits made so
// that it gives the same answers, which lets the compiler vectorise them.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "stats/statskernels.h"
#include "tqa/numcast.h"
#include "tqareduce/isotherm.h"

namespace tqa::reduce {

namespace {

using stats::StatsTypeIndex;
using stats::TypeList;

using Kernel = void (*)(const TypedImageView& image, const TypedImageView& mask, double min, double max,
                        bool invert) noexcept;

// Integers of up to 32 bits are exact doubles, so min <= v <= max holds exactly when
// ceil(min) <= v <= floor(max) in the element type itself, which is cheaper to test.
template <class T>
inline constexpr bool kExactIntegers = std::is_integral_v<T> && sizeof(T) <= 4;

template <class T>
struct SBounds {
  T lo{}, hi{};
  bool empty = true;
};

template <class T>
SBounds<T> IntegerBounds(double min, double max) noexcept {
  const double lo = std::ceil(min), hi = std::floor(max);
  constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double highest = static_cast<double>(std::numeric_limits<T>::max());
  // NaN limits, crossed limits and limits wholly beyond the type hold no value.
  if (!(lo <= hi) || lo > highest || hi < lowest) return {};
  return {num::saturate_to<T>(lo), num::saturate_to<T>(hi), false};
}

// For floats the limits become floats: min <= v exactly when the smallest float not below
// min is <= v, and likewise for max, so the test needs no widening. NaN stays NaN.
float FloatAtLeast(double m) noexcept {
  if (!(m > -std::numeric_limits<double>::infinity())) return static_cast<float>(m);  // NaN, -inf
  if (m > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (m < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
  float f = static_cast<float>(m);
  if (static_cast<double>(f) < m) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

float FloatAtMost(double m) noexcept { return -FloatAtLeast(-m); }

template <class T>
void MaskOf(const TypedImageView& image, const TypedImageView& mask, double min, double max, bool invert) noexcept {
  // Sizes as locals: the mask bytes written could alias the views, which would keep the
  // compiler from counting (and vectorising) the loops.
  const uint64_t width = image.width, height = image.height, maskStride = mask.rowStride;
  // Rows are whole elements apart: a stride that is no multiple of the element width
  // is cut down to one, as the element index defines.
  const uint64_t rowBytes = image.rowStride / sizeof(T) * sizeof(T);
  const auto* base = static_cast<const uint8_t*>(image.data);
  auto* out = static_cast<uint8_t*>(mask.data);
  const int flip = invert ? 1 : 0;
  if constexpr (kExactIntegers<T>) {
    const SBounds<T> bounds = IntegerBounds<T>(min, max);
    const T lo = bounds.lo, hi = bounds.hi;
    for (uint64_t y = 0; y < height; ++y) {
      const uint8_t* row = base + y * rowBytes;
      uint8_t* maskRow = out + y * maskStride;
      if (bounds.empty) {
        std::memset(maskRow, flip, width);
        continue;
      }
      for (uint64_t x = 0; x < width; ++x) {
        const T v = num::load<T>(row + x * sizeof(T));
        maskRow[x] = static_cast<uint8_t>((static_cast<int>(v >= lo) & static_cast<int>(v <= hi)) ^ flip);
      }
    }
  } else if constexpr (std::is_same_v<T, float>) {
    const float lo = FloatAtLeast(min), hi = FloatAtMost(max);
    for (uint64_t y = 0; y < height; ++y) {
      const uint8_t* row = base + y * rowBytes;
      uint8_t* maskRow = out + y * maskStride;
      for (uint64_t x = 0; x < width; ++x) {
        const float v = num::load<float>(row + x * sizeof(float));
        maskRow[x] = static_cast<uint8_t>((static_cast<int>(lo <= v) & static_cast<int>(v <= hi)) ^ flip);
      }
    }
  } else {
    for (uint64_t y = 0; y < height; ++y) {
      const uint8_t* row = base + y * rowBytes;
      uint8_t* maskRow = out + y * maskStride;
      // Both comparisons are false for NaN, so it is never inside.
      for (uint64_t x = 0; x < width; ++x) {
        const double v = static_cast<double>(num::load<T>(row + x * sizeof(T)));
        maskRow[x] = static_cast<uint8_t>((static_cast<int>(min <= v) & static_cast<int>(v <= max)) ^ flip);
      }
    }
  }
}

template <class... T>
constexpr std::array<Kernel, sizeof...(T)> KernelTable(TypeList<T...>) noexcept {
  return {&MaskOf<T>...};
}

// The element types of statistics are those of isotherms.
constexpr auto kKernels = KernelTable(stats::StatsTypes{});

}  // namespace

void UpdateIsothermBitmask(TypedImageView image, TypedImageView mask, double min, double max, bool invert) {
  const int index = StatsTypeIndex(image.type);
  if (index < 0 || image.data == nullptr || mask.data == nullptr || image.empty()) return;
  // The mask must hold every pixel of the image, and the image's rows their pixels.
  if (mask.width < image.width || mask.height < image.height || mask.rowStride < image.width) return;
  if (image.height > 1 && image.rowStride / static_cast<uint64_t>(DataTypeWidth(image.type)) < image.width) return;
  kKernels[static_cast<size_t>(index)](image, mask, min, max, invert);
}

void UpdateIsothermBitmask(TypedImageView image, std::shared_ptr<SRoi> roi, EIsothermUnit unit) {
  if (!roi || !roi->bitmask) return;
  const size_t u = static_cast<size_t>(unit) % kIsothermUnitCount;
  TypedImageView mask(roi->bitmask.get(), EDataType::UInt8, roi->bitmaskWidth, roi->bitmaskHeight, roi->bitmaskStride);
  UpdateIsothermBitmask(image, mask, roi->isothermMin[u], roi->isothermMax[u], roi->invert);
}

void UpdateIsothermBitmask(TypedImageView image, std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType) {
  UpdateIsothermBitmask(image, std::move(roi), DataUnitToIsothermUnit(unit, tempType));
}

}  // namespace tqa::reduce
