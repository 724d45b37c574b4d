/* The frame info record for hosts: the built-in entries "Time", "FrameNumber", "Preset"
 * and "TimeSource" at indices 0 to 3, then the record's named entries. Usable from C11
 * and C++.
 *
 * A handle holds a shared reference to one record (in C++ a heap-held
 * std::shared_ptr<tqa::reduce::CFrameInfoReduceObject>) and is freed with
 * tqareduceFrameInfo_Free. Texts are UTF-8; the strings returned are copies made by
 * tqaStrDup, which the host frees with tqaStrFree. On a null handle the getters return 0
 * (tqareduceFrameInfo_GetIndex 0xFFFFFFFF, the unknown name) or a copy of the empty
 * text. */
#ifndef TQAREDUCE_FRAMEINFO_CAPI_H
#define TQAREDUCE_FRAMEINFO_CAPI_H

#include <stdbool.h>
#include <stdint.h>

#include "tqa_filesystem.h" /* tqaSDateTime */
#include "tqareduce_export.h"
#include "tqareduce_objects.h"

TQA_EXTERN_C_BEGIN

typedef struct tqareduceFrameInfo_t* tqareduceFrameInfo;

/* The frame info record of stream 0 and the preset (255: the record for all presets, or
 * with create false the last such record when the preset has none of its own); with
 * create a missing one is made and added. A new handle, or null when none was found or
 * made. */
TQAREDUCE_API tqareduceFrameInfo tqareduceReduceObjects_GetFrameInfo(tqareduceReduceObjects array, uint8_t preset,
                                                                      bool create);

/* A new record made by the factory; null when the factory makes none of this class. */
TQAREDUCE_API tqareduceFrameInfo tqareduceFrameInfo_Alloc(void);
/* Releases the handle's reference; null is ignored. */
TQAREDUCE_API void tqareduceFrameInfo_Free(tqareduceFrameInfo info);

/* 0 to 3 for the built-in names (any letter case), 4 and above for the named entries,
 * 0xFFFFFFFF for an unknown name. */
TQAREDUCE_API uint32_t tqareduceFrameInfo_GetIndex(tqareduceFrameInfo info, const char* name);
/* Texts of the entry at index; copies of the empty text beyond the entries and for a
 * negative index. */
TQAREDUCE_API char* tqareduceFrameInfo_GetNameAt(tqareduceFrameInfo info, int32_t index);
TQAREDUCE_API char* tqareduceFrameInfo_GetValueAt(tqareduceFrameInfo info, int32_t index);
TQAREDUCE_API char* tqareduceFrameInfo_GetUnitAt(tqareduceFrameInfo info, int32_t index);
TQAREDUCE_API char* tqareduceFrameInfo_GetTypeAt(tqareduceFrameInfo info, int32_t index);
/* Texts of the entry of that name; copies of the empty text when there is none. */
TQAREDUCE_API char* tqareduceFrameInfo_GetValue(tqareduceFrameInfo info, const char* name);
TQAREDUCE_API char* tqareduceFrameInfo_GetUnit(tqareduceFrameInfo info, const char* name);
TQAREDUCE_API char* tqareduceFrameInfo_GetType(tqareduceFrameInfo info, const char* name);
/* The named entries plus the four built-in ones. */
TQAREDUCE_API uint32_t tqareduceFrameInfo_numEntries(tqareduceFrameInfo info);
TQAREDUCE_API uint64_t tqareduceFrameInfo_frame(tqareduceFrameInfo info);
/* 255: not per preset. */
TQAREDUCE_API uint8_t tqareduceFrameInfo_preset(tqareduceFrameInfo info);
TQAREDUCE_API tqaSDateTime tqareduceFrameInfo_time(tqareduceFrameInfo info);
/* 0 unknown, 1 PC, 2 camera, 3 IRIG, 4 TL: the low byte of the stored value. */
TQAREDUCE_API uint8_t tqareduceFrameInfo_timeSource(tqareduceFrameInfo info);

TQA_EXTERN_C_END

#endif
