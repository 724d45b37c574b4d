// The NUC kernels writing uint8 elements, from every source type.
#include "nuckernels.h"

namespace tqa::reduce::nuc {
template Kernels KernelsInto<uint8_t>(int) noexcept;
}  // namespace tqa::reduce::nuc
