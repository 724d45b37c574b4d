// The NUC kernels writing int64 elements, from every source type.
#include "nuckernels.h"

namespace tqa::reduce::nuc {
template Kernels KernelsInto<int64_t>(int) noexcept;
}  // namespace tqa::reduce::nuc
