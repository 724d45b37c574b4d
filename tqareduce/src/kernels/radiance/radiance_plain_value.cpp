// The 18 counts-to-radiance kernels of form 1.
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template <>
const std::array<KernelFn<kPlainValue>, kPairEntries> Kernels<kPlainValue>::table =
    MakeKernelTable<kPlainValue>(std::make_index_sequence<kPairEntries>{});

}  // namespace tqa::reduce::radiance
