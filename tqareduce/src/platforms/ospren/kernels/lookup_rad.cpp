// The radiance lookups of every (destination, source) pair.
#include "osplookup.h"

namespace tqa::reduce::osp {

extern constexpr std::array<LookupFn, lut::kPairEntries> RadLookupKernels =
    KernelTable<LookupFn>([]<class D, class S>() {
      const LookupFn f = &imgToRadLUTKernel<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
