// The index-list temperature kernels of every (destination, source) pair.
#include "osptemperature.h"

namespace tqa::reduce::osp {

extern constexpr std::array<TempListedFn, lut::kPairEntries> TempListedKernels =
    KernelTable<TempListedFn>([]<class D, class S>() {
      const TempListedFn f = &imgToTempKernel<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
