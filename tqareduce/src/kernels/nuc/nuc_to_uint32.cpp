// The NUC kernels writing uint32 elements, from every source type.
#include "nuckernels.h"

namespace tqa::reduce::nuc {
template Kernels KernelsInto<uint32_t>(int) noexcept;
}  // namespace tqa::reduce::nuc
