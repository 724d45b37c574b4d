// The preset temperature kernels of every (destination, source) pair.
#include "osptemperature.h"

namespace tqa::reduce::osp {

extern constexpr std::array<TempPresetFn, lut::kPairEntries> TempPresetKernels =
    KernelTable<TempPresetFn>([]<class D, class S>() {
      const TempPresetFn f = &imgToTempKernel<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
