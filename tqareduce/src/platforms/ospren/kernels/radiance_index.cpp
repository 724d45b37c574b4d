// The index-list radiance kernels of every (destination, source) pair.
#include "ospradiance.h"

namespace tqa::reduce::osp {

extern constexpr std::array<RadIndexFn, lut::kPairEntries> RadIndexKernels =
    KernelTable<RadIndexFn>([]<class D, class S>() {
      const RadIndexFn f = imgToRadIndexKernel<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
