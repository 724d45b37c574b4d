// The 36 counts-to-radiance kernels of the selector clamping forms (4 and 5).
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template struct Kernels<kSelectorClampedValue>;
template struct Kernels<kSelectorClamped>;

}  // namespace tqa::reduce::radiance
