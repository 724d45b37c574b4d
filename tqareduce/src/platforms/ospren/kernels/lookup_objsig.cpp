// The object-signal lookups of every (destination, source) pair.
#include "osplookup.h"

namespace tqa::reduce::osp {

extern constexpr std::array<LookupFn, lut::kPairEntries> ObjSigLookupKernels =
    KernelTable<LookupFn>([]<class D, class S>() {
      const LookupFn f = &imgToObjectSignalLUTImpl<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
