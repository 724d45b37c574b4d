// The single-table kernels of every (input, output) pair.
#include "lutkernels.h"

namespace tqa::reduce::lut {

extern constexpr std::array<ApplyLUTFn, kPairEntries> ApplyLUTKernelTable =
    PairTable<ApplyLUTFn>([]<class In, class Out>() { return &ApplyLUTKernel<In, Out>; });

}  // namespace tqa::reduce::lut
