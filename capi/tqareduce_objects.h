/* The record-object array of a recording, for hosts. Usable from C11 and C++.
 *
 * In C++ a handle is a tqa::reduce::CReduceObjectArray* (tqareduce/reduceobjectarray.h)
 * cast to the handle type. An array handed out by the imager-file library is borrowed:
 * the host never frees it. The flat getters of the record classes on an array handle are
 * declared with each class (tqareduce_frameinfo.h, ...); every record they find is a new
 * handle that shares ownership of the record, so it outlives the array's reference.
 * A handle is dead after its _Free; a borrowed array lives until its imager file is
 * freed, and is used on that file's thread. */
#ifndef TQAREDUCE_OBJECTS_CAPI_H
#define TQAREDUCE_OBJECTS_CAPI_H

#include "tqareduce_export.h"

TQA_EXTERN_C_BEGIN

typedef struct tqareduceReduceObjects_t* tqareduceReduceObjects;

/* A new empty array; null when memory runs out. */
TQAREDUCE_API tqareduceReduceObjects tqareduceReduceObjects_Alloc(void);
/* Destroys the array and releases its records; null is ignored. */
TQAREDUCE_API void tqareduceReduceObjects_Free(tqareduceReduceObjects array);

TQA_EXTERN_C_END

#endif
