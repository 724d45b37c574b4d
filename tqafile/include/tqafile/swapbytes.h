#pragma once
// Reversal in place of the bytes of each of count elements of size bytes (big-endian pixel
// data of several formats). Nothing happens for a count below 1 or a size below 2.

#include "tqafile/export.h"

namespace tqa::file {

TQAFILE_API void SwapBytes(void* data, int count, int size);

}  // namespace tqa::file
