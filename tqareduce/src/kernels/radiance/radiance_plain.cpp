// The 18 counts-to-radiance kernels of form 0.
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template <>
const std::array<KernelFn<kPlain>, kPairEntries> Kernels<kPlain>::table =
    MakeKernelTable<kPlain>(std::make_index_sequence<kPairEntries>{});

}  // namespace tqa::reduce::radiance
