// The preset object-signal kernels of every (destination, source) pair.
#include "ospkernels.h"

namespace tqa::reduce::osp {

extern constexpr std::array<ObjSigPresetFn, lut::kPairEntries> ObjSigPresetKernels =
    KernelTable<ObjSigPresetFn>([]<class D, class S>() {
      const ObjSigPresetFn f = &imgToObjectSignalImpl<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
