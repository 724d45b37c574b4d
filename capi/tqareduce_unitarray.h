/* Lists of units (tqa::EUnit values, "Counts" 0 to "RGB Average" 11, 12 none) for hosts.
 * Usable from C11 and C++.
 *
 * In C++ a handle is a heap-held std::vector<tqa::EUnit> cast to the handle type. A null
 * handle reads as an empty list. */
#ifndef TQAREDUCE_UNITARRAY_CAPI_H
#define TQAREDUCE_UNITARRAY_CAPI_H

#include <stdint.h>

#include "tqareduce_export.h"

TQA_EXTERN_C_BEGIN

typedef struct tqareduceUnitArray_t* tqareduceUnitArray;

/* Destroys the list and frees the handle; null is ignored. */
TQAREDUCE_API void tqareduceUnitArray_Free(tqareduceUnitArray units);
/* The unit at the index; 12 (none) when the index is not below the size. */
TQAREDUCE_API int32_t tqareduceUnitArray_at(tqareduceUnitArray units, uint32_t index);
/* The number of units. */
TQAREDUCE_API uint64_t tqareduceUnitArray_size(tqareduceUnitArray units);

TQA_EXTERN_C_END

#endif
