// The NUC kernels writing int32 elements, from every source type.
#include "nuckernels.h"

namespace tqa::reduce::nuc {
template Kernels KernelsInto<int32_t>(int) noexcept;
}  // namespace tqa::reduce::nuc
