// The single-object temperature kernels of every (destination, source) pair.
#include "osptemperature.h"

namespace tqa::reduce::osp {

extern constexpr std::array<TempFn, lut::kPairEntries> TempKernels =
    KernelTable<TempFn>([]<class D, class S>() {
      const TempFn f = &imgToTempKernel<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
