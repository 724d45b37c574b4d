// The per-preset kernels of every (input, output) pair.
#include "lutkernels.h"

namespace tqa::reduce::lut {

extern constexpr std::array<ApplyLUTPresetFn, kPairEntries> ApplyLUTPresetKernelTable =
    PairTable<ApplyLUTPresetFn>([]<class In, class Out>() { return &ApplyLUTPresetKernel<In, Out>; });

}  // namespace tqa::reduce::lut
