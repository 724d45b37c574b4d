// The single-converter radiance kernels, baseline registers, of every (destination, source) pair.
#include "ospradiance.h"

namespace tqa::reduce::osp {

extern constexpr std::array<RadFn, lut::kPairEntries> RadKernels =
    KernelTable<RadFn>([]<class D, class S>() {
      const RadFn f = imgToRadKernel<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
