#pragma once
// The source-info record of a format that holds one plain stream of pictures: no camera,
// no packets, preset 0 alone. The format sets what depends on its data (A/D bits, pixel
// type, base unit) itself.

#include <cstdint>

#include "tqa/typeddata.h"

namespace tqa::reduce {
class CSourceInfoReduceObject;
}  // namespace tqa::reduce

namespace tqa::file {

void DescribePlainStream(reduce::CSourceInfoReduceObject& info, EDataType type, uint32_t width, uint32_t height);

}  // namespace tqa::file
