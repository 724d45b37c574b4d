// The single-object object-signal kernels, baseline registers, of every (destination, source) pair.
#include "ospkernels.h"

namespace tqa::reduce::osp {

extern constexpr std::array<ObjSigFn, lut::kPairEntries> ObjSigKernels =
    KernelTable<ObjSigFn>([]<class D, class S>() {
      const ObjSigFn f = &imgToObjectSignalImpl<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
