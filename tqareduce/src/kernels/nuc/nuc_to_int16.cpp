// The NUC kernels writing int16 elements, from every source type.
#include "nuckernels.h"

namespace tqa::reduce::nuc {
template Kernels KernelsInto<int16_t>(int) noexcept;
}  // namespace tqa::reduce::nuc
