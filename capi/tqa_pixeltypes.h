/* Flat functions of the pixel-type registry: element widths, pixel widths and the
 * element type a pixel type decodes to. Usable from C11 and C++. */
#ifndef TQA_PIXELTYPES_H
#define TQA_PIXELTYPES_H

#include <stdint.h>

#include "tqa_export.h"

TQA_EXTERN_C_BEGIN

#ifndef TQA_GUID_DEFINED
#define TQA_GUID_DEFINED
/* A GUID passed by value, in the 16-byte Windows layout (tqa::SGuid's). */
typedef struct tqaGuid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} tqaGuid;
#endif

/* Bytes of one element of the element type (tqa::EDataType's number); 1 for None (14)
 * and for any number outside the list. */
TQA_API int32_t tqaGetDataWidth(int32_t dataType);
/* Bytes of one pixel of the registered type; -1 when the GUID is not registered. */
TQA_API int32_t tqaGetPixelWidth(tqaGuid pixelType);
/* The element type's number; 14 (None) when the GUID is not registered. */
TQA_API int32_t tqaPixelTypeToDataType(tqaGuid pixelType);

TQA_EXTERN_C_END

#endif
