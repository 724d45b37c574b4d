// The NUC kernels writing uint16 elements, from every source type.
#include "nuckernels.h"

namespace tqa::reduce::nuc {
template Kernels KernelsInto<uint16_t>(int) noexcept;
}  // namespace tqa::reduce::nuc
