// The preset radiance kernels of every (destination, source) pair.
#include "ospradiance.h"

namespace tqa::reduce::osp {

extern constexpr std::array<RadPresetFn, lut::kPairEntries> RadPresetKernels =
    KernelTable<RadPresetFn>([]<class D, class S>() {
      const RadPresetFn f = imgToRadPresetKernel<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
