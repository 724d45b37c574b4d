/* Flat functions over typed buffers, for hosts written in other languages.
 *
 * A handle stands for one shared ownership of a typed buffer. Handles made by
 * tqaPInvokeTypedBuffer_Alloc belong to the host until it frees them with
 * tqaTypedBuffer_Free or hands them to a library that takes them over. A handle whose
 * host allocation failed holds no buffer: only tqaPInvokeTypedBuffer_object and
 * tqaTypedBuffer_Free may be called on it. Element types are the values of
 * tqa::EDataType (0 Int8 ... 9 Flt64, 10-13 colour types, 14 none). */
#ifndef TQA_TYPEDBUFFER_H
#define TQA_TYPEDBUFFER_H

#include <stdbool.h>
#include <stdint.h>

#include "tqa_export.h"

typedef struct tqaTypedBufferHandle_* tqaTypedBufferHandle;

/* The host's allocator: stores at least count x element-width bytes in *data and an
 * object of its own in *object; returns false when it has nothing. */
typedef bool (*tqaTypedBufferAllocateFn)(int32_t type, uint32_t count, void** data, void** object);
/* Gives back what one successful allocation returned. */
typedef void (*tqaTypedBufferReleaseFn)(void* data, void* object);

TQA_EXTERN_C_BEGIN

TQA_API tqaTypedBufferHandle tqaPInvokeTypedBuffer_Alloc(int32_t type, uint32_t count,
                                                         tqaTypedBufferAllocateFn allocate,
                                                         tqaTypedBufferReleaseFn release);
/* The host object of a host-memory buffer; null for other buffers and empty handles. */
TQA_API void* tqaPInvokeTypedBuffer_object(tqaTypedBufferHandle handle);
/* The element type. The exported name is spelt with one "f" in "Bufer". */
TQA_API int32_t tqaTypedBufer_type(tqaTypedBufferHandle handle);
TQA_API void* tqaTypedBuffer_data(tqaTypedBufferHandle handle);
TQA_API uint32_t tqaTypedBuffer_size(tqaTypedBufferHandle handle);
TQA_API uint32_t tqaTypedBuffer_sizeInBytes(tqaTypedBufferHandle handle);
/* 0.0 for an index at or beyond the size. */
TQA_API double tqaTypedBuffer_getAt(tqaTypedBufferHandle handle, uint32_t index);
/* Writes nothing for an index at or beyond the size. */
TQA_API void tqaTypedBuffer_setAt(tqaTypedBufferHandle handle, uint32_t index, double value);
/* Null is ignored. */
TQA_API void tqaTypedBuffer_Free(tqaTypedBufferHandle handle);

TQA_EXTERN_C_END

#endif
