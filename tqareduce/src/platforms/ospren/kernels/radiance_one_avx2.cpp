// The single-converter radiance kernels, AVX2 registers, of every (destination, source) pair.
#include "ospradiance.h"

namespace tqa::reduce::osp {

extern constexpr std::array<RadFn, lut::kPairEntries> RadKernelsAvx2 =
    KernelTable<RadFn>([]<class D, class S>() {
      const RadFn f = imgToRadKernelAvx2<D, S>;
      return f;
    });

}  // namespace tqa::reduce::osp
