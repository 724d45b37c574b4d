/* The imager-file writer for hosts: records frames into a new file of the format the
 * registry chooses. Usable from C11 and C++. Paths and format names are UTF-8. Every
 * function but _Alloc, _Free, _Create, _Create2, _Close and _isOpen works on stream 0;
 * on a writer without a usable stream 0 (never created, created for a file without
 * streams, or after a Create that failed part-way) they give false, 0 or 14 (no type).
 *
 * In C++ a handle is a tqa::file::CImagerFileWriter* (tqafile/imagerfilewriter.h) cast
 * to the handle type. A handle is dead after _Free and used by one thread at a time;
 * separate writers may write in separate threads at once. The record array handed to
 * Create and PutFrameNormalized stays the caller's (one borrowed from an imager file
 * included) and is read during the call only. */
#ifndef TQAFILE_WRITER_CAPI_H
#define TQAFILE_WRITER_CAPI_H

#include <stdbool.h>
#include <stdint.h>

#include "tqafile_export.h"
#include "tqareduce_objects.h"

TQA_EXTERN_C_BEGIN

typedef struct tqafileImagerFileWriter_t* tqafileImagerFileWriter;

/* A new closed writer; null when memory runs out. */
TQAFILE_API tqafileImagerFileWriter tqafileImagerFileWriter_Alloc(void);
/* Closes and destroys the writer; null is ignored. */
TQAFILE_API void tqafileImagerFileWriter_Free(tqafileImagerFileWriter writer);
/* Create on the native file system; path without extension. */
TQAFILE_API bool tqafileImagerFileWriter_Create(tqafileImagerFileWriter writer, const char* path,
                                                tqareduceReduceObjects records, uint32_t flags);
/* The same with a requested format name (null for none). */
TQAFILE_API bool tqafileImagerFileWriter_Create2(tqafileImagerFileWriter writer, const char* path,
                                                 tqareduceReduceObjects records, uint32_t flags, const char* format);
TQAFILE_API void tqafileImagerFileWriter_Close(tqafileImagerFileWriter writer);
TQAFILE_API bool tqafileImagerFileWriter_isOpen(tqafileImagerFileWriter writer);
/* The size bytes that start offset bytes into buffer, as one camera frame. */
TQAFILE_API bool tqafileImagerFileWriter_PutFrame(tqafileImagerFileWriter writer, const uint8_t* buffer,
                                                  uint32_t offset, uint32_t size);
/* An image of stream 0's type and size at buffer + offset, rows packed: the call reads
 * exactly width x height x tqaGetDataWidth(dataType) bytes there and cannot tell a
 * shorter buffer, which it would read past its end. The host checks its buffer's length
 * against that product first. */
TQAFILE_API bool tqafileImagerFileWriter_PutFrameNormalized(tqafileImagerFileWriter writer, void* buffer,
                                                            uint32_t offset, uint8_t preset,
                                                            tqareduceReduceObjects records);
/* The element type as its number (tqa::EDataType); 14 for none. */
TQAFILE_API int32_t tqafileImagerFileWriter_dataType(tqafileImagerFileWriter writer);
TQAFILE_API uint16_t tqafileImagerFileWriter_width(tqafileImagerFileWriter writer);
TQAFILE_API uint16_t tqafileImagerFileWriter_height(tqafileImagerFileWriter writer);
/* The frames appended to stream 0 so far. */
TQAFILE_API uint32_t tqafileImagerFileWriter_numFrames(tqafileImagerFileWriter writer);

TQA_EXTERN_C_END

#endif
