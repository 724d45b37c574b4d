// Counts to radiance over parameter records, plain and index forms: 40 kernels.
#include "paramkernels.h"
#include "tqareduce/paramconvert.h"

namespace tqa::reduce {

using params::Call;
using params::CountsEntry;
using params::kCountsTable;

bool CountsToRadiance(STypedData src, STypedData dst, uint32_t count, const SRadianceParams& radiance,
                      const SCommonParams& common) noexcept {
  // Source code 2 into destination code 9 picks entry 2 * 2 + (9 - 8) = 5; a negative entry
  // returns false before either buffer is touched.
  return Call(kCountsTable<params::CountsToRadianceKernel>, CountsEntry(src.type, dst.type), src, dst, count, radiance,
              common);
}

// The listed source pixel also picks the per-pixel background value, while the output stays packed
// in list order.
bool CountsToRadiance(STypedData src, STypedData dst, const uint32_t* index, uint32_t count,
                      const SRadianceParams& radiance, const SCommonParams& common) noexcept {
  return Call(kCountsTable<params::CountsToRadianceIndexKernel>, CountsEntry(src.type, dst.type), src, dst, index,
              count, radiance, common);
}

}  // namespace tqa::reduce
