#pragma once
// Conversion of a run of elements from one element type to another, as plain x86-64
// casts: no scaling, rounding to integers, clamping or saturation.

#include <cstdint>

#include "tqa/export.h"
#include "tqa/typeddata.h"

namespace tqa {

// Converts count elements of src into dst's element type, in ascending index order.
// Int8 to Int64, Flt32 and Flt64 on both sides; with any other type (UInt64 included)
// nothing is read or written. dst may be src itself when its elements are not wider.
TQA_API void ConvertArray(STypedData dst, STypedData src, uint32_t count);

}  // namespace tqa
