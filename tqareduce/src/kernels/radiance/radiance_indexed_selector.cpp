// The 36 counts-to-radiance kernels of the listed selector forms (14 and 15).
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template struct Kernels<kIndexedSelector>;
template struct Kernels<kIndexedSelectorValue>;

}  // namespace tqa::reduce::radiance
