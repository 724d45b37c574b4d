#pragma once
// Pixel runs of an image: a rectangle and a horizontal run, both ends inclusive, in the
// 16-bit coordinates the converters and their hosts exchange.

#include <cstdint>

namespace tqa::reduce {

struct SArea {
  uint16_t row0 = 0;  // first row
  uint16_t col0 = 0;  // first column
  uint16_t row1 = 0;  // last row
  uint16_t col1 = 0;  // last column
};

struct SScanLine {
  uint16_t row = 0;
  uint16_t col0 = 0;  // first column
  uint16_t col1 = 0;  // last column
};

}  // namespace tqa::reduce
