// MinMax with floating-point results.
#include "minmaxkernels.h"
#include "tqa/pixelops.h"

namespace tqa {

// Neither result is touched when count is 0, the data pointer is null or the type has no numeric
// index.
void MinMax(STypedData data, uint64_t count, float& min, float& max) { pixels::MinMaxOf(data, count, min, max); }
void MinMax(STypedData data, uint64_t count, double& min, double& max) { pixels::MinMaxOf(data, count, min, max); }

}  // namespace tqa
