// The NUC kernels writing float elements, from every source type.
#include "nuckernels.h"

namespace tqa::reduce::nuc {
template Kernels KernelsInto<float>(int) noexcept;
}  // namespace tqa::reduce::nuc
