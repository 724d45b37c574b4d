/* The source info record for hosts: one stream of a recording as a whole (camera, lens
 * and filters, geometry, pixel and data type, unit and scale, time, spectral band, field
 * of view, GPS position and up to eight presets). Usable from C11 and C++.
 *
 * A handle holds a shared reference to one record (in C++ a heap-held
 * std::shared_ptr<tqa::reduce::CSourceInfoReduceObject>) and is freed with
 * tqareduceSourceInfo_Free. Texts are UTF-8 copies made by tqaStrDup, which the host
 * frees with tqaStrFree. Enumerations come as their numbers: tqa::EDataType (3 UInt16),
 * tqa::EUnit (0 counts) and tqa::ETempType (0 Celsius).
 *
 * Preset getters take the preset number's low 8 bits; a preset beyond the eight (8 to
 * 255) reads as a preset never described: not available, times and temperatures 0, frame
 * rate 1. On a null handle every getter gives 0, false, a zeroed structure or a copy of
 * the empty text. */
#ifndef TQAREDUCE_SOURCEINFO_CAPI_H
#define TQAREDUCE_SOURCEINFO_CAPI_H

#include <stdbool.h>
#include <stdint.h>

#include "tqa_filesystem.h" /* tqaSDateTime */
#include "tqa_pixeltypes.h" /* tqaGuid */
#include "tqareduce_export.h"
#include "tqareduce_objects.h"

TQA_EXTERN_C_BEGIN

#ifndef TQA_SRECT_DEFINED
#define TQA_SRECT_DEFINED
/* A rectangle passed by value (tqa::SRect's layout). */
typedef struct tqaSRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} tqaSRect;
#endif

typedef struct tqareduceSourceInfo_t* tqareduceSourceInfo;

/* The source info record of stream 0; with create a missing one is made and added. A new
 * handle, or null when none was found or made. */
TQAREDUCE_API tqareduceSourceInfo tqareduceReduceObjects_GetSourceInfo(tqareduceReduceObjects array, bool create);

/* A new record made by the factory; null when the handle cannot be made. */
TQAREDUCE_API tqareduceSourceInfo tqareduceSourceInfo_Alloc(void);
/* Releases the handle's reference; null is ignored. */
TQAREDUCE_API void tqareduceSourceInfo_Free(tqareduceSourceInfo info);

TQAREDUCE_API bool tqareduceSourceInfo_abated(tqareduceSourceInfo info);
TQAREDUCE_API int32_t tqareduceSourceInfo_adBitShift(tqareduceSourceInfo info);
TQAREDUCE_API int32_t tqareduceSourceInfo_adBits(tqareduceSourceInfo info);
TQAREDUCE_API double tqareduceSourceInfo_bandpassEnd(tqareduceSourceInfo info);
TQAREDUCE_API double tqareduceSourceInfo_bandpassStart(tqareduceSourceInfo info);
TQAREDUCE_API bool tqareduceSourceInfo_bandpassValid(tqareduceSourceInfo info);
TQAREDUCE_API int32_t tqareduceSourceInfo_baseTempType(tqareduceSourceInfo info);
TQAREDUCE_API int32_t tqareduceSourceInfo_baseUnit(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_camera(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_cameraModel(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_cameraPartNumber(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_cameraSerial(tqareduceSourceInfo info);
/* The classification text; the name is spelt so for the hosts that call it. */
TQAREDUCE_API char* tqareduceSourceInfo_classifacation(tqareduceSourceInfo info);
TQAREDUCE_API int32_t tqareduceSourceInfo_dataType(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_filter(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_filterPartNumber(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_filterSerial(tqareduceSourceInfo info);
TQAREDUCE_API bool tqareduceSourceInfo_fovValid(tqareduceSourceInfo info);
TQAREDUCE_API uint16_t tqareduceSourceInfo_frameHeight(tqareduceSourceInfo info);
TQAREDUCE_API uint16_t tqareduceSourceInfo_frameWidth(tqareduceSourceInfo info);
/* Degrees, negative south of the equator: a positive value with the reference letter 'S'
 * (either case) is negated. */
TQAREDUCE_API double tqareduceSourceInfo_gpsLatitude(tqareduceSourceInfo info);
/* Degrees, negative west of Greenwich: a positive value with 'W' (either case) is
 * negated. */
TQAREDUCE_API double tqareduceSourceInfo_gpsLongitude(tqareduceSourceInfo info);
TQAREDUCE_API bool tqareduceSourceInfo_gpsValid(tqareduceSourceInfo info);
/* Microradians. */
TQAREDUCE_API double tqareduceSourceInfo_iHFov(tqareduceSourceInfo info);
TQAREDUCE_API double tqareduceSourceInfo_iVFov(tqareduceSourceInfo info);
TQAREDUCE_API uint16_t tqareduceSourceInfo_imageHeight(tqareduceSourceInfo info);
TQAREDUCE_API uint16_t tqareduceSourceInfo_imageWidth(tqareduceSourceInfo info);
TQAREDUCE_API bool tqareduceSourceInfo_interlaced(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_lens(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_lensFilter(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_lensFilterPartNumber(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_lensFilterSerial(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_lensPartNumber(tqareduceSourceInfo info);
TQAREDUCE_API char* tqareduceSourceInfo_lensSerial(tqareduceSourceInfo info);
TQAREDUCE_API uint16_t tqareduceSourceInfo_numFramesPerPacket(tqareduceSourceInfo info);
TQAREDUCE_API uint8_t tqareduceSourceInfo_numPresets(tqareduceSourceInfo info);
TQAREDUCE_API tqaSRect tqareduceSourceInfo_offset(tqareduceSourceInfo info);
TQAREDUCE_API uint16_t tqareduceSourceInfo_packetHeight(tqareduceSourceInfo info);
TQAREDUCE_API uint16_t tqareduceSourceInfo_packetWidth(tqareduceSourceInfo info);
TQAREDUCE_API tqaGuid tqareduceSourceInfo_pixelType(tqareduceSourceInfo info);
TQAREDUCE_API bool tqareduceSourceInfo_presetAvailable(tqareduceSourceInfo info, uint32_t preset);
TQAREDUCE_API bool tqareduceSourceInfo_presetCalibrated(tqareduceSourceInfo info, uint32_t preset);
TQAREDUCE_API float tqareduceSourceInfo_presetFrameRate(tqareduceSourceInfo info, uint32_t preset);
TQAREDUCE_API bool tqareduceSourceInfo_presetFrameRateValid(tqareduceSourceInfo info, uint32_t preset);
TQAREDUCE_API double tqareduceSourceInfo_presetIntTime(tqareduceSourceInfo info, uint32_t preset);
TQAREDUCE_API bool tqareduceSourceInfo_presetIntTimeValid(tqareduceSourceInfo info, uint32_t preset);
TQAREDUCE_API double tqareduceSourceInfo_presetMaxTemp(tqareduceSourceInfo info, uint32_t preset);
TQAREDUCE_API double tqareduceSourceInfo_presetMinTemp(tqareduceSourceInfo info, uint32_t preset);
TQAREDUCE_API uint32_t tqareduceSourceInfo_presetNumFrames(tqareduceSourceInfo info, uint32_t preset);
TQAREDUCE_API bool tqareduceSourceInfo_presetSequencing(tqareduceSourceInfo info);
TQAREDUCE_API bool tqareduceSourceInfo_superframing(tqareduceSourceInfo info);
/* Coordinated Universal Time. */
TQAREDUCE_API tqaSDateTime tqareduceSourceInfo_time(tqareduceSourceInfo info);
TQAREDUCE_API bool tqareduceSourceInfo_timeValid(tqareduceSourceInfo info);

TQA_EXTERN_C_END

#endif
