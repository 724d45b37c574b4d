/* The flat pixel-type functions as a C host sees them: the header compiles as C11 and
 * the names link without C++ decoration. Returns the number of wrong answers. */
#include "tqa_pixeltypes.h"

int tqatest_pixeltypes_from_c(void) {
  /* "RGB (48-Bit)" {23673107-061A-48C7-B247-BC03BD60938A} */
  tqaGuid rgb48 = {0x23673107u, 0x061A, 0x48C7, {0xB2, 0x47, 0xBC, 0x03, 0xBD, 0x60, 0x93, 0x8A}};
  tqaGuid none = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  int bad = 0;
  if (tqaGetDataWidth(14) != 1) ++bad;
  if (tqaGetDataWidth(11) != 6) ++bad;
  if (tqaGetPixelWidth(rgb48) != 6) ++bad;
  if (tqaPixelTypeToDataType(rgb48) != 11) ++bad;
  if (tqaGetPixelWidth(none) != -1) ++bad;
  if (tqaPixelTypeToDataType(none) != 14) ++bad;
  return bad;
}
