// The 36 counts-to-radiance kernels of the whole-frame forms (0 and 1).
#include "radiancekernels.h"

namespace tqa::reduce::radiance {

template struct Kernels<kPlain>;
template struct Kernels<kPlainValue>;

}  // namespace tqa::reduce::radiance
