// The NUC kernels writing int8 elements, from every source type.
#include "nuckernels.h"

namespace tqa::reduce::nuc {
template Kernels KernelsInto<int8_t>(int) noexcept;
}  // namespace tqa::reduce::nuc
