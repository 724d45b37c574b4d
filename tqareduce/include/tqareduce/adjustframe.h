#pragma once
// A raw camera frame into the pixel layout of an image buffer. The family of the pixel
// type (its base type, tested in this order) decides what is done:
// - grey ("Grayscale (UInt16)"): the image of width x height samples is cut out of a
//   frame whose rows hold left + width + right samples, from row top on (the margins
//   of offset; bottom plays no part), every sample shifted within 16 bits (shift > 0 to
//   the left, < 0 to the right, the magnitude taken modulo 32) and ANDed with the low
//   16 bits of mask; mirror reverses each row of the image, flip its rows. interlaced
//   is ignored.
// - RGB ("RGB (24-Bit)"): width x height pixels of three bytes; an interlaced source
//   holds its first field (image rows 0, 2, ..., ceil(height / 2) rows) and then its
//   second; the image is brought into row order and then mirrored and flipped.
// - YUY2 ("YUV (YUY2)"): width x height pixels of two bytes into three-byte RGB
//   (tqareduce/yuy2.h), row by row; mirror writes each row last pixel first. An
//   interlaced source is placed field by field: without flip, its first ceil(height / 2)
//   rows into output rows 0, 2, ..., the others into rows 1, 3, ...; with flip, its first
//   floor(height / 2) rows into output rows height - 2, height - 4, ... and the others
//   into height - 1, height - 3, ... (the field order of a camera mounted upside down).
//   Without interlacing flip reverses the rows. With an odd width the last pixel of a
//   row has no chroma of its own and is converted from its Y with neutral chroma.
// Any other pixel type, a width or height of 0 or less, and negative grey margins write
// nothing. The source must hold what AdjustFrameDataSizes gives (the caller checks the
// frame's margins against its size); source and destination must not overlap.

#include <cstdint>

#include "tqa/geometry.h"
#include "tqa/guid.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

TQAREDUCE_API void AdjustFrameData(void* dst, const void* src, int width, int height, SGuid pixelType, SRect offset,
                                   int shift, int mask, bool interlaced, bool mirror, bool flip) noexcept;

// The bytes AdjustFrameData reads from its source and writes to its destination for these
// arguments; both 0 when it would write nothing.
struct SFrameDataSizes {
  int64_t source = 0;
  int64_t destination = 0;
};
TQAREDUCE_API SFrameDataSizes AdjustFrameDataSizes(int width, int height, SGuid pixelType, SRect offset) noexcept;

}  // namespace tqa::reduce
