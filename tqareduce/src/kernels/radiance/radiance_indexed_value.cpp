// The 18 counts-to-radiance kernels of form 13.
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template <>
const std::array<KernelFn<kIndexedValue>, kPairEntries> Kernels<kIndexedValue>::table =
    MakeKernelTable<kIndexedValue>(std::make_index_sequence<kPairEntries>{});

}  // namespace tqa::reduce::radiance
