// ConvertArray into 32- and 64-bit integer elements.
#include "convertkernels.h"

namespace tqa::pixels {
template ConvertFn ConvertFrom<int32_t>(int);
template ConvertFn ConvertFrom<uint32_t>(int);
template ConvertFn ConvertFrom<int64_t>(int);
}  // namespace tqa::pixels
