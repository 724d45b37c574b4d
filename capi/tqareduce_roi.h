/* One region of interest for hosts: its name and shape, its object-parameter overrides,
 * the statistics last measured for it, and its two exports. Usable from C11 and C++.
 *
 * A handle holds a shared reference to one region (in C++ a heap-held
 * std::shared_ptr<tqa::reduce::SRoi>), made by the list functions of tqareduce_roilist.h
 * and freed with tqareduceRoi_Free; it keeps its region alive after the list is freed or
 * emptied, and setters change the region every other handle and the list see. Texts are
 * UTF-8; tqareduceRoi_name returns a copy made by tqaStrDup, which the host frees with
 * tqaStrFree. On a null handle the getters return 0, false, the point (0, 0) or a copy of
 * the empty text, the setters and exports do nothing (the exports return false). */
#ifndef TQAREDUCE_ROI_CAPI_H
#define TQAREDUCE_ROI_CAPI_H

#include <stdbool.h>
#include <stdint.h>

#include "tqareduce_export.h"

TQA_EXTERN_C_BEGIN

#ifndef TQA_SPOINT_DEFINED
#define TQA_SPOINT_DEFINED
/* A pixel position passed by value (tqa::SPoint's layout). */
typedef struct tqaSPoint {
  int32_t x;
  int32_t y;
} tqaSPoint;
#endif

/* A point in pixel coordinates passed by value (tqa::reduce::SPointF's layout). */
typedef struct tqareduceSPointF {
  double x;
  double y;
} tqareduceSPointF;

/* A rectangle passed by value, stored top, left, bottom, right
 * (tqa::reduce::SRectF's layout). */
typedef struct tqareduceSRectF {
  double top;
  double left;
  double bottom;
  double right;
} tqareduceSRectF;

typedef struct tqareduceRoi_t* tqareduceRoi;

/* Releases the handle's reference; null is ignored. */
TQAREDUCE_API void tqareduceRoi_Free(tqareduceRoi roi);

TQAREDUCE_API char* tqareduceRoi_name(tqareduceRoi roi);
/* The shape: 0 Rect, 1 Ellipse, 2 Line, 3 Cursor, 4 MultiLine, 5 Polygon, 6 Freehand,
 * 7 Isotherm, 8 MeasurementCursor, 9 Square, 10 Circle, 11 Crosshair, 100 Image. */
TQAREDUCE_API int32_t tqareduceRoi_type(tqareduceRoi roi);

TQAREDUCE_API double tqareduceRoi_emissivity(tqareduceRoi roi);
/* Limited to 0 .. 1; NaN gives 0. */
TQAREDUCE_API void tqareduceRoi_setEmissivity(tqareduceRoi roi, double emissivity);
TQAREDUCE_API bool tqareduceRoi_useEmissivity(tqareduceRoi roi);
TQAREDUCE_API void tqareduceRoi_setUseEmissivity(tqareduceRoi roi, bool use);
TQAREDUCE_API double tqareduceRoi_distance(tqareduceRoi roi);
/* Values not above 0, and NaN, give 0. */
TQAREDUCE_API void tqareduceRoi_setDistance(tqareduceRoi roi, double distance);
TQAREDUCE_API bool tqareduceRoi_useDistance(tqareduceRoi roi);
TQAREDUCE_API void tqareduceRoi_setUseDistance(tqareduceRoi roi, bool use);

/* The statistics last measured for the region (the record's defaults before). */
TQAREDUCE_API double tqareduceRoi_mean(tqareduceRoi roi);
TQAREDUCE_API double tqareduceRoi_sum(tqareduceRoi roi);
TQAREDUCE_API double tqareduceRoi_standardDeviation(tqareduceRoi roi);
TQAREDUCE_API double tqareduceRoi_minValue(tqareduceRoi roi);
TQAREDUCE_API double tqareduceRoi_maxValue(tqareduceRoi roi);
TQAREDUCE_API tqaSPoint tqareduceRoi_minPosition(tqareduceRoi roi);
TQAREDUCE_API tqaSPoint tqareduceRoi_maxPosition(tqareduceRoi roi);
TQAREDUCE_API uint32_t tqareduceRoi_numPixels(tqareduceRoi roi);
TQAREDUCE_API double tqareduceRoi_area(tqareduceRoi roi);
TQAREDUCE_API bool tqareduceRoi_areaValid(tqareduceRoi roi);
TQAREDUCE_API double tqareduceRoi_pixelArea(tqareduceRoi roi);
TQAREDUCE_API double tqareduceRoi_length(tqareduceRoi roi);
/* True only for a Line or MultiLine whose area is valid. */
TQAREDUCE_API bool tqareduceRoi_lengthValid(tqareduceRoi roi);
TQAREDUCE_API double tqareduceRoi_centerValue(tqareduceRoi roi);
/* The single-precision centre widened to double. */
TQAREDUCE_API tqareduceSPointF tqareduceRoi_centerPosition(tqareduceRoi roi);

/* The mask as a picture (format by the path's extension, BMP for any other) and as an
 * SVG drawing; false when nothing, or not everything, could be written. */
TQAREDUCE_API bool tqareduceRoi_ExportBitmask(tqareduceRoi roi, const char* path);
TQAREDUCE_API bool tqareduceRoi_ExportSvg(tqareduceRoi roi, const char* path);

TQA_EXTERN_C_END

#endif
