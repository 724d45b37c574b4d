// The 36 counts-to-radiance kernels of the selector forms (10 and 11).
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template struct Kernels<kSelector>;
template struct Kernels<kSelectorValue>;

}  // namespace tqa::reduce::radiance
