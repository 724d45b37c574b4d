// The 36 counts-to-radiance kernels of the listed selector clamping forms (8 and 9).
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template struct Kernels<kIndexedSelectorClampedValue>;
template struct Kernels<kIndexedSelectorClamped>;

}  // namespace tqa::reduce::radiance
