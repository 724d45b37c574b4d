// The 36 counts-to-radiance kernels of the listed forms (12 and 13).
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template struct Kernels<kIndexed>;
template struct Kernels<kIndexedValue>;

}  // namespace tqa::reduce::radiance
