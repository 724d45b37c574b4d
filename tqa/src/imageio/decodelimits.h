#pragma once
// The most a decoder of this folder makes of a stream (tqa/decodelimits.h).

#include "tqa/decodelimits.h"

namespace tqa::detail {

using tqa::DecodedSizeLimit;

}  // namespace tqa::detail
