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

#include <cmath>
#include <cstdint>

#include "ospkernels.h"
#include "platforms/ospren/math/ospsteps.h"
#include "osptables.h"

namespace tqa::reduce::osp {

// What a loop takes of an object: the object signal's steps, the Planck constants and the
// scale, folded into a gain and an offset so that the loop holds no test of it.
struct TemperatureChain {
  struct Settings {
    OspChain::Steps signal;
    SKelvinConstants kelvin;
    SScaleStep scale;
  };
  static Settings Of(const COspMeasConv& c, const SScaleStep& scale) noexcept {
    return {OspChain::Of(c), OspTables::Kelvin(c), scale};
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

// The object-signal loop (ospkernels.h) in three passes over a block: the signal and the
// logarithm's argument, without a branch, so that it vectorises; the logarithms, one call
// each and none for a signal that is not positive; then the temperature in its scale and
// the stores, vectorised again. Fused, the clip step's selects become branches on the data
// around the call, which the processor mispredicts. out(i, temperature, signal, status)
// stores element i; the table fill stores the signal too.
template <class S, class Objects, class Out>
[[gnu::always_inline]] inline void TemperatureLoop(const void* src, uint32_t count, const Objects& objects,
                                                   const Out& out) noexcept {
  const auto* s = static_cast<const unsigned char*>(src);
  double signals[kBlock];
  double values[kBlock];  // the argument of the logarithm, then the logarithm
  uint32_t flags[kBlock];
  uint32_t positive[kBlock];
  for (std::size_t at = 0; at < count; at += kBlock) {
    const std::size_t n = count - at < kBlock ? count - at : kBlock;
    for (std::size_t k = 0; k < n; ++k) {
      const TemperatureChain::Settings& o = objects(at + k);
      const uint16_t value = imgToLUTIndex(num::load<S>(s + (at + k) * sizeof(S)));
      const double signal = OspChain::ObjectSignal(o.signal, value, flags[k]);
      const double a = o.kelvin.R / signal + o.kelvin.F;
      signals[k] = signal;
      positive[k] = signal > 0.0;
      values[k] = o.kelvin.floor > a ? o.kelvin.floor : a;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (positive[k] != 0) values[k] = std::log(values[k]);
    }
    for (std::size_t k = 0; k < n; ++k) {
      const TemperatureChain::Settings& o = objects(at + k);
      // The quotient of a signal that is not positive (of the argument, not a logarithm) is
      // thrown away: computed and blended, with no branch.
      const double kelvin = OspChain::Blend(positive[k] != 0, o.kelvin.B / values[k], 0.0);
      out(at + k, ApplyScale(o.scale, kelvin), signals[k], flags[k]);
    }
  }
}

// The kernels' stores: the temperature into destination element i, the status byte with
// the bits of a signal that has no temperature (the table fill keeps the chain's flags,
// which its signal and radiance lookups share).
template <class D, bool kStatus>
struct TemperatureOut {
  unsigned char* dst;
  uint8_t* status;
  void operator()(std::size_t i, double temperature, double signal, uint32_t flags) const noexcept {
    num::store<D>(dst + i * sizeof(D), StoreElement<D>(temperature));
    if constexpr (kStatus) status[i] = static_cast<uint8_t>(flags | TemperatureFlags(signal));
  }
};

template <class D, class S, class Objects>
[[gnu::always_inline]] inline void RunTemperature(void* dst, const void* src, uint8_t* status, uint32_t count,
                                                  const Objects& objects) noexcept {
  if (count == 0) return;
  auto* d = static_cast<unsigned char*>(dst);
  if (status != nullptr) {
    TemperatureLoop<S>(src, count, objects, TemperatureOut<D, true>{d, status});
  } else {
    TemperatureLoop<S>(src, count, objects, TemperatureOut<D, false>{d, status});
  }
}

// Flattened: the chain's steps are inlined into every instance, so that the first pass
// vectorises wherever the compiler's own limits would keep a call.
template <class D, class S>
[[gnu::flatten]] void imgToTempKernel(const COspMeasConv& object, void* dst, const void* src, unsigned char* status,
                     unsigned int count, ETempType scale) noexcept {
  RunTemperature<D, S>(dst, src, status, count, OneObject<TemperatureChain>{TemperatureChain::Of(object, ScaleStep(scale))});
}
// The member form with AVX2 registers, for processors that have them (tqa/cpufeatures.h):
// the signal and store passes four doubles per operation, the same bits.
template <class D, class S>
[[gnu::flatten, gnu::target("avx2")]] void imgToTempKernelAvx2(const COspMeasConv& object, void* dst, const void* src,
                                                               unsigned char* status, unsigned int count,
                                                               ETempType scale) noexcept {
  RunTemperature<D, S>(dst, src, status, count, OneObject<TemperatureChain>{TemperatureChain::Of(object, ScaleStep(scale))});
}
template <class D, class S>
[[gnu::flatten]] void imgToTempKernel(const COspMeasConv* objects, void* dst, const void* src, const unsigned char* presets,
                     unsigned char* status, unsigned int count, ETempType scale) noexcept {
  RunTemperature<D, S>(dst, src, status, count, TemperaturePresets{objects, presets, ScaleStep(scale)});
}
template <class D, class S>
[[gnu::flatten]] void imgToTempKernel(const COspMeasConv* objects, void* dst, const void* src, const unsigned int* indices,
                     const unsigned char* presets, unsigned char* status, unsigned int count,
                     ETempType scale) noexcept {
  RunTemperature<D, S>(dst, src, status, count, TemperatureListed{objects, indices, presets, ScaleStep(scale)});
}

using TempFn = void (*)(const COspMeasConv&, void*, const void*, unsigned char*, unsigned int, ETempType) noexcept;
using TempPresetFn = void (*)(const COspMeasConv*, void*, const void*, const unsigned char*, unsigned char*,
                              unsigned int, ETempType) noexcept;
using TempListedFn = void (*)(const COspMeasConv*, void*, const void*, const unsigned int*, const unsigned char*,
                              unsigned char*, unsigned int, ETempType) noexcept;

// Each table in a translation unit of its own, so that the instances compile in parallel.
extern const std::array<TempFn, lut::kPairEntries> TempKernels;
extern const std::array<TempFn, lut::kPairEntries> TempKernelsAvx2;
extern const std::array<TempPresetFn, lut::kPairEntries> TempPresetKernels;
extern const std::array<TempListedFn, lut::kPairEntries> TempListedKernels;

}  // namespace tqa::reduce::osp
