// The NUC kernels writing double elements, from every source type.
#include "nuckernels.h"

namespace tqa::reduce::nuc {
template Kernels KernelsInto<double>(int) noexcept;
}  // namespace tqa::reduce::nuc
