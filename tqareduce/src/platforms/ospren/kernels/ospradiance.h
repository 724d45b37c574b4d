#pragma once
// The radiance kernels of the Ospren measurement class: the loop templates of the
// object-signal kernels (ospkernels.h) over a chain that goes on from the object signal
// to radiance by the fitted quadratic. Same intake, store, status bytes, forms and
// caller duties: a zero count reads nothing, a null status pointer writes no status
// byte, and the sizes, presets and indices are the caller's to get right.

#include <array>

#include "ospkernels.h"
#include "osptables.h"

namespace tqa::reduce::osp {

// The object-signal settings with the radiance coefficients, copied from one object.
struct RadianceChain {
  struct Settings {
    OspChain::Steps steps;
    double coefficients[3];
  };
  static Settings Of(const COspMeasConv& c) noexcept {
    const double (&k)[3] = OspTables::RadianceCoefficients(c);
    return {OspChain::Of(c), {k[0], k[1], k[2]}};
  }
  static double Run(const Settings& s, uint16_t value, uint32_t& status) noexcept {
    return Radiance(s.coefficients, OspChain::ObjectSignal(s.steps, value, status));
  }
};

// ---- The radiance kernels, 100 instances of each form: the loops of the object-signal
// kernels over the radiance chain. The forms take the arguments of the object-signal forms.

using RadFn = ObjSigFn;
using RadPresetFn = ObjSigPresetFn;
using RadIndexFn = ObjSigListedFn;

template <class D, class S>
inline constexpr RadFn imgToRadKernel = &RunOne<D, S, RadianceChain>;
template <class D, class S>
inline constexpr RadFn imgToRadKernelAvx2 = &RunOneAvx2<D, S, RadianceChain>;
template <class D, class S>
inline constexpr RadPresetFn imgToRadPresetKernel = &RunPreset<D, S, RadianceChain>;
template <class D, class S>
inline constexpr RadIndexFn imgToRadIndexKernel = &RunListed<D, S, RadianceChain>;

// Each table in a translation unit of its own, so that the instances compile in parallel.
extern const std::array<RadFn, lut::kPairEntries> RadKernels;
extern const std::array<RadFn, lut::kPairEntries> RadKernelsAvx2;
extern const std::array<RadPresetFn, lut::kPairEntries> RadPresetKernels;
extern const std::array<RadIndexFn, lut::kPairEntries> RadIndexKernels;

}  // namespace tqa::reduce::osp
