#pragma once
// The temperature kernels of the Ospren measurement class: the loop templates of the
// object-signal kernels (ospkernels.h) with a chain that goes on from the object signal to
// Kelvin and to the requested scale, 100 instances of each of the three forms. Intake,
// store and status bytes are those of the object-signal kernels.
//
// Caller duties, tested nowhere: dst and src hold count elements and status count bytes;
// the preset form's presets hold count bytes, the index form's indices count entries that
// each name a preset of the map; every preset reached names an object of the array; no
// object changes while a call runs. Overlapping buffers are not supported.

#include <cstdint>

#include "ospkernels.h"
#include "ospsteps.h"
#include "osptables.h"

namespace tqa::reduce::osp {

// The chain: the object signal's steps, then the temperature and the scale. The scale is
// folded into a gain and an offset when the settings are taken, so the loop holds no test
// of it; the logarithm is taken only for a positive signal.
struct TemperatureChain {
  struct Settings {
    OspChain::Steps signal;
    SKelvinConstants kelvin;
    SScaleStep scale;
  };
  static Settings Of(const COspMeasConv& c, const SScaleStep& scale) noexcept {
    return {OspChain::Of(c), OspTables::Kelvin(c), scale};
  }
  static double Run(const Settings& s, uint16_t value, uint32_t& status) noexcept {
    return ApplyScale(s.scale, Kelvin(s.kelvin, OspChain::ObjectSignal(s.signal, value, status)));
  }
};

// objects[presets[i]] and objects[presets[indices[i]]] with the call's scale.
struct TemperaturePresets {
  const COspMeasConv* objects;
  const uint8_t* presets;
  SScaleStep scale;
  TemperatureChain::Settings operator()(std::size_t i) const noexcept {
    return TemperatureChain::Of(objects[presets[i]], scale);
  }
};
struct TemperatureListed {
  const COspMeasConv* objects;
  const uint32_t* indices;
  const uint8_t* presets;
  SScaleStep scale;
  TemperatureChain::Settings operator()(std::size_t i) const noexcept {
    return TemperatureChain::Of(objects[presets[indices[i]]], scale);
  }
};

template <class D, class S>
void imgToTempKernel(const COspMeasConv& object, void* dst, const void* src, unsigned char* status,
                     unsigned int count, ETempType scale) noexcept {
  if (count == 0) return;
  Run<D, S, TemperatureChain>(dst, src, status, count,
                              OneObject<TemperatureChain>{TemperatureChain::Of(object, ScaleStep(scale))});
}
template <class D, class S>
void imgToTempKernel(const COspMeasConv* objects, void* dst, const void* src, const unsigned char* presets,
                     unsigned char* status, unsigned int count, ETempType scale) noexcept {
  if (count == 0) return;
  Run<D, S, TemperatureChain>(dst, src, status, count, TemperaturePresets{objects, presets, ScaleStep(scale)});
}
template <class D, class S>
void imgToTempKernel(const COspMeasConv* objects, void* dst, const void* src, const unsigned int* indices,
                     const unsigned char* presets, unsigned char* status, unsigned int count,
                     ETempType scale) noexcept {
  if (count == 0) return;
  Run<D, S, TemperatureChain>(dst, src, status, count,
                              TemperatureListed{objects, indices, presets, ScaleStep(scale)});
}

using TempFn = void (*)(const COspMeasConv&, void*, const void*, unsigned char*, unsigned int, ETempType) noexcept;
using TempPresetFn = void (*)(const COspMeasConv*, void*, const void*, const unsigned char*, unsigned char*,
                              unsigned int, ETempType) noexcept;
using TempListedFn = void (*)(const COspMeasConv*, void*, const void*, const unsigned int*, const unsigned char*,
                              unsigned char*, unsigned int, ETempType) noexcept;

// Each table in a translation unit of its own, so that the instances compile in parallel.
extern const std::array<TempFn, lut::kPairEntries> TempKernels;
extern const std::array<TempPresetFn, lut::kPairEntries> TempPresetKernels;
extern const std::array<TempListedFn, lut::kPairEntries> TempListedKernels;

}  // namespace tqa::reduce::osp
