// ConvertArray into 8- and 16-bit integer elements.
#include "convertkernels.h"

namespace tqa::pixels {
template ConvertFn ConvertFrom<int8_t>(int);
template ConvertFn ConvertFrom<uint8_t>(int);
template ConvertFn ConvertFrom<int16_t>(int);
template ConvertFn ConvertFrom<uint16_t>(int);
}  // namespace tqa::pixels
