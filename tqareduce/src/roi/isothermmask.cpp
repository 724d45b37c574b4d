// The isotherm mask: one loop over the element type, instantiated for the nine numeric
// types from the list statistics use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

template <class T>
void MaskOf(const TypedImageView& image, const TypedImageView& mask, double min, double max, bool invert) noexcept {
  // Rows are whole elements apart: a stride that is no multiple of the element width
  // is cut down to one, as the element index defines.
  const uint64_t rowElements = image.rowStride / sizeof(T);
  const auto* base = static_cast<const uint8_t*>(image.data);
  auto* out = static_cast<uint8_t*>(mask.data);
  for (uint64_t y = 0; y < image.height; ++y) {
    const uint8_t* row = base + y * rowElements * sizeof(T);
    uint8_t* maskRow = out + y * mask.rowStride;
    for (uint64_t x = 0; x < image.width; ++x) {
      const double v = static_cast<double>(num::load<T>(row + x * sizeof(T)));
      const bool inside = min <= v && v <= max;
      maskRow[x] = inside != invert ? 1 : 0;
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
