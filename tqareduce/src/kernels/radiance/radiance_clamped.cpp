// The 36 counts-to-radiance kernels of the clamping forms (2 and 3).
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template struct Kernels<kClamped>;
template struct Kernels<kClampedValue>;

}  // namespace tqa::reduce::radiance
