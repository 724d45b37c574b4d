// The 36 counts-to-radiance kernels of the listed clamping forms (6 and 7).
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template struct Kernels<kIndexedClamped>;
template struct Kernels<kIndexedClampedValue>;

}  // namespace tqa::reduce::radiance
