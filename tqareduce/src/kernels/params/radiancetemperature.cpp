// Radiance to temperature over parameter records, all four forms: 16 kernels.
#include "paramkernels.h"
#include "tqareduce/paramconvert.h"

namespace tqa::reduce {

// Each function here converts a typed buffer from radiance to temperature in one step: the source
// and destination type codes give a table entry, and params::Call receives the table of the form's
// kernel, that entry and the call's arguments. The selector forms pass through the
// RadianceToTemperatureSlots functions, which also take a slot count, while the two forms with a
// single parameter record call params::Call directly. The bool result is that of params::Call,
// passed on untouched.
bool params::RadianceToTemperatureSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector,
                                        uint32_t count, const bool* enables, const STemperatureParams* temperature,
                                        const SCommonParams& common) noexcept {
  return Call(kRadianceTable<RadianceToTemperatureSelectorKernel>, RadianceEntry(src.type, dst.type), src, dst,
              selector, count, enables, temperature, common, slots);
}

// The index list goes between selector and count, and slots moves from first parameter to last
// argument, as in the form without a list.
bool params::RadianceToTemperatureSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector,
                                        const uint32_t* index, uint32_t count, const bool* enables,
                                        const STemperatureParams* temperature, const SCommonParams& common) noexcept {
  return Call(kRadianceTable<RadianceToTemperatureSelectorIndexKernel>, RadianceEntry(src.type, dst.type), src, dst,
              selector, index, count, enables, temperature, common, slots);
}

// One temperature record, taken by reference, serves the whole call, so no selector, enables or
// slot count is passed.
bool RadianceToTemperature(STypedData src, STypedData dst, uint32_t count, const STemperatureParams& temperature,
                           const SCommonParams& common) noexcept {
  return params::Call(params::kRadianceTable<params::RadianceToTemperatureKernel>,
                      params::RadianceEntry(src.type, dst.type), src, dst, count, temperature, common);
}

// Fixes the slot count at kSlots; a caller with a different number of slots uses
// RadianceToTemperatureSlots directly.
bool RadianceToTemperature(STypedData src, STypedData dst, const uint8_t* selector, uint32_t count, const bool* enables,
                           const STemperatureParams* temperature, const SCommonParams& common) noexcept {
  return params::RadianceToTemperatureSlots(params::kSlots, src, dst, selector, count, enables, temperature, common);
}

bool RadianceToTemperature(STypedData src, STypedData dst, const uint8_t* selector, const uint32_t* index,
                           uint32_t count, const bool* enables, const STemperatureParams* temperature,
                           const SCommonParams& common) noexcept {
  return params::RadianceToTemperatureSlots(params::kSlots, src, dst, selector, index, count, enables, temperature,
                                            common);
}

// Differs from the selector overload in the pointer type of the third argument and in taking one
// record by reference.
bool RadianceToTemperature(STypedData src, STypedData dst, const uint32_t* index, uint32_t count,
                           const STemperatureParams& temperature, const SCommonParams& common) noexcept {
  return params::Call(params::kRadianceTable<params::RadianceToTemperatureIndexKernel>,
                      params::RadianceEntry(src.type, dst.type), src, dst, index, count, temperature, common);
}

}  // namespace tqa::reduce
