/*
 * Converts the region and isotherm enumerations to and from text, and translates between data
 * units and isotherm units. Each enumeration with a text form has one constant table that serves
 * both directions through two templates, ToText and FromText, so a name added there is written and
 * read alike. DataUnitToIsothermUnit folds several data units into one isotherm unit;
 * GuessUnitFromIsothermUnit goes the other way and needs the list of offered units to choose among
 * them. The functions keep no state and can be called in any order.
 */
#include "tqareduce/roitypes.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "tqa/ascii.h"

namespace tqa::reduce {

namespace {

// One table row. In the tables below text points at a string literal, so ToText can hand the
// pointer out for the life of the program and callers must not free it.
template <class E>
struct SEntry {
  E value;
  const char* text;
};

// The tables run in value order: a parse takes the first entry that matches.
constexpr SEntry<ERoiType> kRoiTypes[] = {
    {ERoiType::Rect, "Rect"},
    {ERoiType::Ellipse, "Ellipse"},
    {ERoiType::Line, "Line"},
    {ERoiType::Cursor, "Cursor"},
    {ERoiType::MultiLine, "MultiLine"},
    {ERoiType::Polygon, "Polygon"},
    {ERoiType::Freehand, "Freehand"},
    {ERoiType::Isotherm, "Isotherm"},
    {ERoiType::MeasurementCursor, "MeasurementCursor"},
    {ERoiType::Square, "Square"},
    {ERoiType::Circle, "Circle"},
    {ERoiType::Crosshair, "Crosshair"},
    {ERoiType::Image, "Image"},
};

constexpr SEntry<ERoiNamePos> kNamePositions[] = {
    {ERoiNamePos::TopLeft, "TopLeft"},       {ERoiNamePos::Top, "Top"},
    {ERoiNamePos::TopRight, "TopRight"},     {ERoiNamePos::Left, "Left"},
    {ERoiNamePos::Right, "Right"},           {ERoiNamePos::BottomLeft, "BottomLeft"},
    {ERoiNamePos::Bottom, "Bottom"},         {ERoiNamePos::BottomRight, "BottomRight"},
};

constexpr SEntry<ERoiOnImageStatistic> kStatistics[] = {
    {ERoiOnImageStatistic::None, "None"},
    {ERoiOnImageStatistic::Mean, "Mean"},
    {ERoiOnImageStatistic::Minimum, "Minimum"},
    {ERoiOnImageStatistic::Maximum, "Maximum"},
    {ERoiOnImageStatistic::Sum, "Sum"},
    {ERoiOnImageStatistic::StdDev, "StdDev"},
    {ERoiOnImageStatistic::NumPixels, "NumPixels"},
    {ERoiOnImageStatistic::Area, "Area"},
    {ERoiOnImageStatistic::SinglePixelArea, "SinglePixelArea"},
    {ERoiOnImageStatistic::Length, "Length"},
    {ERoiOnImageStatistic::Center, "Center"},
    {ERoiOnImageStatistic::TopLeft, "TopLeft"},
    {ERoiOnImageStatistic::TopRight, "TopRight"},
    {ERoiOnImageStatistic::BottomLeft, "BottomLeft"},
    {ERoiOnImageStatistic::BottomRight, "BottomRight"},
};

constexpr SEntry<EIsothermUnit> kIsothermUnits[] = {
    {EIsothermUnit::RGB, "RGB"},
    {EIsothermUnit::Counts, "Counts"},
    {EIsothermUnit::ObjectSignal, "ObjectSignal"},
    {EIsothermUnit::Radiance, "Radiance"},
    {EIsothermUnit::TemperatureC, "TemperatureC"},
    {EIsothermUnit::TemperatureK, "TemperatureK"},
    {EIsothermUnit::TemperatureF, "TemperatureF"},
    {EIsothermUnit::TemperatureR, "TemperatureR"},
};

constexpr SEntry<EIsothermTrackMode> kTrackModes[] = {
    {EIsothermTrackMode::ByColor, "ByColor"},
    {EIsothermTrackMode::ByValue, "ByValue"},
};

// N is deduced from the array, so a table can grow without a count to keep in step. A value absent
// from the table gives "Error", which is itself no entry: FromText turns it into the fallback, so
// such a value does not survive a round trip.
template <class E, size_t N>
const char* ToText(const SEntry<E> (&table)[N], E value) noexcept {
  for (const SEntry<E>& entry : table) {
    if (entry.value == value) return entry.text;
  }
  return "Error";
}

// A null or unmatched text gives the caller's fallback, so the result alone does not tell a failed
// parse from text that names the fallback.
template <class E, size_t N>
E FromText(const SEntry<E> (&table)[N], const char* text, E fallback) noexcept {
  // Has to come before the string_view, whose construction from a null pointer is undefined.
  if (text == nullptr) return fallback;
  const std::string_view whole(text);
  for (const SEntry<E>& entry : table) {
    if (ascii_case_equals(whole, entry.text)) return entry.value;
  }
  return fallback;
}

bool Offers(const std::vector<EUnit>& available, EUnit unit) noexcept {
  return std::find(available.begin(), available.end(), unit) != available.end();
}

}  // namespace

const char* RoiTypeToString(ERoiType type) noexcept { return ToText(kRoiTypes, type); }
// An unmatched name becomes Image, the type for which SRoi::CreateBitmask drops the mask instead
// of allocating one.
ERoiType ParseRoiType(const char* text) noexcept { return FromText(kRoiTypes, text, ERoiType::Image); }

const char* RoiNamePosToString(ERoiNamePos pos) noexcept { return ToText(kNamePositions, pos); }
ERoiNamePos ParseRoiNamePos(const char* text) noexcept {
  return FromText(kNamePositions, text, ERoiNamePos::TopLeft);
}

const char* RoiOnImageStatisticToString(ERoiOnImageStatistic statistic) noexcept {
  return ToText(kStatistics, statistic);
}
ERoiOnImageStatistic ParseRoiOnImageStatistic(const char* text) noexcept {
  return FromText(kStatistics, text, ERoiOnImageStatistic::None);
}

const char* IsothermUnitToString(EIsothermUnit unit) noexcept { return ToText(kIsothermUnits, unit); }
EIsothermUnit ParseIsothermUnit(const char* text) noexcept {
  return FromText(kIsothermUnits, text, EIsothermUnit::Counts);
}

const char* IsothermTrackModeToString(EIsothermTrackMode mode) noexcept { return ToText(kTrackModes, mode); }
EIsothermTrackMode ParseIsothermTrackMode(const char* text) noexcept {
  return FromText(kTrackModes, text, EIsothermTrackMode::ByValue);
}

// User and factory variants give the same result, so the calibration is lost here and the way back
// needs preferUserCal to choose one again. tempType matters for the two temperature units only.
EIsothermUnit DataUnitToIsothermUnit(EUnit unit, ETempType tempType) noexcept {
  switch (unit) {
    case EUnit::RadianceUser:
    case EUnit::RadianceFactory:
      return EIsothermUnit::Radiance;
    case EUnit::TemperatureUser:
    case EUnit::TemperatureFactory:
      switch (tempType) {
        case ETempType::Fahrenheit:
          return EIsothermUnit::TemperatureF;
        case ETempType::Kelvin:
          return EIsothermUnit::TemperatureK;
        case ETempType::Rankine:
          return EIsothermUnit::TemperatureR;
        // Celsius and ETempType::Error both end here.
        default:
          return EIsothermUnit::TemperatureC;
      }
    case EUnit::ObjectSignal:
      return EIsothermUnit::ObjectSignal;
    case EUnit::RedChannel:
    case EUnit::GreenChannel:
    case EUnit::BlueChannel:
    case EUnit::RGBAverage:
      return EIsothermUnit::RGB;
    default:  // counts, the RGB frames, None and unknown units
      return EIsothermUnit::Counts;
  }
}

// Undoes the temperature cases of DataUnitToIsothermUnit. Other units give Error, which is why
// GuessUnitFromIsothermUnit sets Celsius itself for them.
ETempType IsotherUnitToTempType(EIsothermUnit unit) noexcept {
  switch (unit) {
    case EIsothermUnit::TemperatureC:
      return ETempType::Celsius;
    case EIsothermUnit::TemperatureK:
      return ETempType::Kelvin;
    case EIsothermUnit::TemperatureF:
      return ETempType::Fahrenheit;
    case EIsothermUnit::TemperatureR:
      return ETempType::Rankine;
    default:
      return ETempType::Error;
  }
}

// Both outputs are written even when the result is false: Radiance with an empty list leaves
// outUnit at None but outTempType at Celsius. preferUserCal only orders the candidates and
// excludes neither. For TemperatureK with preferUserCal false and only TemperatureUser offered,
// the factory unit is tried first and missed, then TemperatureUser is returned with Kelvin.
bool GuessUnitFromIsothermUnit(EIsothermUnit unit, EUnit& outUnit, ETempType& outTempType,
                               const std::vector<EUnit>& available, bool preferUserCal) noexcept {
  outUnit = EUnit::None;
  outTempType = ETempType::Error;
  // The candidates in order of preference; the first one offered is taken.
  EUnit candidates[4] = {};
  // Limits the search to the slots filled below; the value-initialised rest must not be compared
  // with the offered units.
  size_t count = 0;
  const auto prefer = [&](EUnit user, EUnit factory) {
    candidates[0] = preferUserCal ? user : factory;
    candidates[1] = preferUserCal ? factory : user;
    count = 2;
  };
  switch (unit) {
    case EIsothermUnit::RGB:
      outTempType = ETempType::Celsius;
      candidates[0] = EUnit::RGBAverage;
      candidates[1] = EUnit::RedChannel;
      candidates[2] = EUnit::GreenChannel;
      candidates[3] = EUnit::BlueChannel;
      count = 4;
      break;
    case EIsothermUnit::Counts:
      outTempType = ETempType::Celsius;
      candidates[0] = EUnit::Counts;
      count = 1;
      break;
    case EIsothermUnit::ObjectSignal:
      outTempType = ETempType::Celsius;
      candidates[0] = EUnit::ObjectSignal;
      count = 1;
      break;
    case EIsothermUnit::Radiance:
      outTempType = ETempType::Celsius;
      prefer(EUnit::RadianceUser, EUnit::RadianceFactory);
      break;
    case EIsothermUnit::TemperatureC:
    case EIsothermUnit::TemperatureK:
    case EIsothermUnit::TemperatureF:
    case EIsothermUnit::TemperatureR:
      outTempType = IsotherUnitToTempType(unit);
      prefer(EUnit::TemperatureUser, EUnit::TemperatureFactory);
      break;
    default:
      break;
  }
  // An unknown unit leaves count at 0, so the range is empty, find_if returns end and the function
  // reports false.
  const EUnit* const begin = candidates;
  const EUnit* const end = begin + count;
  const EUnit* const found =
      std::find_if(begin, end, [&](EUnit candidate) { return Offers(available, candidate); });
  if (found == end) return false;
  outUnit = *found;
  return true;
}

}  // namespace tqa::reduce
