/* Lists of regions of interest for hosts: create and free one, load and save it, add the
 * four simple shapes, remove regions, count them and fetch one. Usable from C11 and C++.
 *
 * A list handle is a tqa::reduce::CRoiList: one made by tqareduceRoiList_Alloc and freed
 * with tqareduceRoiList_Free, or one borrowed from an imager file, never freed by the
 * host. Every function that returns a region returns a new handle (tqareduce_roi.h),
 * freed with tqareduceRoi_Free; it stays valid when the region leaves the list or the
 * list is freed. Paths are UTF-8. On a null list handle the functions do nothing and
 * return false, 0 or null. */
#ifndef TQAREDUCE_ROILIST_CAPI_H
#define TQAREDUCE_ROILIST_CAPI_H

#include <stdbool.h>
#include <stdint.h>

#include "tqareduce_export.h"
#include "tqareduce_roi.h"

TQA_EXTERN_C_BEGIN

typedef struct tqareduceRoiList_t* tqareduceRoiList;

/* A new list holding only the whole-image region "Image"; null when none can be made. */
TQAREDUCE_API tqareduceRoiList tqareduceRoiList_Alloc(void);
/* Destroys a list made by tqareduceRoiList_Alloc; null is ignored. */
TQAREDUCE_API void tqareduceRoiList_Free(tqareduceRoiList list);

/* Appends the regions of a file in the binary "SROI" form or the XML form, chosen by its
 * content; false when the file cannot be opened or is refused. */
TQAREDUCE_API bool tqareduceRoiList_Load(tqareduceRoiList list, const char* path);
/* Writes every region and the active index in the XML form, creating or replacing the
 * file. */
TQAREDUCE_API bool tqareduceRoiList_Save(tqareduceRoiList list, const char* path);

/* New regions in pixel coordinates of the list's image size, named "Rectangle n",
 * "Ellipse n", "Line n" and "Cursor n" with the first free n, coloured pure red. */
TQAREDUCE_API tqareduceRoi tqareduceRoiList_AddRect(tqareduceRoiList list, tqareduceSRectF rect);
TQAREDUCE_API tqareduceRoi tqareduceRoiList_AddEllipse(tqareduceRoiList list, tqareduceSRectF rect);
TQAREDUCE_API tqareduceRoi tqareduceRoiList_AddLine(tqareduceRoiList list, tqareduceSPointF start, tqareduceSPointF end);
TQAREDUCE_API tqareduceRoi tqareduceRoiList_AddCursor(tqareduceRoiList list, tqareduceSPointF point);

/* Takes the handle's region out of the list; the whole-image region and regions of other
 * lists stay. The handle stays valid. */
TQAREDUCE_API void tqareduceRoiList_Remove(tqareduceRoiList list, tqareduceRoi roi);
/* Leaves only the whole-image region, active index 0. */
TQAREDUCE_API void tqareduceRoiList_RemoveAll(tqareduceRoiList list);
/* A new handle to the element at index (0 is the whole-image region); null beyond. */
TQAREDUCE_API tqareduceRoi tqareduceRoiList_at(tqareduceRoiList list, uint32_t index);
/* The number of elements, the whole-image region included. */
TQAREDUCE_API uint32_t tqareduceRoiList_size(tqareduceRoiList list);

TQA_EXTERN_C_END

#endif
