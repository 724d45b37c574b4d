// The image form for the element types whose sums are always taken in order: Int32,
// UInt32, Int64, Flt32 and Flt64.
#include "statsimage.h"

namespace tqa::reduce::stats {

constinit const std::array<ImageKernel, kStatsTypeCount - kExactTypeCount> kOrderedImageKernels =
    ImageKernelTable(OrderedTypes{});

}  // namespace tqa::reduce::stats
