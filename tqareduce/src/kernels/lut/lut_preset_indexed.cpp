// The per-preset kernels over a pixel-index list, every (input, output) pair.
#include "lutkernels.h"

namespace tqa::reduce::lut {

extern constexpr std::array<ApplyLUTPresetIndexedFn, kPairEntries> ApplyLUTPresetIndexedKernelTable =
    PairTable<ApplyLUTPresetIndexedFn>([]<class In, class Out>() { return &ApplyLUTPresetIndexedKernel<In, Out>; });

}  // namespace tqa::reduce::lut
