/* Flat functions every host of the kit needs: memory from the shared process heap,
 * copies of strings handed to the host, growable arrays of bytes, doubles and strings,
 * and copying and destroying of delegate records. Usable from C11 and C++.
 *
 * Strings the libraries hand to a host are new copies made by tqaStrDup: by the host's
 * duplicator once one is installed with tqaSetDupStrFn, else by the library itself.
 * tqaStrFree frees exactly the copies the library made, whatever duplicator is
 * installed when it is called; copies made by the host's duplicator are the host's to
 * release and are left alone. tqaStrDup and tqaStrFree may be called from any thread;
 * the duplicators are installed before other threads use the libraries. An array handle
 * is dead after its _Free and used by one thread at a time. */
#ifndef TQA_BASICS_H
#define TQA_BASICS_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "tqa_export.h"

TQA_EXTERN_C_BEGIN

/* ---- memory: malloc and free of the one process heap ---- */
TQA_API void* tqaAlloc(uint32_t size);
TQA_API void tqaFree(void* block);

/* ---- arrays: opaque handles; indices and sizes are 32-bit unsigned. A null handle
 * reads as an empty array (size 0, elements 0, 0.0 or a copy of the empty text), and
 * tqaStringArray_Add does nothing with it. ---- */
typedef struct tqaByteArray_t* tqaByteArray;
typedef struct tqaDoubleArray_t* tqaDoubleArray;
typedef struct tqaStringArray_t* tqaStringArray;

TQA_API tqaByteArray tqaByteArray_Alloc(void);
TQA_API void tqaByteArray_Free(tqaByteArray array);
TQA_API uint32_t tqaByteArray_size(tqaByteArray array);
/* 0 when the index is not below the size. */
TQA_API uint8_t tqaByteArray_at(tqaByteArray array, uint32_t index);

TQA_API tqaDoubleArray tqaDoubleArray_Alloc(void);
TQA_API void tqaDoubleArray_Free(tqaDoubleArray array);
TQA_API uint32_t tqaDoubleArray_size(tqaDoubleArray array);
/* 0.0 when the index is not below the size. */
TQA_API double tqaDoubleArray_at(tqaDoubleArray array, uint32_t index);

TQA_API tqaStringArray tqaStringArray_Alloc(void);
TQA_API void tqaStringArray_Free(tqaStringArray array);
TQA_API uint32_t tqaStringArray_size(tqaStringArray array);
/* Appends a copy of the UTF-8 text (up to its NUL). */
TQA_API void tqaStringArray_Add(tqaStringArray array, const char* text);
/* A new copy of the element, made as tqaStrDup makes it (a copy of the empty text when
 * the index is not below the size); the caller frees it with tqaStrFree. */
TQA_API char* tqaStringArray_at(tqaStringArray array, uint32_t index);

/* ---- strings ---- */
typedef char* (*tqaDupStrFn)(const char* text);
typedef wchar_t* (*tqaDupStrFnW)(const wchar_t* text);

/* Installs the host's duplicator; null goes back to the library's own copies. */
TQA_API void tqaSetDupStrFn(tqaDupStrFn fn);
TQA_API void tqaSetDupStrFnW(tqaDupStrFnW fn);
/* The installed duplicator's copy, else a malloc copy; null for a null text. */
TQA_API char* tqaStrDup(const char* text);
TQA_API wchar_t* tqaStrDupW(const wchar_t* text);
/* Frees a copy the library made; anything else (a host duplicator's copy, null) is left
 * alone. */
TQA_API void tqaStrFree(char* copy);
TQA_API void tqaStrFreeW(wchar_t* copy);

/* ---- delegates: a callback with its user data ---- */
typedef struct tqaDelegateOps {
  /* Returns a new context that the copy owns. */
  void* (*clone)(void* context);
  /* Releases a context. */
  void (*destroy)(void* context);
} tqaDelegateOps;

typedef struct tqaDelegate {
  /* The function the delegate's user calls, with arguments that user fixes. */
  void (*invoke)(void);
  void* context;
  /* Null when the context is not owned (neither copied nor released). */
  const tqaDelegateOps* ops;
} tqaDelegate;

/* The record with its context replaced by ops->clone(context) when ops is not null. */
TQA_API tqaDelegate tqaDelegate_Clone(tqaDelegate delegate);
/* Calls ops->destroy(context) when ops is not null. */
TQA_API void tqaDelegate_Destroy(tqaDelegate delegate);

TQA_EXTERN_C_END

#endif
