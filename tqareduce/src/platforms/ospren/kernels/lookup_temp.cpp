// The temperature lookups of every (destination, source) pair.
#include "osplookup.h"

namespace tqa::reduce::osp {

extern constexpr std::array<TempLookupFn, lut::kPairEntries> TempLookupKernels =
    KernelTable<TempLookupFn>([]<class D, class S>() {
      const TempLookupFn f = &imgToTempLUTKernel<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
