// ConvertArray into floating-point elements.
#include "convertkernels.h"

namespace tqa::pixels {
template ConvertFn ConvertFrom<float>(int);
template ConvertFn ConvertFrom<double>(int);
}  // namespace tqa::pixels
