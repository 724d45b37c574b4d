// The 18 counts-to-radiance kernels of form 12.
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template <>
const std::array<KernelFn<kIndexed>, kPairEntries> Kernels<kIndexed>::table =
    MakeKernelTable<kIndexed>(std::make_index_sequence<kPairEntries>{});

}  // namespace tqa::reduce::radiance
