/* Imager files for hosts: open a recording, step through its frames in a chosen unit,
 * read its buffers, record objects and regions, extract frame ranges into another
 * format, and ask the format registry what it holds. Usable from C11 and C++.
 *
 * In C++ an imager-file handle is a tqa::file::CImagerFile* (tqafile/imagerfileobject.h)
 * and an extraction-options handle a tqa::file::IImagerFile::SExtractOptions*
 * (tqafile/imagerfile.h), cast to the handle types.
 *
 * Units (tqa::EUnit), temperature scales (tqa::ETempType) and element types
 * (tqa::EDataType) pass as their numbers. Paths and names are UTF-8. Buffer getters give
 * a new typed-buffer handle each call, freed with tqaTypedBuffer_Free, or null where
 * there is no buffer to hand out (no frame loaded); it outlives the imager file, and the
 * next frame load of the same type and size replaces its values in place. The
 * record-object array and the region list are borrowed: valid until the imager file is
 * freed (Close empties them, Open fills them again), never freed by the host; the
 * records and regions fetched from them are the file's own, shared. String lists are
 * new string arrays, freed with tqaStringArray_Free; strings are freed with tqaStrFree.
 *
 * Lifetimes: a handle is dead after its _Free; using it again, or freeing it twice, is
 * undefined (only tqafileImagerFile_setObjectParameters tells a freed record handle
 * from a live one).
 *
 * Threads: a handle is used by one thread at a time, together with what belongs to it
 * (its buffers' data while it loads a frame, its borrowed array and list, the records
 * and regions fetched from them); separate imager files may be used in separate threads
 * at once, also on the same recording. tqafileImagerFileExtractOptions_Abort is meant for
 * another thread. The registry's setters run before other threads use the library.
 *
 * Failures: nothing is thrown. On a null handle the functions give false, 0, -1
 * (presets), 12 (no unit), 4 (no scale), 14 (no type), 0xFFFFFFFF (no frame) or null,
 * and setters do nothing. Why a call failed goes to the process log, one line: a file
 * that does not open (what the path is when no format could read it, else that no
 * format recognises the file), a unit the recording does not offer or a scale outside
 * 0 to 3, a handle of another kind given as a record, a frame whose conversion fails
 * (the load then holds no frame: no final buffer, no display image, regions without
 * statistics); the formats log why they refuse what they read. No flat function names the log's file or reads it back
 * (docs/read-frames.md, "For hosts in other languages", says what a host does). */
#ifndef TQAFILE_IMAGERFILE_CAPI_H
#define TQAFILE_IMAGERFILE_CAPI_H

#include <stdbool.h>
#include <stdint.h>

#include "tqa_basics.h"
#include "tqa_typedbuffer.h"
#include "tqafile_export.h"
#include "tqareduce_objectparameters.h"
#include "tqareduce_objects.h"
#include "tqareduce_roilist.h"

TQA_EXTERN_C_BEGIN

typedef struct tqafileImagerFile_t* tqafileImagerFile;
typedef struct tqafileImagerFileExtractOptions_t* tqafileImagerFileExtractOptions;

/* The frame buffers' allocator: a new typed-buffer handle of count elements of the type,
 * which the library takes over (and frees). */
typedef tqaTypedBufferHandle (*tqafileImagerFileAllocatorFn)(int32_t type, uint32_t count);
/* Progress of an extraction: frames done of total, on the extracting thread between
 * frames; true stops it. A stop is no failure: Extract returns true and the file it wrote
 * is finished, holding the frames written before the stop. */
typedef bool (*tqafileImagerFileProgressFn)(uint32_t done, uint32_t total, void* user);

/* ---- imager files ---- */
/* A new closed imager file; null when memory runs out. */
TQAFILE_API tqafileImagerFile tqafileImagerFile_Alloc(void);
/* Closes and destroys it; null is ignored. */
TQAFILE_API void tqafileImagerFile_Free(tqafileImagerFile file);
/* Opens the path through the URI handlers (else the native file system) and attaches it.
 * False, with a log line saying why, for a path that is not UTF-8, names nothing, a
 * folder no format reads, something that is no regular file or cannot be read, and for
 * a file no format recognises; after a failed open the imager file is closed (a null
 * path changes nothing). */
TQAFILE_API bool tqafileImagerFile_Open(tqafileImagerFile file, const char* path, int32_t flags);
TQAFILE_API void tqafileImagerFile_Close(tqafileImagerFile file);
/* Extracts into a new file at the path (without extension) on the native file system;
 * an abort left from an earlier extraction is cleared first. */
TQAFILE_API bool tqafileImagerFile_Extract(tqafileImagerFile file, const char* path,
                                           tqafileImagerFileExtractOptions options);
TQAFILE_API bool tqafileImagerFile_EnableNUC(tqafileImagerFile file, bool gainOffset, bool badPixels);
TQAFILE_API bool tqafileImagerFile_hasNUC(tqafileImagerFile file);
TQAFILE_API bool tqafileImagerFile_hasBP(tqafileImagerFile file);

/* Navigation over stream 0. preset: -1 every frame, -2 superframe starts, -3 starts of
 * complete preset cycles, else that preset. A search that moved maxSteps + 1 times gives
 * false with the end flag clear; one that ran past the first or last frame sets it. */
TQAFILE_API bool tqafileImagerFile_FirstFrame(tqafileImagerFile file, int32_t preset, uint32_t* frame, bool* atEnd,
                                              uint32_t maxSteps);
TQAFILE_API bool tqafileImagerFile_NextFrame(tqafileImagerFile file, uint32_t current, int32_t preset,
                                             uint32_t* frame, bool* atEnd, uint32_t maxSteps);
TQAFILE_API bool tqafileImagerFile_PreviousFrame(tqafileImagerFile file, uint32_t current, int32_t preset,
                                                 uint32_t* frame, bool* atStart, uint32_t maxSteps);
TQAFILE_API bool tqafileImagerFile_LastFrame(tqafileImagerFile file, int32_t preset, uint32_t* frame, bool* atStart,
                                             uint32_t maxSteps);
TQAFILE_API bool tqafileImagerFile_NearestFrame(tqafileImagerFile file, uint32_t frame, int32_t preset,
                                                uint32_t* result, uint32_t maxSteps);

/* Loads the frame (or the superframe starting at n), updating the regions. */
TQAFILE_API bool tqafileImagerFile_GetFrame(tqafileImagerFile file, uint32_t frame);
TQAFILE_API bool tqafileImagerFile_GetSuperframe(tqafileImagerFile file, uint32_t n);
TQAFILE_API bool tqafileImagerFile_UpdateFrame(tqafileImagerFile file);
TQAFILE_API int32_t tqafileImagerFile_GetPreset(tqafileImagerFile file, uint32_t frame);
/* One flag per preset into flags[0 .. count), every entry past the recording's presets
 * false, however long the table; false for a negative count. */
TQAFILE_API bool tqafileImagerFile_GetAvailablePresets(tqafileImagerFile file, bool* flags, int32_t count);
TQAFILE_API bool tqafileImagerFile_GetAbatedPresets(tqafileImagerFile file, bool* flags, int32_t count);

/* ---- units ---- */
TQAFILE_API void tqafileImagerFile_GetUnit(tqafileImagerFile file, int32_t* unit, int32_t* tempType);
/* The output unit and scale for the next frame load or UpdateFrame. False, with a log
 * line, and nothing changed for a scale outside 0 (Celsius) to 3 (Rankine) and for a
 * unit the recording does not offer. */
TQAFILE_API bool tqafileImagerFile_SetUnit(tqafileImagerFile file, int32_t unit, int32_t tempType);
TQAFILE_API bool tqafileImagerFile_HasUnit(tqafileImagerFile file, int32_t unit);
TQAFILE_API uint32_t tqafileImagerFile_numSupportedUnits(tqafileImagerFile file);
/* 12 past the end. */
TQAFILE_API int32_t tqafileImagerFile_supportedUnit(tqafileImagerFile file, uint32_t index);
TQAFILE_API int32_t tqafileImagerFile_baseUnit(tqafileImagerFile file);
TQAFILE_API int32_t tqafileImagerFile_baseTempType(tqafileImagerFile file);

/* ---- object parameters ---- */
TQAFILE_API bool tqafileImagerFile_canChangeObjectParameters(tqafileImagerFile file);
/* Back to the recording's own parameters. */
TQAFILE_API void tqafileImagerFile_ResetObjectParameters(tqafileImagerFile file);
/* A new handle of the parameters in use; null when there are none. */
TQAFILE_API tqareduceObjectParameters tqafileImagerFile_objectParameters(tqafileImagerFile file);
/* record: a live handle of any record family of tqareduce_*.h (source info, frame info,
 * object parameters) made by the flat functions. A copy of an object-parameters record
 * becomes the override, and the next frame load or UpdateFrame uses it; any other record
 * clears it. The handle stays the caller's. False, with a log line, and nothing changed
 * for a null file or record and for a handle of another kind (a region, an array, a
 * buffer) or one already freed. */
TQAFILE_API bool tqafileImagerFile_setObjectParameters(tqafileImagerFile file, const void* record);

/* ---- stream 0 and the loaded frame ---- */
TQAFILE_API int32_t tqafileImagerFile_dataType(tqafileImagerFile file);
TQAFILE_API uint16_t tqafileImagerFile_width(tqafileImagerFile file);
TQAFILE_API uint16_t tqafileImagerFile_height(tqafileImagerFile file);
TQAFILE_API uint32_t tqafileImagerFile_numPixels(tqafileImagerFile file);
TQAFILE_API uint32_t tqafileImagerFile_numFrames(tqafileImagerFile file);
TQAFILE_API uint8_t tqafileImagerFile_numPresets(tqafileImagerFile file);
TQAFILE_API int32_t tqafileImagerFile_initialPreset(tqafileImagerFile file);
TQAFILE_API bool tqafileImagerFile_isOpen(tqafileImagerFile file);
TQAFILE_API bool tqafileImagerFile_isAbated(tqafileImagerFile file);
TQAFILE_API bool tqafileImagerFile_isSuperframing(tqafileImagerFile file);
TQAFILE_API bool tqafileImagerFile_isSuperframe(tqafileImagerFile file);
TQAFILE_API bool tqafileImagerFile_hasFrame(tqafileImagerFile file);
TQAFILE_API uint32_t tqafileImagerFile_frameNumber(tqafileImagerFile file);
TQAFILE_API uint8_t tqafileImagerFile_preset(tqafileImagerFile file);

/* The frame as stored, after correction, in the output unit (the corrected frame itself
 * when the unit needs no conversion), and its status bytes. */
TQAFILE_API tqaTypedBufferHandle tqafileImagerFile_original(tqafileImagerFile file);
TQAFILE_API tqaTypedBufferHandle tqafileImagerFile_adjusted(tqafileImagerFile file);
TQAFILE_API tqaTypedBufferHandle tqafileImagerFile_final(tqafileImagerFile file);
TQAFILE_API tqaTypedBufferHandle tqafileImagerFile_status(tqafileImagerFile file);
TQAFILE_API tqaTypedBufferHandle tqafileImagerFile_subframeMap(tqafileImagerFile file);
/* An empty buffer for n of 8 or more. */
TQAFILE_API tqaTypedBufferHandle tqafileImagerFile_subframe(tqafileImagerFile file, uint8_t n);
TQAFILE_API tqareduceReduceObjects tqafileImagerFile_reduceObjects(tqafileImagerFile file);
TQAFILE_API tqareduceRoiList tqafileImagerFile_rois(tqafileImagerFile file);
/* Null restores the library's own allocator. */
TQAFILE_API void tqafileImagerFile_setAllocator(tqafileImagerFile file, tqafileImagerFileAllocatorFn allocator);

/* ---- extraction options ---- */
/* New options with their defaults (every preset, frames 0 to the last, decimation 1). */
TQAFILE_API tqafileImagerFileExtractOptions tqafileImagerFileExtractOptions_Alloc(void);
/* Destroys them, releasing the progress callback; null is ignored. */
TQAFILE_API void tqafileImagerFileExtractOptions_Free(tqafileImagerFileExtractOptions options);
/* Stops a running extraction before its next frame; meant to be called from another
 * thread while tqafileImagerFile_Extract runs with these options. */
TQAFILE_API void tqafileImagerFileExtractOptions_Abort(tqafileImagerFileExtractOptions options);
TQAFILE_API int32_t tqafileImagerFileExtractOptions_preset(tqafileImagerFileExtractOptions options);
TQAFILE_API void tqafileImagerFileExtractOptions_setPreset(tqafileImagerFileExtractOptions options, int32_t preset);
TQAFILE_API uint32_t tqafileImagerFileExtractOptions_startFrame(tqafileImagerFileExtractOptions options);
TQAFILE_API void tqafileImagerFileExtractOptions_setStartFrame(tqafileImagerFileExtractOptions options, uint32_t frame);
TQAFILE_API uint32_t tqafileImagerFileExtractOptions_endFrame(tqafileImagerFileExtractOptions options);
TQAFILE_API void tqafileImagerFileExtractOptions_setEndFrame(tqafileImagerFileExtractOptions options, uint32_t frame);
TQAFILE_API uint32_t tqafileImagerFileExtractOptions_decimation(tqafileImagerFileExtractOptions options);
TQAFILE_API void tqafileImagerFileExtractOptions_setDecimation(tqafileImagerFileExtractOptions options, uint32_t n);
/* A new copy of the format name; null when none is set. */
TQAFILE_API char* tqafileImagerFileExtractOptions_preferredFormat(tqafileImagerFileExtractOptions options);
/* Null clears it. */
TQAFILE_API void tqafileImagerFileExtractOptions_setPreferredFormat(tqafileImagerFileExtractOptions options,
                                                                    const char* name);
/* Replaces the callback (null removes it); user is handed back on every call. */
TQAFILE_API void tqafileImagerFileExtractOptions_setProgressCallback(tqafileImagerFileExtractOptions options,
                                                                     tqafileImagerFileProgressFn callback, void* user);

/* ---- the format registry ---- */
/* Every registered format in registration order; null when the list cannot be made. */
TQAFILE_API tqaStringArray tqafileImagerFileFactory_formats(void);
TQAFILE_API tqaStringArray tqafileImagerFileFactory_writableFormats(void);
TQAFILE_API tqaStringArray tqafileImagerFileFactory_formatPreference(void);
/* Replaces the preference list by a copy of the array's strings; null is ignored. */
TQAFILE_API void tqafileImagerFileFactory_setFormatPreference(tqaStringArray names);
TQAFILE_API bool tqafileImagerFileFactory_preferQmsFormat(void);
TQAFILE_API void tqafileImagerFileFactory_setPreferQmsFormat(bool prefer);

TQA_EXTERN_C_END

#endif
