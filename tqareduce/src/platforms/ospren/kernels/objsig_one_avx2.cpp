// The single-object object-signal kernels, AVX2 registers, of every (destination, source) pair.
#include "ospkernels.h"

namespace tqa::reduce::osp {

extern constexpr std::array<ObjSigFn, lut::kPairEntries> ObjSigKernelsAvx2 =
    KernelTable<ObjSigFn>([]<class D, class S>() {
      const ObjSigFn f = &imgToObjectSignalImplAvx2<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
