/* A host written in C11 driving every flat function of imager files, extraction options
 * and the format registry. Its argument is a folder holding rec.fts (6x4 UInt16, 10
 * frames, pixel i of frame f holding 100 f + i) and big.fts (8x5 UInt16, 2 frames,
 * 1000 + i); it extracts into that folder. Exits non-zero at the first unexpected result. */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "c_checks.h"
#include "tqa_basics.h"
#include "tqa_typedbuffer.h"
#include "tqafile_imagerfile.h"
#include "tqareduce_objectparameters.h"
#include "tqareduce_roi.h"
#include "tqareduce_roilist.h"
#include "tqareduce_sourceinfo.h"

/* Plain integer values as the flat interface passes them for element types and units. The two "no"
   values are what the null-handle checks expect back where a type or a unit is asked for. */
enum { kUInt16 = 3, kUInt8 = 1, kNoType = 14, kNoUnit = 12, kCounts = 0 };

/* Filled once by main from the command line before the first check runs; In builds its paths from
   it. */
static char folder[4096];

/* Joins the folder and a name in one static buffer, so the result holds only until the next call:
   use it at once and never keep two paths. A folder of at most 4095 characters plus the slash
   leaves room for a name of 103. */
static const char* In(const char* name) {
  static char path[4200];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  return path;
}

/* Reads a written file back through a separate handle, so the recording open in the caller's
   handle is left alone. A failed open gives 0xFFFFFFFF, which cannot be mistaken for a small frame
   count, zero included. */
static uint32_t FramesOf(const char* name) {
  tqafileImagerFile f = tqafileImagerFile_Alloc();
  const uint32_t n = tqafileImagerFile_Open(f, In(name), 0) ? tqafileImagerFile_numFrames(f) : 0xFFFFFFFFu;
  tqafileImagerFile_Free(f);
  return n;
}

/* Passes NULL as the handle to the file and option functions and expects a neutral answer from
   each: false, zero, NULL or a "none" value. Functions without a result only have to return. */
static void NullHandles(void) {
  tqafileImagerFile_Free(NULL);
  tqafileImagerFileExtractOptions_Free(NULL);
  uint32_t frame = 7;
  /* Set to true again before each of the navigation calls that follow, so that finding it false
     shows the call wrote it rather than left it alone. */
  bool end = true;
  bool flags[8];
  int32_t unit = 0, scale = 0;
  CHECK(!tqafileImagerFile_Open(NULL, "x", 0));
  tqafileImagerFile_Close(NULL);
  CHECK(!tqafileImagerFile_Extract(NULL, "x", NULL));
  CHECK(!tqafileImagerFile_EnableNUC(NULL, true, true));
  CHECK(!tqafileImagerFile_hasNUC(NULL) && !tqafileImagerFile_hasBP(NULL));
  CHECK(!tqafileImagerFile_FirstFrame(NULL, -1, &frame, &end, 10) && !end);
  end = true;
  CHECK(!tqafileImagerFile_NextFrame(NULL, 0, -1, &frame, &end, 10) && !end);
  end = true;
  CHECK(!tqafileImagerFile_PreviousFrame(NULL, 1, -1, &frame, &end, 10) && !end);
  end = true;
  CHECK(!tqafileImagerFile_LastFrame(NULL, -1, &frame, &end, 10) && !end);
  CHECK(!tqafileImagerFile_NearestFrame(NULL, 0, -1, &frame, 10));
  CHECK(!tqafileImagerFile_GetFrame(NULL, 0) && !tqafileImagerFile_GetSuperframe(NULL, 0));
  CHECK(!tqafileImagerFile_UpdateFrame(NULL));
  CHECK(tqafileImagerFile_GetPreset(NULL, 0) == -1);
  CHECK(!tqafileImagerFile_GetAvailablePresets(NULL, flags, 8) && !tqafileImagerFile_GetAbatedPresets(NULL, flags, 8));
  tqafileImagerFile_GetUnit(NULL, &unit, &scale);
  CHECK(unit == kNoUnit && scale == 4);
  CHECK(!tqafileImagerFile_SetUnit(NULL, 0, 0) && !tqafileImagerFile_HasUnit(NULL, 0));
  CHECK(tqafileImagerFile_numSupportedUnits(NULL) == 0 && tqafileImagerFile_supportedUnit(NULL, 0) == kNoUnit);
  /* The 4 lies just past the values 0 to 3 that Units accepts for an open recording. */
  CHECK(tqafileImagerFile_baseUnit(NULL) == kNoUnit && tqafileImagerFile_baseTempType(NULL) == 4);
  CHECK(!tqafileImagerFile_canChangeObjectParameters(NULL));
  tqafileImagerFile_ResetObjectParameters(NULL);
  CHECK(tqafileImagerFile_objectParameters(NULL) == NULL);
  tqafileImagerFile_setObjectParameters(NULL, NULL);
  CHECK(tqafileImagerFile_dataType(NULL) == kNoType);
  CHECK(tqafileImagerFile_width(NULL) == 0 && tqafileImagerFile_height(NULL) == 0);
  CHECK(tqafileImagerFile_numPixels(NULL) == 0 && tqafileImagerFile_numFrames(NULL) == 0);
  CHECK(tqafileImagerFile_numPresets(NULL) == 0 && tqafileImagerFile_initialPreset(NULL) == -1);
  CHECK(!tqafileImagerFile_isOpen(NULL) && !tqafileImagerFile_isAbated(NULL));
  CHECK(!tqafileImagerFile_isSuperframing(NULL) && !tqafileImagerFile_isSuperframe(NULL));
  /* Zero is a real frame number, so "no frame" needs a value of its own. An open file without a
     loaded frame answers the same way. */
  CHECK(!tqafileImagerFile_hasFrame(NULL) && tqafileImagerFile_frameNumber(NULL) == 0xFFFFFFFFu);
  /* Unlike GetPreset and initialPreset, which answer -1 for a null handle, this one is expected to
     answer 0. */
  CHECK(tqafileImagerFile_preset(NULL) == 0);
  CHECK(tqafileImagerFile_original(NULL) == NULL && tqafileImagerFile_adjusted(NULL) == NULL);
  CHECK(tqafileImagerFile_final(NULL) == NULL && tqafileImagerFile_status(NULL) == NULL);
  CHECK(tqafileImagerFile_subframeMap(NULL) == NULL && tqafileImagerFile_subframe(NULL, 0) == NULL);
  CHECK(tqafileImagerFile_reduceObjects(NULL) == NULL && tqafileImagerFile_rois(NULL) == NULL);
  tqafileImagerFile_setAllocator(NULL, NULL);

  tqafileImagerFileExtractOptions_Abort(NULL);
  CHECK(tqafileImagerFileExtractOptions_preset(NULL) == -1);
  /* The end frame and the decimation differ here from fresh options, which start at 0xFFFFFFFF and
     1; see Extraction. */
  CHECK(tqafileImagerFileExtractOptions_startFrame(NULL) == 0 && tqafileImagerFileExtractOptions_endFrame(NULL) == 0);
  CHECK(tqafileImagerFileExtractOptions_decimation(NULL) == 0);
  CHECK(tqafileImagerFileExtractOptions_preferredFormat(NULL) == NULL);
  tqafileImagerFileExtractOptions_setPreset(NULL, 1);
  tqafileImagerFileExtractOptions_setStartFrame(NULL, 1);
  tqafileImagerFileExtractOptions_setEndFrame(NULL, 1);
  tqafileImagerFileExtractOptions_setDecimation(NULL, 1);
  tqafileImagerFileExtractOptions_setPreferredFormat(NULL, "FITS");
  tqafileImagerFileExtractOptions_setProgressCallback(NULL, NULL, NULL);
  tqafileImagerFileFactory_setFormatPreference(NULL);
}

/* Takes a handle on which nothing has been opened and leaves rec.fts open without a loaded frame.
   Units and FramesAndBuffers continue from that state, so the calls in main cannot be reordered
   freely. */
static void OpenAndNavigate(tqafileImagerFile f) {
  /* Before any file there is no frame to hand out: no handle. */
  CHECK(tqafileImagerFile_final(f) == NULL && tqafileImagerFile_original(f) == NULL);
  CHECK(tqafileImagerFile_status(f) == NULL);

  /* The failed opens come first on the same handle, so the successful one below also shows that a
     refused file leaves the handle usable. */
  CHECK(!tqafileImagerFile_Open(f, In("junk.txt"), 0) && !tqafileImagerFile_isOpen(f));
  CHECK(!tqafileImagerFile_Open(f, In("missing.fts"), 0) && !tqafileImagerFile_isOpen(f));
  CHECK(!tqafileImagerFile_Open(f, NULL, 0));
  CHECK(tqafileImagerFile_Open(f, In("rec.fts"), 0) && tqafileImagerFile_isOpen(f));
  /* Opening makes the sizes and counts known but loads no frame. The buffers, hasFrame and the
     frame number change only with GetFrame. */
  CHECK(tqafileImagerFile_final(f) == NULL);
  CHECK(tqafileImagerFile_width(f) == 6 && tqafileImagerFile_height(f) == 4);
  CHECK(tqafileImagerFile_numPixels(f) == 24 && tqafileImagerFile_numFrames(f) == 10);
  CHECK(tqafileImagerFile_dataType(f) == kUInt16);
  CHECK(tqafileImagerFile_numPresets(f) == 1 && tqafileImagerFile_initialPreset(f) == 0);
  CHECK(!tqafileImagerFile_isAbated(f) && !tqafileImagerFile_isSuperframing(f));
  CHECK(!tqafileImagerFile_hasFrame(f) && tqafileImagerFile_frameNumber(f) == 0xFFFFFFFFu);

  uint32_t frame = 0, visited = 0;
  bool end = true;
  /* The walk starts each search from the frame found last. Comparing with visited proves the order
     0, 1, ... 9 without gaps or repeats. The preset -1 accepts whatever preset a frame has, as do
     the other negative values below. */
  for (bool ok = tqafileImagerFile_FirstFrame(f, -1, &frame, &end, 100); ok;
       ok = tqafileImagerFile_NextFrame(f, frame, -1, &frame, &end, 100)) {
    CHECK(frame == visited);
    ++visited;
  }
  /* The search that fails after frame 9 reports the end and leaves the frame at 10, one past the
     last. */
  CHECK(visited == 10 && end && frame == 10);
  /* Searching back from frame 0 reports the end too, but the unsigned frame number stays at 0
     instead of wrapping around. */
  CHECK(!tqafileImagerFile_PreviousFrame(f, 0, -3, &frame, &end, 100) && end && frame == 0);
  CHECK(tqafileImagerFile_LastFrame(f, -3, &frame, &end, 100) && !end && frame == 9);
  CHECK(tqafileImagerFile_PreviousFrame(f, 9, 0, &frame, &end, 100) && frame == 8);
  /* A position beyond the recording is brought back to its last frame, so 500 gives 9. */
  CHECK(tqafileImagerFile_NearestFrame(f, 500, 0, &frame, 100) && frame == 9);
  CHECK(tqafileImagerFile_NearestFrame(f, 4, -2, &frame, 100) && frame == 4);
  /* No frame has preset 3, and the two calls differ only in their last argument. With 100 the
     search runs through the recording: end is true and frame is 10. With 0 it gives up early: end
     is false and frame is 1, so a caller can tell an interrupted search from an exhausted one. */
  CHECK(!tqafileImagerFile_FirstFrame(f, 3, &frame, &end, 100) && end && frame == 10);
  CHECK(!tqafileImagerFile_FirstFrame(f, 3, &frame, &end, 0) && !end && frame == 1);
  /* The outputs may be left out. */
  CHECK(tqafileImagerFile_NextFrame(f, 2, -1, NULL, NULL, 0));

  bool flags[8] = {false};
  CHECK(tqafileImagerFile_GetAvailablePresets(f, flags, 8) && flags[0] && !flags[1]);
  /* A negative count is refused, not taken as a huge unsigned size. */
  CHECK(!tqafileImagerFile_GetAvailablePresets(f, flags, -1));
  CHECK(!tqafileImagerFile_GetAbatedPresets(f, flags, -8));
  CHECK(!tqafileImagerFile_GetAbatedPresets(f, flags, 8));
  CHECK(tqafileImagerFile_GetPreset(f, 3) == 0);
}

/* Needs an open recording and leaves it set to counts, on which the pixel comparisons in
   FramesAndBuffers rest. */
static void Units(tqafileImagerFile f) {
  const uint32_t n = tqafileImagerFile_numSupportedUnits(f);
  CHECK(n >= 1);
  bool counts = false;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t u = tqafileImagerFile_supportedUnit(f, i);
    CHECK(tqafileImagerFile_HasUnit(f, u));
    counts = counts || u == kCounts;
  }
  CHECK(counts);
  /* An index one past the last answers with the "no unit" value, so a loop that runs too far gets
     a recognisable result. */
  CHECK(tqafileImagerFile_supportedUnit(f, n) == kNoUnit);
  CHECK(!tqafileImagerFile_HasUnit(f, 5));
  CHECK(tqafileImagerFile_baseUnit(f) == kCounts);
  CHECK(tqafileImagerFile_SetUnit(f, kCounts, 2));
  CHECK(!tqafileImagerFile_SetUnit(f, 5, 0));
  /* Neither start value is an expected answer, so both outputs must have been written. The result
     also shows that the refused unit 5 left the earlier setting of counts and scale 2 in place. */
  int32_t unit = -5, scale = -5;
  tqafileImagerFile_GetUnit(f, &unit, &scale);
  CHECK(unit == kCounts && scale == 2);
  tqafileImagerFile_GetUnit(f, NULL, NULL);
  CHECK(tqafileImagerFile_baseTempType(f) >= 0 && tqafileImagerFile_baseTempType(f) < 4);
}

/* Starts with rec.fts open and ends with frame 1 of big.fts loaded, which RecordsAndRegions uses.
   Each buffer handle obtained here belongs to the caller and is released with tqaTypedBuffer_Free. */
static void FramesAndBuffers(tqafileImagerFile f) {
  /* A recording without correction tables: the switch is kept, nothing is corrected. */
  CHECK(tqafileImagerFile_EnableNUC(f, true, false) && !tqafileImagerFile_hasNUC(f));
  CHECK(!tqafileImagerFile_hasBP(f));
  /* Valid frames run from 0 to 9, so 10 is the first number to be refused. */
  CHECK(!tqafileImagerFile_GetFrame(f, 10));
  CHECK(tqafileImagerFile_GetFrame(f, 3));
  CHECK(tqafileImagerFile_hasFrame(f) && tqafileImagerFile_frameNumber(f) == 3 && tqafileImagerFile_preset(f) == 0);
  CHECK(!tqafileImagerFile_isSuperframe(f));
  CHECK(tqafileImagerFile_UpdateFrame(f) && tqafileImagerFile_frameNumber(f) == 3);

  tqaTypedBufferHandle original = tqafileImagerFile_original(f);
  tqaTypedBufferHandle adjusted = tqafileImagerFile_adjusted(f);
  tqaTypedBufferHandle final = tqafileImagerFile_final(f);
  CHECK(tqaTypedBufer_type(original) == kUInt16 && tqaTypedBuffer_size(original) == 24);
  /* In counts no conversion is needed: the final frame is the adjusted one. */
  CHECK(tqaTypedBufer_type(final) == kUInt16 && tqaTypedBuffer_size(final) == 24);
  for (uint32_t i = 0; i < 24; ++i) {
    /* Frame 3 holds 100 x 3 + i, that is 300 to 323. All three stages agree because nothing is
       corrected and counts need no conversion. */
    CHECK(tqaTypedBuffer_getAt(original, i) == 300.0 + i);
    CHECK(tqaTypedBuffer_getAt(adjusted, i) == 300.0 + i);
    CHECK(tqaTypedBuffer_getAt(final, i) == 300.0 + i);
  }
  /* Only two of the three handles are released here. The original is kept on purpose until another
     file has been opened, further down. */
  tqaTypedBuffer_Free(adjusted);
  tqaTypedBuffer_Free(final);

  /* Two holders of one buffer: freeing one leaves the other. */
  tqaTypedBufferHandle s1 = tqafileImagerFile_status(f);
  tqaTypedBufferHandle s2 = tqafileImagerFile_status(f);
  /* Each call returns a new handle, yet both point at the same pixel memory. */
  CHECK(s1 != s2 && tqaTypedBuffer_data(s1) != NULL && tqaTypedBuffer_data(s1) == tqaTypedBuffer_data(s2));
  tqaTypedBuffer_Free(s1);
  CHECK(tqaTypedBufer_type(s2) == kUInt8 && tqaTypedBuffer_size(s2) == 24 && tqaTypedBuffer_getAt(s2, 23) == 0.0);
  tqaTypedBuffer_Free(s2);

  /* A recording without superframes has no map to hand out. */
  tqaTypedBufferHandle map = tqafileImagerFile_subframeMap(f);
  tqaTypedBufferHandle sub8 = tqafileImagerFile_subframe(f, 8);
  /* A missing map is a NULL handle, but subframe 8 is a real handle without data. Callers must
     therefore test the data pointer as well, and still free the handle. */
  CHECK(map == NULL && sub8 != NULL && tqaTypedBuffer_data(sub8) == NULL);
  tqaTypedBuffer_Free(sub8);
  tqaTypedBufferHandle sub0 = tqafileImagerFile_subframe(f, 0);
  CHECK(sub0 != NULL);
  tqaTypedBuffer_Free(sub0);
  /* Both outcomes are accepted: the request is refused, or it succeeds and the current frame is
     then marked as a superframe. */
  CHECK(!tqafileImagerFile_GetSuperframe(f, 0) || tqafileImagerFile_isSuperframe(f));

  /* A holder taken before a frame of another size keeps the old frame. */
  CHECK(tqafileImagerFile_GetFrame(f, 3));
  tqafileImagerFile_Close(f);
  CHECK(!tqafileImagerFile_isOpen(f));
  CHECK(tqafileImagerFile_Open(f, In("big.fts"), 0) && tqafileImagerFile_GetFrame(f, 1));
  tqaTypedBufferHandle now = tqafileImagerFile_original(f);
  /* Pixel i of frame 1 in big.fts reads 1100 + i, so the last of its 8 x 5 = 40 pixels is 1100 +
     39 = 1139. */
  CHECK(tqaTypedBuffer_size(now) == 40 && tqaTypedBuffer_getAt(now, 39) == 1139.0);
  /* The old handle still has its 24 pixels, the last being 300 + 23 = 323, although its file was
     closed and a larger frame loaded. */
  CHECK(tqaTypedBuffer_size(original) == 24 && tqaTypedBuffer_getAt(original, 23) == 323.0);
  tqaTypedBuffer_Free(now);
  tqaTypedBuffer_Free(original);
}

/* Expects big.fts to be open and closes it at the end. The records and the region list are
   borrowed from the file and not freed here, while the source info, object parameters and single
   regions are handles to free. */
static void RecordsAndRegions(tqafileImagerFile f) {
  tqareduceReduceObjects records = tqafileImagerFile_reduceObjects(f);
  CHECK(records != NULL);
  tqareduceSourceInfo info = tqareduceReduceObjects_GetSourceInfo(records, false);
  CHECK(info != NULL);

  /* A recording without object parameters and without override. */
  CHECK(tqafileImagerFile_objectParameters(f) == NULL);
  tqareduceObjectParameters mine = tqareduceObjectParameters_Alloc();
  tqareduceObjectParameters_setEmissivity(mine, 0.5f);
  tqafileImagerFile_setObjectParameters(f, mine);
  tqareduceObjectParameters_setEmissivity(mine, 0.25f); /* the file holds a copy */
  tqareduceObjectParameters used = tqafileImagerFile_objectParameters(f);
  /* The value is the one from before the second change to the caller's record. Both 0.5 and 0.25
     are exact in binary, so comparing floats with == is sound. */
  CHECK(used != NULL && tqareduceObjectParameters_emissivity(used) == 0.5f);
  tqareduceObjectParameters_Free(used);
  /* Any other record clears the override. */
  tqafileImagerFile_setObjectParameters(f, info);
  CHECK(tqafileImagerFile_objectParameters(f) == NULL);
  tqafileImagerFile_setObjectParameters(f, mine);
  tqafileImagerFile_ResetObjectParameters(f);
  tqareduceObjectParameters_Free(mine);
  tqareduceSourceInfo_Free(info);
  /* Counts go through no converter, which is what object parameters would change. */
  CHECK(!tqafileImagerFile_canChangeObjectParameters(f));

  tqareduceRoiList rois = tqafileImagerFile_rois(f);
  /* The whole-image region, then a rectangle of rows 1 and 2, columns 2 to 4. */
  CHECK(rois != NULL && tqareduceRoiList_size(rois) == 1);
  /* The order is first row, first column, end row, end column, with both ends excluded: rows 1 and
     2 by columns 2 to 4 make 2 x 3 = 6 pixels. */
  const tqareduceSRectF box = {1.0, 2.0, 3.0, 5.0};
  tqareduceRoi roi = tqareduceRoiList_AddRect(rois, box);
  CHECK(roi != NULL && tqareduceRoiList_size(rois) == 2);
  CHECK(tqafileImagerFile_GetFrame(f, 1));
  tqareduceRoi whole = tqareduceRoiList_at(rois, 0);
  /* The whole image of frame 1 spans 1100 to 1139, with the mean halfway at 1119.5. */
  CHECK(tqareduceRoi_minValue(whole) == 1100.0 && tqareduceRoi_maxValue(whole) == 1139.0);
  CHECK(tqareduceRoi_mean(whole) == 1119.5 && tqareduceRoi_numPixels(whole) == 40);
  /* With 8 pixels to a row, row 1 column 2 is pixel 10 and row 2 column 4 is pixel 20, hence 1110
     and 1120. Pixels 10, 11, 12, 18, 19 and 20 add up to 90, so the mean is 1100 + 15. */
  CHECK(tqareduceRoi_minValue(roi) == 1110.0 && tqareduceRoi_maxValue(roi) == 1120.0);
  CHECK(tqareduceRoi_numPixels(roi) == 6 && tqareduceRoi_mean(roi) == 1115.0);
  tqareduceRoi_Free(whole);
  tqareduceRoi_Free(roi);
  /* Close empties the borrowed list down to the whole image; the pointer stays. */
  tqafileImagerFile_Close(f);
  CHECK(tqafileImagerFile_rois(f) == rois && tqareduceRoiList_size(rois) <= 1);
}

/* ---- allocator */
static int allocations = 0;
/* Only its address matters: it marks a buffer as made by AllocateHost, which Allocator checks.
   Being static, it must not be freed. */
static int hostObject = 0;
/* Reserves 8 bytes per element whatever the type, which is enough for elements up to that size and
   lets the type be ignored. False reports that no memory was available. */
static bool AllocateHost(int32_t type, uint32_t count, void** data, void** object) {
  (void)type;
  *data = calloc(count, 8);
  *object = &hostObject;
  return *data != NULL;
}
/* Counterpart of AllocateHost: returns the calloc memory and leaves the marker object alone. */
static void ReleaseHost(void* data, void* object) {
  (void)object;
  free(data);
}
/* Counts each request, then wraps the allocate and release pair in a buffer handle. The count
   tells Allocator whether the file still asks the host for memory. */
static tqaTypedBufferHandle HostAllocator(int32_t type, uint32_t count) {
  ++allocations;
  return tqaPInvokeTypedBuffer_Alloc(type, count, AllocateHost, ReleaseHost);
}

/* Checks that frames land in host memory while an allocator is set, and that NULL switches back to
   the built-in one. Opens its own files and closes the last one. */
static void Allocator(tqafileImagerFile f) {
  CHECK(tqafileImagerFile_Open(f, In("rec.fts"), 0));
  tqafileImagerFile_setAllocator(f, HostAllocator);
  CHECK(tqafileImagerFile_GetFrame(f, 2));
  CHECK(allocations > 0);
  tqaTypedBufferHandle original = tqafileImagerFile_original(f);
  /* The marker address proves where the buffer came from; 201 is pixel 1 of frame 2, 100 x 2 + 1. */
  CHECK(tqaPInvokeTypedBuffer_object(original) == &hostObject && tqaTypedBuffer_getAt(original, 1) == 201.0);
  tqaTypedBuffer_Free(original);
  tqafileImagerFile_setAllocator(f, NULL);
  const int before = allocations;
  tqafileImagerFile_Close(f);
  /* The frames now have 40 pixels instead of 24, so buffers of the earlier size would not do and
     new ones are needed without the host being asked. */
  CHECK(tqafileImagerFile_Open(f, In("big.fts"), 0) && tqafileImagerFile_GetFrame(f, 0));
  original = tqafileImagerFile_original(f);
  CHECK(allocations == before && tqaPInvokeTypedBuffer_object(original) == NULL);
  tqaTypedBuffer_Free(original);
  tqafileImagerFile_Close(f);
}

/* ---- extraction */
typedef struct SProgress {
  /* Filled by the callback during an extraction and read after Extract has returned. The value in
     stopAt is the progress at which Count asks to stop. */
  uint32_t calls, lastDone, lastTotal, stopAt;
  tqafileImagerFileExtractOptions options;
  atomic_int stage; /* 1: the first frame is done, 2: aborted from the other thread */
} SProgress;

/* Returning true ends the extraction, so stopAt must be a value that progress reaches, or one it
   cannot reach for a full run. */
static bool Count(uint32_t done, uint32_t total, void* user) {
  SProgress* p = user;
  ++p->calls;
  p->lastDone = done;
  p->lastTotal = total;
  return done == p->stopAt;
}

/* Holds the extraction inside the callback for the first frame until the other thread has aborted.
   It drops the result of Count and returns false, so the abort alone can be what ends the run. */
static bool WaitForAbort(uint32_t done, uint32_t total, void* user) {
  SProgress* p = user;
  Count(done, total, user);
  if (done == 1) {
    atomic_store(&p->stage, 1);
    while (atomic_load(&p->stage) != 2) {
      const struct timespec pause = {0, 1000000};
      nanosleep(&pause, NULL);
    }
  }
  return false;
}

/* Waits until the extraction is under way, since an abort before the start has no effect. Stage 2
   is set only after Abort has returned, so the callback cannot resume before the request is in
   place. */
static void* Aborter(void* user) {
  SProgress* p = user;
  while (atomic_load(&p->stage) != 1) {
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, NULL);
  }
  tqafileImagerFileExtractOptions_Abort(p->options);
  atomic_store(&p->stage, 2);
  return NULL;
}

/* Runs three extractions with one options object: complete, stopped by the callback, and aborted
   from a second thread. Settings carry over from one run to the next, so each run must reset what
   it does not want to inherit. */
static void Extraction(tqafileImagerFile f) {
  tqafileImagerFileExtractOptions o = tqafileImagerFileExtractOptions_Alloc();
  CHECK(o != NULL);
  CHECK(tqafileImagerFileExtractOptions_preset(o) == -1);
  CHECK(tqafileImagerFileExtractOptions_startFrame(o) == 0);
  /* The largest value means "up to the last frame": the first run below keeps it and delivers all
     10 frames. */
  CHECK(tqafileImagerFileExtractOptions_endFrame(o) == 0xFFFFFFFFu);
  CHECK(tqafileImagerFileExtractOptions_decimation(o) == 1);
  CHECK(tqafileImagerFileExtractOptions_preferredFormat(o) == NULL);
  tqafileImagerFileExtractOptions_setPreferredFormat(o, "TIFF");
  CHECK(Is(tqafileImagerFileExtractOptions_preferredFormat(o), "TIFF"));
  tqafileImagerFileExtractOptions_setPreferredFormat(o, NULL);
  CHECK(tqafileImagerFileExtractOptions_preferredFormat(o) == NULL);
  tqafileImagerFileExtractOptions_setPreferredFormat(o, "FITS");

  CHECK(tqafileImagerFile_Open(f, In("rec.fts"), 0));
  /* An abort before the extraction does not stop it. */
  SProgress progress = {0};
  /* Progress ends at 10, so this value never matches and Count lets the run finish. */
  progress.stopAt = 0xFFFFFFFFu;
  tqafileImagerFileExtractOptions_setProgressCallback(o, Count, &progress);
  tqafileImagerFileExtractOptions_Abort(o);
  CHECK(tqafileImagerFile_Extract(f, In("whole"), o));
  /* The callback is called once per frame and its first argument counts from 1, so the last call
     reports 10 of 10. */
  CHECK(progress.calls == 10 && progress.lastDone == 10 && progress.lastTotal == 10);
  CHECK(FramesOf("whole.tiff") == 10);
  CHECK(!tqafileImagerFile_Extract(f, NULL, o) && !tqafileImagerFile_Extract(f, In("x"), NULL));

  /* Range and decimation, and a callback that stops at frame 3 of the range. */
  tqafileImagerFileExtractOptions_setStartFrame(o, 1);
  /* The end frame is included: 1 to 8 makes a total of 8. */
  tqafileImagerFileExtractOptions_setEndFrame(o, 8);
  tqafileImagerFileExtractOptions_setDecimation(o, 2);
  tqafileImagerFileExtractOptions_setPreset(o, 0);
  CHECK(tqafileImagerFileExtractOptions_startFrame(o) == 1 && tqafileImagerFileExtractOptions_endFrame(o) == 8);
  CHECK(tqafileImagerFileExtractOptions_decimation(o) == 2 && tqafileImagerFileExtractOptions_preset(o) == 0);
  SProgress second = {0};
  second.stopAt = 6;
  /* Replacing the callback releases the first holder. */
  tqafileImagerFileExtractOptions_setProgressCallback(o, Count, &second);
  CHECK(tqafileImagerFile_Extract(f, In("part"), o));
  /* Progress counts the frames of the range before decimation, so stopping at 6 takes 6 calls and
     leaves 6 / 2 = 3 frames written. The first record still shows 10 calls, so the replaced
     callback was not used again. A stopped extraction still returns true. */
  CHECK(second.calls == 6 && second.lastTotal == 8 && progress.calls == 10);
  CHECK(FramesOf("part.tiff") == 3); /* frames 2, 4 and 6 */

  /* An abort from another thread while the extraction runs. */
  tqafileImagerFileExtractOptions_setStartFrame(o, 0);
  tqafileImagerFileExtractOptions_setEndFrame(o, 0xFFFFFFFFu);
  tqafileImagerFileExtractOptions_setDecimation(o, 1);
  SProgress third = {0};
  third.options = o;
  /* The stage must be initialised before the thread starts, because Aborter reads it at once. */
  atomic_init(&third.stage, 0);
  tqafileImagerFileExtractOptions_setProgressCallback(o, WaitForAbort, &third);
  pthread_t thread;
  /* Started before Extract, which keeps this thread busy until the run ends. */
  CHECK(pthread_create(&thread, NULL, Aborter, &third) == 0);
  CHECK(tqafileImagerFile_Extract(f, In("aborted"), o));
  pthread_join(thread, NULL);
  /* The abort takes effect right after the first frame. That frame is kept, and Extract reports
     success as it does for a stop by callback. */
  CHECK(third.calls == 1);
  CHECK(FramesOf("aborted.tiff") == 1);

  /* Clears the callback and then sets one again, so that the options still have a holder to
     release when they are freed. */
  tqafileImagerFileExtractOptions_setProgressCallback(o, NULL, NULL);
  tqafileImagerFileExtractOptions_setProgressCallback(o, Count, &progress);
  tqafileImagerFileExtractOptions_Free(o); /* releases the holder (the leak check sees it) */
  tqafileImagerFile_Close(f);
}

/* Each string taken from the array is the caller's and is freed before the early return, so a
   match leaks nothing. */
static bool Contains(tqaStringArray names, const char* name) {
  for (uint32_t i = 0; i < tqaStringArray_size(names); ++i) {
    char* n = tqaStringArray_at(names, i);
    const bool same = strcmp(n, name) == 0;
    tqaStrFree(n);
    if (same) return true;
  }
  return false;
}

/* Compares the entries in order and takes over the array, so callers can pass a fresh result
   directly. The loop is bounded by both sizes, so a list of the wrong length is not read past its
   end. */
static void ExpectList(tqaStringArray names, const char* const* expected, uint32_t count) {
  CHECK(names != NULL && tqaStringArray_size(names) == count);
  for (uint32_t i = 0; i < count && i < tqaStringArray_size(names); ++i)
    CHECK(Is(tqaStringArray_at(names, i), expected[i]));
  tqaStringArray_Free(names);
}

/* The format preference belongs to no handle and outlives each call, so it is saved before the
   changes and put back at the end. */
static void Factory(void) {
  tqaStringArray formats = tqafileImagerFileFactory_formats();
  CHECK(formats != NULL && Contains(formats, "FITS") && Contains(formats, "TIFF") && Contains(formats, "QMS"));
  char* first = tqaStringArray_at(formats, 0);
  CHECK(strcmp(first, "QMS") == 0);
  tqaStrFree(first);
  tqaStringArray_Free(formats);
  tqaStringArray writable = tqafileImagerFileFactory_writableFormats();
  CHECK(writable != NULL && Contains(writable, "FITS") && Contains(writable, "TIFF"));
  tqaStringArray_Free(writable);

  tqaStringArray saved = tqafileImagerFileFactory_formatPreference();
  CHECK(saved != NULL);
  tqafileImagerFileFactory_setPreferQmsFormat(true);
  CHECK(tqafileImagerFileFactory_preferQmsFormat());
  const char* const qms[] = {"TIFF", "QMS", "KVMOV", "SEQ-OSP"};
  /* The switch decides which of QMS and KVMOV comes first; TIFF stays in front and SEQ-OSP at the
     end in both cases. */
  ExpectList(tqafileImagerFileFactory_formatPreference(), qms, 4);
  tqafileImagerFileFactory_setPreferQmsFormat(false);
  CHECK(!tqafileImagerFileFactory_preferQmsFormat());
  const char* const kvmov[] = {"TIFF", "KVMOV", "QMS", "SEQ-OSP"};
  ExpectList(tqafileImagerFileFactory_formatPreference(), kvmov, 4);

  /* A list built here goes in and comes back equal; it stays the caller's. */
  const char* const mine[] = {"FITS", "Folder", "ZRK"};
  tqaStringArray list = tqaStringArray_Alloc();
  for (int i = 0; i < 3; ++i) tqaStringArray_Add(list, mine[i]);
  tqafileImagerFileFactory_setFormatPreference(list);
  CHECK(tqaStringArray_size(list) == 3);
  /* Freed before the preference is read back, so the comparison that follows shows that the
     setting does not depend on the caller's array. */
  tqaStringArray_Free(list);
  ExpectList(tqafileImagerFileFactory_formatPreference(), mine, 3);

  tqafileImagerFileFactory_setFormatPreference(saved);
  tqaStringArray_Free(saved);
}

/* Passes one file handle through the steps in a fixed order, as several rely on the file or unit
   left by the one before. Returns 2 for a wrong number of arguments, 1 if checks failed and 0
   otherwise. */
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  snprintf(folder, sizeof folder, "%s", argv[1]);
  NullHandles();
  tqafileImagerFile f = tqafileImagerFile_Alloc();
  CHECK(f != NULL);
  OpenAndNavigate(f);
  Units(f);
  FramesAndBuffers(f);
  RecordsAndRegions(f);
  Allocator(f);
  Extraction(f);
  Factory();
  tqafileImagerFile_Free(f);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
