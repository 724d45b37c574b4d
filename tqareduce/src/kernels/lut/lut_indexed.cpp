// The single-table kernels over a pixel-index list, every (input, output) pair.
#include "lutkernels.h"

namespace tqa::reduce::lut {

extern constexpr std::array<ApplyLUTIndexedFn, kPairEntries> ApplyLUTIndexedKernelTable =
    PairTable<ApplyLUTIndexedFn>([]<class In, class Out>() { return &ApplyLUTIndexedKernel<In, Out>; });

}  // namespace tqa::reduce::lut
