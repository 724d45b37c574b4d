// The index-list object-signal kernels of every (destination, source) pair.
#include "ospkernels.h"

namespace tqa::reduce::osp {

extern constexpr std::array<ObjSigListedFn, lut::kPairEntries> ObjSigListedKernels =
    KernelTable<ObjSigListedFn>([]<class D, class S>() {
      const ObjSigListedFn f = &imgToObjectSignalImpl<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
