#pragma once
// The enumerations of regions of interest and of the display scaler, their texts (as the
// ROI list's XML and the scaler's settings write them), and the mappings between the
// data unit of a frame and the unit in which isotherm limits and level and span are kept.
//
// Files and hosts may hold any 32-bit value in these enumerations; the functions below
// give each value outside the lists a defined answer.

#include <cstdint>
#include <vector>

#include "tqa/temptype.h"
#include "tqa/unit.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

// The shape of a region. 12 to 99 mean nothing; the whole-image region is 100.
enum class ERoiType : int32_t {
  Rect = 0,
  Ellipse = 1,
  Line = 2,
  Cursor = 3,
  MultiLine = 4,
  Polygon = 5,
  Freehand = 6,
  Isotherm = 7,
  MeasurementCursor = 8,
  Square = 9,
  Circle = 10,
  Crosshair = 11,
  Image = 100,
};

// Where a region's name is drawn.
enum class ERoiNamePos : int32_t {
  TopLeft = 0,
  Top = 1,
  TopRight = 2,
  Left = 3,
  Right = 4,
  BottomLeft = 5,
  Bottom = 6,
  BottomRight = 7,
};

// The statistic drawn on the image next to a region.
enum class ERoiOnImageStatistic : int32_t {
  None = 0,
  Mean = 1,
  Minimum = 2,
  Maximum = 3,
  Sum = 4,
  StdDev = 5,
  NumPixels = 6,
  Area = 7,
  SinglePixelArea = 8,
  Length = 9,
  Center = 10,
  TopLeft = 11,
  TopRight = 12,
  BottomLeft = 13,
  BottomRight = 14,
};

// The unit of isotherm limits and of the scaler's level and span. The temperatures run
// Celsius, Kelvin, Fahrenheit, Rankine: not the order of ETempType.
enum class EIsothermUnit : int32_t {
  RGB = 0,
  Counts = 1,
  ObjectSignal = 2,
  Radiance = 3,
  TemperatureC = 4,
  TemperatureK = 5,
  TemperatureF = 6,
  TemperatureR = 7,
};
// Tables indexed by EIsothermUnit have this many entries.
inline constexpr int kIsothermUnitCount = 8;

// How an isotherm is followed.
enum class EIsothermTrackMode : int32_t {
  ByColor = 0,
  ByValue = 1,
};

// The kind of an isotherm, derived from its settings; it has no text form.
enum class EIsothermType : int32_t {
  Above = 0,             // the lower limit only
  Below = 1,             // the upper limit only
  Interval = 2,          // every other combination
  InvertedInterval = 3,  // both limits, the pixels outside them
};

// Texts. Every ToString returns a static text, "Error" for a value outside its list.
// Every Parse compares the whole text with the list, ignoring ASCII case and trimming
// nothing; a text outside the list (and null) gives the value named beside it.
TQAREDUCE_API const char* RoiTypeToString(ERoiType type) noexcept;
TQAREDUCE_API ERoiType ParseRoiType(const char* text) noexcept;  // else Image
TQAREDUCE_API const char* RoiNamePosToString(ERoiNamePos pos) noexcept;
TQAREDUCE_API ERoiNamePos ParseRoiNamePos(const char* text) noexcept;  // else TopLeft
TQAREDUCE_API const char* RoiOnImageStatisticToString(ERoiOnImageStatistic statistic) noexcept;
TQAREDUCE_API ERoiOnImageStatistic ParseRoiOnImageStatistic(const char* text) noexcept;  // else None
TQAREDUCE_API const char* IsothermUnitToString(EIsothermUnit unit) noexcept;
TQAREDUCE_API EIsothermUnit ParseIsothermUnit(const char* text) noexcept;  // else Counts
TQAREDUCE_API const char* IsothermTrackModeToString(EIsothermTrackMode mode) noexcept;
// ByColor for "ByColor" only, ByValue for every other text.
TQAREDUCE_API EIsothermTrackMode ParseIsothermTrackMode(const char* text) noexcept;

// The display unit of a data unit: temperatures by their scale (Celsius for an unknown
// scale), the colour units RGB, and the RGB frames, None and unknown units Counts.
TQAREDUCE_API EIsothermUnit DataUnitToIsothermUnit(EUnit unit, ETempType tempType) noexcept;
// The scale of a temperature display unit; Error for the others.
TQAREDUCE_API ETempType IsotherUnitToTempType(EIsothermUnit unit) noexcept;
// A data unit among the available ones that shows values in the display unit, preferring
// the user-calibration unit when asked; outUnit None and false when there is none.
// outTempType is the display unit's scale (Celsius for the units without one), also when
// no unit is found, and Error for an unknown display unit.
TQAREDUCE_API bool GuessUnitFromIsothermUnit(EIsothermUnit unit, EUnit& outUnit, ETempType& outTempType,
                                             const std::vector<EUnit>& available, bool preferUserCal) noexcept;

}  // namespace tqa::reduce
