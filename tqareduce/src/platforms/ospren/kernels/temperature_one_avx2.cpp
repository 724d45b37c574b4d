// The single-object temperature kernels, AVX2 registers, of every (destination, source) pair.
#include "osptemperature.h"

namespace tqa::reduce::osp {

extern constexpr std::array<TempFn, lut::kPairEntries> TempKernelsAvx2 =
    KernelTable<TempFn>([]<class D, class S>() {
      const TempFn f = &imgToTempKernelAvx2<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
