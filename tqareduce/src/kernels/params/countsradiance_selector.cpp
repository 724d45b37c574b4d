// Counts to radiance over parameter records, selector and selector + index forms: 40
// kernels.
#include "paramkernels.h"
#include "tqareduce/paramconvert.h"

namespace tqa::reduce {

// Slot counts above eight are cut to eight, and enables must hold a byte for each remaining slot
// even when count is zero, because the slot table is built first. A disabled slot's pixels are
// still converted from its record, but with the scalar background instead of the per-pixel array.
bool params::CountsToRadianceSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector,
                                   uint32_t count, const bool* enables, const SRadianceParams* radiance,
                                   const SCommonParams& common) noexcept {
  return Call(kCountsTable<CountsToRadianceSelectorKernel>, CountsEntry(src.type, dst.type), src, dst, selector, count,
              enables, radiance, common, slots);
}

// The selector is read at the source pixel, not at the output position: with index[0] = 7, output
// 0 uses selector[7] and source pixel 7.
bool params::CountsToRadianceSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector,
                                   const uint32_t* index, uint32_t count, const bool* enables,
                                   const SRadianceParams* radiance, const SCommonParams& common) noexcept {
  return Call(kCountsTable<CountsToRadianceSelectorIndexKernel>, CountsEntry(src.type, dst.type), src, dst, selector,
              index, count, enables, radiance, common, slots);
}

// A selector of 4 or more gives NaN here, and the call still returns true.
bool CountsToRadiance(STypedData src, STypedData dst, const uint8_t* selector, uint32_t count, const bool* enables,
                      const SRadianceParams* radiance, const SCommonParams& common) noexcept {
  return params::CountsToRadianceSlots(params::kSlots, src, dst, selector, count, enables, radiance, common);
}

bool CountsToRadiance(STypedData src, STypedData dst, const uint8_t* selector, const uint32_t* index, uint32_t count,
                      const bool* enables, const SRadianceParams* radiance, const SCommonParams& common) noexcept {
  return params::CountsToRadianceSlots(params::kSlots, src, dst, selector, index, count, enables, radiance, common);
}

}  // namespace tqa::reduce
