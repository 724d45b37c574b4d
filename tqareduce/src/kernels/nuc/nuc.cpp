/*
 * Looks up a kernel by destination and source element type and runs it with gains, offsets and a
 * position map, taken from one set or from several sets that index bytes choose between. The
 * ApplyNUC forms return nothing, so a refused type or null data pointer goes unreported. They
 * compare no array lengths; the two validity functions do that from the counts in SNUCSet, and
 * have to be called separately beforehand.
 */
#include "tqareduce/nuc.h"

#include <algorithm>
#include <array>
#include <limits>

#include "nuckernels.h"

namespace tqa::reduce {

namespace {

template <class... D>
constexpr std::array<nuc::Kernels (*)(int) noexcept, sizeof...(D)> KernelRows(nuc::TypeList<D...>) {
  return {&nuc::KernelsInto<D>...};
}

constexpr auto kRows = KernelRows(nuc::ElementTypes{});

// The kernels of the pair, or false when a type is not handled.
bool Select(STypedData dst, STypedData src, nuc::Kernels& kernels) noexcept {
  const int d = nuc::TypeIndex(dst.type);
  const int s = nuc::TypeIndex(src.type);
  // A negative index marks an unhandled type and must be caught before it is used as a row number.
  if (d < 0 || s < 0 || dst.data == nullptr || src.data == nullptr) return false;
  kernels = kRows[static_cast<std::size_t>(d)](s);
  return true;
}

}  // namespace

void ApplyNUC(STypedData dst, STypedData src, uint32_t count, const float* gains, const int16_t* offsets,
              const uint32_t* badPixelMap, bool clamp, double minValue, double maxValue) noexcept {
  nuc::Kernels k;
  if (Select(dst, src, k)) k.set(dst.data, src.data, count, gains, offsets, badPixelMap, clamp, minValue, maxValue);
}

void ApplyNUC(STypedData dst, STypedData src, const uint8_t* setIndex, uint32_t count, const float* const* gains,
              const int16_t* const* offsets, const uint32_t* const* badPixelMaps, bool clamp, double minValue,
              double maxValue) noexcept {
  nuc::Kernels k;
  if (Select(dst, src, k) && setIndex && gains && offsets && badPixelMaps) {
    k.planes(dst.data, src.data, setIndex, count, gains, offsets, badPixelMaps, clamp, minValue, maxValue);
  }
}

bool IsNUCSetValid(const SNUCSet& set, uint32_t count, uint64_t sourceCount) noexcept {
  if (!nuc::CountApplies(count)) return true;  // nothing is read
  // Every position read must lie below each of these.
  uint64_t limit = sourceCount;
  if (set.gains) limit = std::min(limit, set.gainCount);
  if (set.offsets) limit = std::min(limit, set.offsetCount);
  // Without a map the positions are 0 to count - 1: with a limit of 80, a count of 80 passes and
  // 81 fails. With a map its entries are the positions, so 79 passes and 80 fails, whatever the
  // count.
  if (!set.badPixelMap) return count <= limit;
  if (set.mapCount < count) return false;
  return std::all_of(set.badPixelMap, set.badPixelMap + count, [limit](uint32_t j) { return j < limit; });
}

bool AreNUCPlanesValid(const uint8_t* setIndex, uint32_t count, const SNUCSet* sets, uint32_t setCount,
                       uint64_t sourceCount) noexcept {
  if (!nuc::CountApplies(count)) return true;
  if (!setIndex || !sets) return false;
  // Each set named is checked once, over all of its entries.
  std::array<bool, 256> named{};
  for (uint32_t i = 0; i < count; ++i) named[setIndex[i]] = true;
  for (uint32_t h = 0; h < named.size(); ++h) {
    if (!named[h]) continue;
    // The range test comes first, so that sets is not read past setCount.
    if (h >= setCount || !IsNUCSetValid(sets[h], count, sourceCount)) return false;
  }
  return true;
}

}  // namespace tqa::reduce
