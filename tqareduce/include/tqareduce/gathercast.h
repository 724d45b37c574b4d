#pragma once
// Listed pixels gathered and cast, without any unit conversion, and pixel-index lists
// turned into image coordinates.
//
// Values are cast by the kit's element rules (tqa/numcast.h): truncation toward zero
// from floating point through a signed 32- or 64-bit intermediate, low bits kept when
// narrowing, extension by the source's signedness when widening, nearest (ties to even)
// into floating point, never saturation. Output is compact: element and status byte i
// belong to list entry i.

#include <cstdint>
#include <vector>

#include "tqa/geometry.h"
#include "tqa/typeddata.h"
#include "tqareduce/areas.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

// dst[i] = cast(src[indices[i]]) for i below count, and, when dstStatus is given, its
// byte i = srcStatus[indices[i]] (0 without a source status plane). False, with nothing
// written, when either element type is not one of the ten numeric codes 0 to 9. Positions
// are not checked: every listed one must lie inside the source (and its status plane),
// and the destination and its status plane must hold count elements.
[[nodiscard]] TQAREDUCE_API bool GetImageData(STypedData src, const uint8_t* srcStatus, STypedData dst,
                                              uint8_t* dstStatus, const uint32_t* indices, uint32_t count) noexcept;

// Each resizes points to the number of indices (points already there are kept up to that
// size, new ones are (0, 0)) and sets point j from index j.
//
// Scan lines: positions numbered through the lines in order, a line covering
// (col1 - col0 + 1) mod 2^16 columns; a position beyond the last line keeps its point.
TQAREDUCE_API void IndiciesToPoints(const std::vector<SScanLine>& lines, const std::vector<uint32_t>& indices,
                                    std::vector<SPoint>& points);
// A whole image: x = index mod width, y = index div width (the height is not used, so a
// position past the image gives a row at or below the height). A width of 0 locates
// nothing: the points are only resized.
TQAREDUCE_API void IndiciesToPoints(uint16_t width, uint16_t height, const std::vector<uint32_t>& indices,
                                    std::vector<SPoint>& points);
// A rectangle: counted row by row from (col0, row0), col1 - col0 + 1 columns a row
// (row1 is not used). An area whose column span wraps in 16 bits (col1 below col0, or
// all 65536 columns) locates nothing: the points are only resized.
TQAREDUCE_API void IndiciesToPoints(SArea area, const std::vector<uint32_t>& indices, std::vector<SPoint>& points);

}  // namespace tqa::reduce
