// Counts to temperature over parameter records, plain form: 20 kernels of up to six loops.
#include "paramkernels.h"
#include "tqareduce/paramconvert.h"

namespace tqa::reduce {

bool CountsToTemperature(STypedData src, STypedData dst, uint32_t count, const SRadianceParams& radiance,
                         const STemperatureParams& temperature, const SCommonParams& common) noexcept {
  return params::Call(params::kCountsTable<params::CountsToTemperatureKernel>, params::CountsEntry(src.type, dst.type),
                      src, dst, count, radiance, temperature, common);
}

}  // namespace tqa::reduce
