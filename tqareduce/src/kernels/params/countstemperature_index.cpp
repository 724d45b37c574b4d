// Counts to temperature over parameter records, index form: 20 kernels of up to six loops.
#include "paramkernels.h"
#include "tqareduce/paramconvert.h"

namespace tqa::reduce {

bool CountsToTemperature(STypedData src, STypedData dst, const uint32_t* index, uint32_t count,
                         const SRadianceParams& radiance, const STemperatureParams& temperature,
                         const SCommonParams& common) noexcept {
  return params::Call(params::kCountsTable<params::CountsToTemperatureIndexKernel>,
                      params::CountsEntry(src.type, dst.type), src, dst, index, count, radiance, temperature, common);
}

}  // namespace tqa::reduce
