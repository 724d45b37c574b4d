/* Reads a recording frame by frame through the kit's flat functions and prints, per
 * frame, its number, its preset and the minimum, maximum and mean of the whole image and
 * of a rectangle in its centre, in the unit named on the command line (default: the
 * recording's own unit) and, for temperatures, the scale named after it (default:
 * Celsius).
 *
 *   imagerfile_stats <recording> [unit [scale]]
 *
 * The unit names are "Counts", "Object Signal", "Radiance (Factory)", "Temperature
 * (Factory)" and the others the recording lists; the scales Celsius, Fahrenheit, Kelvin
 * and Rankine. */
#include <stdio.h>
#include <string.h>

#include "tqafile_imagerfile.h"
#include "tqareduce_roi.h"
#include "tqareduce_roilist.h"

static const char* const kUnitNames[] = {
    "Counts",       "Radiance (User)", "Temperature (User)", "Object Signal", "Radiance (Factory)", "Temperature (Factory)",
    "RGB (24-bit)", "RGB (48-bit)",    "Red Channel",        "Green Channel", "Blue Channel",       "RGB Average",
};
/* In the order of their numbers, Celsius 0 to Rankine 3. */
static const char* const kScaleNames[] = {"Celsius", "Fahrenheit", "Kelvin", "Rankine"};
enum {
  kNumUnits = sizeof kUnitNames / sizeof kUnitNames[0],
  kNumScales = sizeof kScaleNames / sizeof kScaleNames[0],
  kEveryFrame = -1
};

static const char* UnitName(int32_t unit) { return unit >= 0 && unit < kNumUnits ? kUnitNames[unit] : "(none)"; }

static int SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a - 'A' + 'a') : *a;
    const char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b - 'A' + 'a') : *b;
    if (x != y) return 0;
  }
  return *a == *b;
}

static int32_t Find(const char* name, const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (SameIgnoringCase(name, names[i])) return i;
  return -1;
}

/* The flat functions only write to the kit's log, which keeps its lines in memory: the
 * reason for a failure is there, and a host that names a file for it through the two
 * log functions of host_log.cpp, installed beside this source, reads it. */
static const char kWhy[] = "the kit's log holds why: share/tqa/examples/host_log.cpp gives it a file";

/* Nine significant digits: a float's extremes exactly, the mean to far below a thousandth. */
static void PrintStats(const char* label, tqareduceRoi roi) {
  printf(" %s %.9g %.9g %.9g", label, tqareduceRoi_minValue(roi), tqareduceRoi_maxValue(roi), tqareduceRoi_mean(roi));
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: %s <recording> [unit [Celsius|Fahrenheit|Kelvin|Rankine]]\n", argv[0]);
    return 2;
  }
  const int32_t scale = argc == 4 ? Find(argv[3], kScaleNames, kNumScales) : 0;
  if (scale < 0) {
    fprintf(stderr, "%s: no temperature scale %s\n", argv[0], argv[3]);
    return 2;
  }
  tqafileImagerFile file = tqafileImagerFile_Alloc();
  if (file == NULL || !tqafileImagerFile_Open(file, argv[1], 0)) {
    fprintf(stderr, "%s: cannot open %s (%s)\n", argv[0], argv[1], kWhy);
    tqafileImagerFile_Free(file);
    return 1;
  }

  printf("units:");
  for (uint32_t i = 0; i < tqafileImagerFile_numSupportedUnits(file); ++i)
    printf(" \"%s\"", UnitName(tqafileImagerFile_supportedUnit(file, i)));
  printf("\n");
  const int32_t unit = argc >= 3 ? Find(argv[2], kUnitNames, kNumUnits) : tqafileImagerFile_baseUnit(file);
  /* A name of no unit never reaches the kit, whose log then holds nothing about it. */
  if (argc >= 3 && unit < 0) {
    fprintf(stderr, "%s: the recording has no unit %s (its units are listed above)\n", argv[0], argv[2]);
    tqafileImagerFile_Free(file);
    return 1;
  }
  if (unit < 0 || !tqafileImagerFile_SetUnit(file, unit, scale)) {
    fprintf(stderr, "%s: the recording has no unit %s (%s)\n", argv[0], argc >= 3 ? argv[2] : "of its own", kWhy);
    tqafileImagerFile_Free(file);
    return 1;
  }
  printf("unit: \"%s\" scale: %s\n", UnitName(unit), kScaleNames[scale]);

  /* The list starts with the whole-image region; the rectangle covers the middle half of
   * each side (rows top to bottom - 1, columns left to right - 1). */
  const double w = tqafileImagerFile_width(file), h = tqafileImagerFile_height(file);
  tqareduceRoiList rois = tqafileImagerFile_rois(file);
  const tqareduceSRectF centre = {(double)(int)(h / 4), (double)(int)(w / 4), h - (int)(h / 4), w - (int)(w / 4)};
  tqareduceRoi rect = tqareduceRoiList_AddRect(rois, centre);
  tqareduceRoi whole = tqareduceRoiList_at(rois, 0);

  int status = 0;
  uint32_t frame = 0;
  bool atEnd = false;
  for (bool more = tqafileImagerFile_FirstFrame(file, kEveryFrame, &frame, &atEnd, 0); more;
       more = tqafileImagerFile_NextFrame(file, frame, kEveryFrame, &frame, &atEnd, 0)) {
    if (!tqafileImagerFile_GetFrame(file, frame)) {
      fprintf(stderr, "%s: cannot read frame %u (%s)\n", argv[0], (unsigned)frame, kWhy);
      status = 1;
      break;
    }
    printf("frame %u preset %u", (unsigned)frame, (unsigned)tqafileImagerFile_preset(file));
    PrintStats("image", whole);
    PrintStats("rect", rect);
    printf("\n");
  }

  tqareduceRoi_Free(whole);
  tqareduceRoi_Free(rect);
  tqafileImagerFile_Free(file);
  return status;
}
