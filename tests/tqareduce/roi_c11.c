/* A host written in C11 driving region lists and regions through every flat function:
 * naming, removal, a region handle that outlives its list, the setters' limits, the
 * statistics of a region never measured, the exports, saving and loading, and null
 * handles. Argument: a folder for the files it writes. Exits non-zero (with a message)
 * when any check fails. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "c_checks.h"
#include "tqa_basics.h"
#include "tqareduce_roi.h"
#include "tqareduce_roilist.h"

static void Path(char* out, size_t size, const char* dir, const char* name) { snprintf(out, size, "%s/%s", dir, name); }

static void Names(tqareduceRoiList list, const char* dir) {
  tqareduceRoi a, b, image, none, line, cursor, ellipse;
  tqareduceSRectF rect = {1, 2, 6, 8}; /* top, left, bottom, right */
  tqareduceSPointF p0 = {0, 0}, p1 = {5, 2}, c = {3.5, 4};
  char path[512];

  CHECK(tqareduceRoiList_size(list) == 1);
  image = tqareduceRoiList_at(list, 0);
  CHECK(Is(tqareduceRoi_name(image), "Image"));
  CHECK(tqareduceRoi_type(image) == 100);
  none = tqareduceRoiList_at(list, 1);
  CHECK(none == NULL);

  a = tqareduceRoiList_AddRect(list, rect);
  b = tqareduceRoiList_AddRect(list, rect);
  CHECK(Is(tqareduceRoi_name(a), "Rectangle 1"));
  CHECK(Is(tqareduceRoi_name(b), "Rectangle 2"));
  CHECK(tqareduceRoi_type(b) == 0);
  CHECK(tqareduceRoiList_size(list) == 3);
  ellipse = tqareduceRoiList_AddEllipse(list, rect);
  line = tqareduceRoiList_AddLine(list, p0, p1);
  cursor = tqareduceRoiList_AddCursor(list, c);
  CHECK(Is(tqareduceRoi_name(ellipse), "Ellipse 1"));
  CHECK(Is(tqareduceRoi_name(line), "Line 1"));
  CHECK(Is(tqareduceRoi_name(cursor), "Cursor 1"));
  CHECK(tqareduceRoi_type(ellipse) == 1 && tqareduceRoi_type(line) == 2 && tqareduceRoi_type(cursor) == 3);
  CHECK(tqareduceRoiList_size(list) == 6);

  /* The whole-image region is not removed; a removed region's handle stays usable. */
  tqareduceRoiList_Remove(list, image);
  CHECK(tqareduceRoiList_size(list) == 6);
  tqareduceRoiList_Remove(list, a);
  CHECK(tqareduceRoiList_size(list) == 5);
  CHECK(Is(tqareduceRoi_name(a), "Rectangle 1"));
  tqareduceRoiList_Remove(list, a);
  CHECK(tqareduceRoiList_size(list) == 5);

  /* A list made here has the image size 0 x 0, so its regions have no mask to export,
   * and no file is left behind. */
  Path(path, sizeof path, dir, "b.svg");
  CHECK(!tqareduceRoi_ExportSvg(b, path));
  CHECK(fopen(path, "rb") == NULL);
  Path(path, sizeof path, dir, "b.bmp");
  CHECK(!tqareduceRoi_ExportBitmask(b, path));
  CHECK(fopen(path, "rb") == NULL);
  Path(path, sizeof path, dir, "image.svg");
  CHECK(!tqareduceRoi_ExportSvg(image, path));

  tqareduceRoi_Free(a);
  tqareduceRoi_Free(b);
  tqareduceRoi_Free(image);
  tqareduceRoi_Free(ellipse);
  tqareduceRoi_Free(line);
  tqareduceRoi_Free(cursor);
  tqareduceRoi_Free(none);
}

static void Settings(tqareduceRoi roi) {
  tqaSPoint p;
  tqareduceSPointF centre;
  CHECK(tqareduceRoi_emissivity(roi) == 1.0);
  tqareduceRoi_setEmissivity(roi, 1.5);
  CHECK(tqareduceRoi_emissivity(roi) == 1.0);
  tqareduceRoi_setEmissivity(roi, -0.2);
  CHECK(tqareduceRoi_emissivity(roi) == 0.0);
  tqareduceRoi_setEmissivity(roi, NAN);
  CHECK(tqareduceRoi_emissivity(roi) == 0.0);
  tqareduceRoi_setEmissivity(roi, 0.95);
  CHECK(tqareduceRoi_emissivity(roi) == 0.95);
  CHECK(!tqareduceRoi_useEmissivity(roi));
  tqareduceRoi_setUseEmissivity(roi, true);
  CHECK(tqareduceRoi_useEmissivity(roi));
  CHECK(tqareduceRoi_distance(roi) == 1.0);
  tqareduceRoi_setDistance(roi, -3);
  CHECK(tqareduceRoi_distance(roi) == 0.0);
  tqareduceRoi_setDistance(roi, 2.5);
  CHECK(tqareduceRoi_distance(roi) == 2.5);
  CHECK(!tqareduceRoi_useDistance(roi));
  tqareduceRoi_setUseDistance(roi, true);
  CHECK(tqareduceRoi_useDistance(roi));

  /* Never measured: the statistics record's defaults. */
  CHECK(tqareduceRoi_mean(roi) == 0 && tqareduceRoi_sum(roi) == 0 && tqareduceRoi_standardDeviation(roi) == 0);
  CHECK(tqareduceRoi_minValue(roi) == 0 && tqareduceRoi_maxValue(roi) == 0);
  p = tqareduceRoi_minPosition(roi);
  CHECK(p.x == 0 && p.y == 0);
  p = tqareduceRoi_maxPosition(roi);
  CHECK(p.x == 0 && p.y == 0);
  CHECK(tqareduceRoi_numPixels(roi) == 0);
  CHECK(tqareduceRoi_area(roi) == 0 && !tqareduceRoi_areaValid(roi) && tqareduceRoi_pixelArea(roi) == 0);
  CHECK(tqareduceRoi_length(roi) == 0 && !tqareduceRoi_lengthValid(roi));
  CHECK(tqareduceRoi_centerValue(roi) == 0);
  centre = tqareduceRoi_centerPosition(roi);
  CHECK(centre.x == 0 && centre.y == 0);
}

static void NullHandles(void) {
  tqaSPoint p;
  tqareduceSPointF centre;
  tqareduceSRectF rect = {0, 0, 1, 1};
  tqareduceSPointF point = {0, 0};
  tqareduceRoi_Free(NULL);
  tqareduceRoiList_Free(NULL);
  CHECK(Is(tqareduceRoi_name(NULL), ""));
  CHECK(tqareduceRoi_type(NULL) == 0);
  tqareduceRoi_setEmissivity(NULL, 0.5);
  tqareduceRoi_setUseEmissivity(NULL, true);
  tqareduceRoi_setDistance(NULL, 0.5);
  tqareduceRoi_setUseDistance(NULL, true);
  CHECK(tqareduceRoi_emissivity(NULL) == 0 && !tqareduceRoi_useEmissivity(NULL));
  CHECK(tqareduceRoi_distance(NULL) == 0 && !tqareduceRoi_useDistance(NULL));
  CHECK(tqareduceRoi_mean(NULL) == 0 && tqareduceRoi_sum(NULL) == 0 && tqareduceRoi_standardDeviation(NULL) == 0);
  CHECK(tqareduceRoi_minValue(NULL) == 0 && tqareduceRoi_maxValue(NULL) == 0 && tqareduceRoi_numPixels(NULL) == 0);
  p = tqareduceRoi_minPosition(NULL);
  CHECK(p.x == 0 && p.y == 0);
  p = tqareduceRoi_maxPosition(NULL);
  CHECK(p.x == 0 && p.y == 0);
  CHECK(tqareduceRoi_area(NULL) == 0 && !tqareduceRoi_areaValid(NULL) && tqareduceRoi_pixelArea(NULL) == 0);
  CHECK(tqareduceRoi_length(NULL) == 0 && !tqareduceRoi_lengthValid(NULL) && tqareduceRoi_centerValue(NULL) == 0);
  centre = tqareduceRoi_centerPosition(NULL);
  CHECK(centre.x == 0 && centre.y == 0);
  CHECK(!tqareduceRoi_ExportBitmask(NULL, "x.bmp"));
  CHECK(!tqareduceRoi_ExportSvg(NULL, "x.svg"));

  CHECK(!tqareduceRoiList_Load(NULL, "x.xml"));
  CHECK(!tqareduceRoiList_Save(NULL, "x.xml"));
  CHECK(tqareduceRoiList_AddRect(NULL, rect) == NULL);
  CHECK(tqareduceRoiList_AddEllipse(NULL, rect) == NULL);
  CHECK(tqareduceRoiList_AddLine(NULL, point, point) == NULL);
  CHECK(tqareduceRoiList_AddCursor(NULL, point) == NULL);
  tqareduceRoiList_Remove(NULL, NULL);
  tqareduceRoiList_RemoveAll(NULL);
  CHECK(tqareduceRoiList_at(NULL, 0) == NULL);
  CHECK(tqareduceRoiList_size(NULL) == 0);
}

int main(int argc, char** argv) {
  tqareduceRoiList list, back;
  tqareduceRoi kept, copy;
  tqareduceSPointF c = {2, 2};
  char path[512];
  if (argc != 2) return 2;

  list = tqareduceRoiList_Alloc();
  CHECK(list != NULL);
  Names(list, argv[1]);

  /* Saved and read into a new list: the same names; read into itself: suffixes. */
  Path(path, sizeof path, argv[1], "list.xml");
  CHECK(tqareduceRoiList_Save(list, path));
  back = tqareduceRoiList_Alloc();
  CHECK(tqareduceRoiList_Load(back, path));
  CHECK(tqareduceRoiList_size(back) == 5);
  copy = tqareduceRoiList_at(back, 1);
  CHECK(Is(tqareduceRoi_name(copy), "Rectangle 2"));
  tqareduceRoi_Free(copy);
  CHECK(tqareduceRoiList_Load(list, path));
  CHECK(tqareduceRoiList_size(list) == 9);
  copy = tqareduceRoiList_at(list, 5);
  CHECK(Is(tqareduceRoi_name(copy), "Rectangle 2 (1)"));
  tqareduceRoi_Free(copy);
  Path(path, sizeof path, argv[1], "missing.xml");
  CHECK(!tqareduceRoiList_Load(list, path));
  CHECK(tqareduceRoiList_size(list) == 9);
  tqareduceRoiList_Free(back);

  /* A handle outlives its list, and the setters reach it; Cursor 1 and its loaded copy
   * Cursor 1 (1) are still in the list when it is named. */
  kept = tqareduceRoiList_AddCursor(list, c);
  tqareduceRoiList_RemoveAll(list);
  CHECK(tqareduceRoiList_size(list) == 1);
  tqareduceRoiList_Free(list);
  CHECK(Is(tqareduceRoi_name(kept), "Cursor 2"));
  Settings(kept);
  tqareduceRoi_Free(kept);

  NullHandles();
  return failures == 0 ? 0 : 1;
}
