// Counts to temperature over parameter records, selector and selector + index forms: 40
// kernels.
#include "paramkernels.h"
#include "tqareduce/paramconvert.h"

namespace tqa::reduce {

// The slot table fixes one method per slot before the loop, so a pixel only looks it up. A
// disabled slot falls to band Planck and its temperature record is not read, yet its radiance
// record is, so radiance needs a valid entry for every slot below the count that a selector names.
bool params::CountsToTemperatureSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector,
                                      uint32_t count, const bool* enables, const SRadianceParams* radiance,
                                      const STemperatureParams* temperature, const SCommonParams& common) noexcept {
  return Call(kCountsTable<CountsToTemperatureSelectorKernel>, CountsEntry(src.type, dst.type), src, dst, selector,
              count, enables, radiance, temperature, common, slots);
}

// Selector, source and per-pixel background all follow the listed pixel: index[2] = 5 reads
// selector[5] and writes output 2.
bool params::CountsToTemperatureSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector,
                                      const uint32_t* index, uint32_t count, const bool* enables,
                                      const SRadianceParams* radiance, const STemperatureParams* temperature,
                                      const SCommonParams& common) noexcept {
  return Call(kCountsTable<CountsToTemperatureSelectorIndexKernel>, CountsEntry(src.type, dst.type), src, dst, selector,
              index, count, enables, radiance, temperature, common, slots);
}

// Record and enable arrays of four entries are enough, as slots 4 to 7 are not reached through
// this form.
bool CountsToTemperature(STypedData src, STypedData dst, const uint8_t* selector, uint32_t count, const bool* enables,
                         const SRadianceParams* radiance, const STemperatureParams* temperature,
                         const SCommonParams& common) noexcept {
  return params::CountsToTemperatureSlots(params::kSlots, src, dst, selector, count, enables, radiance, temperature,
                                          common);
}

// With selector[index[i]] = 4, output i is NaN though the call returns true; false comes only from
// a type pair without a kernel.
bool CountsToTemperature(STypedData src, STypedData dst, const uint8_t* selector, const uint32_t* index, uint32_t count,
                         const bool* enables, const SRadianceParams* radiance, const STemperatureParams* temperature,
                         const SCommonParams& common) noexcept {
  return params::CountsToTemperatureSlots(params::kSlots, src, dst, selector, index, count, enables, radiance,
                                          temperature, common);
}

}  // namespace tqa::reduce
