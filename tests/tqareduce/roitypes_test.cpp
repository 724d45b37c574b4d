// The region and display-unit enumerations: every text both ways, the answers for texts and
// values outside the lists, and the mappings between data units and display units.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text_checks.h"
#include "tqareduce/roitypes.h"

using tqa::ETempType;
using tqa::EUnit;
using namespace tqa::reduce;

namespace {

using textcheck::AsciiLower;
using textcheck::AsciiUpper;

// One enumeration: its texts by value, the value a foreign text parses to, and the two
// functions, taking and giving the raw 32-bit values.
struct SEnumCase {
  // Goes to SCOPED_TRACE, so a failure inside the shared loops names the enumeration it came from.
  const char* name;
  // Must stay in ascending order of value: the foreign-value test takes the last entry plus one as
  // a value past the end of the list.
  std::vector<std::pair<int32_t, std::string>> texts;
  // Differs by enumeration (100, 0 or 1) and is itself a listed value, so the result of parsing a
  // foreign text looks the same as that of a listed one.
  int32_t fallback;
  const char* (*print)(int32_t);
  int32_t (*parse)(const char*);
};

// The function under test is a template argument, not a parameter, so each instantiation is a
// plain function of the same type and fits the pointers in SEnumCase.
template <class E, const char* (*F)(E)>
const char* PrintRaw(int32_t v) {
  // The cast checks no range: -1 or 101 reaches F unchanged, which the foreign-value test relies
  // on.
  return F(static_cast<E>(v));
}
template <class E, E (*F)(const char*)>
int32_t ParseRaw(const char* text) {
  return static_cast<int32_t>(F(text));
}

// The position becomes the value, so "Rect" gets 0 and "Ellipse" 1. It suits only lists that start
// at 0 without gaps, and reordering the texts changes the values the tests demand.
std::vector<std::pair<int32_t, std::string>> Numbered(std::vector<std::string> texts) {
  std::vector<std::pair<int32_t, std::string>> out;
  for (size_t i = 0; i < texts.size(); ++i) out.emplace_back(static_cast<int32_t>(i), texts[i]);
  return out;
}

std::vector<SEnumCase> Cases() {
  auto roiTypes = Numbered({"Rect", "Ellipse", "Line", "Cursor", "MultiLine", "Polygon", "Freehand", "Isotherm",
                            "MeasurementCursor", "Square", "Circle", "Crosshair"});
  // Stands apart from the run 0 to 11, so it can't come from Numbered. Appended last, it makes 101
  // the value just past the list.
  roiTypes.emplace_back(100, "Image");
  return {
      {"ERoiType", roiTypes, 100, PrintRaw<ERoiType, RoiTypeToString>, ParseRaw<ERoiType, ParseRoiType>},
      {"ERoiNamePos",
       Numbered({"TopLeft", "Top", "TopRight", "Left", "Right", "BottomLeft", "Bottom", "BottomRight"}), 0,
       PrintRaw<ERoiNamePos, RoiNamePosToString>, ParseRaw<ERoiNamePos, ParseRoiNamePos>},
      {"ERoiOnImageStatistic",
       Numbered({"None", "Mean", "Minimum", "Maximum", "Sum", "StdDev", "NumPixels", "Area", "SinglePixelArea",
                 "Length", "Center", "TopLeft", "TopRight", "BottomLeft", "BottomRight"}),
       0, PrintRaw<ERoiOnImageStatistic, RoiOnImageStatisticToString>,
       ParseRaw<ERoiOnImageStatistic, ParseRoiOnImageStatistic>},
      {"EIsothermUnit",
       Numbered({"RGB", "Counts", "ObjectSignal", "Radiance", "TemperatureC", "TemperatureK", "TemperatureF",
                 "TemperatureR"}),
       1, PrintRaw<EIsothermUnit, IsothermUnitToString>, ParseRaw<EIsothermUnit, ParseIsothermUnit>},
      {"EIsothermTrackMode", Numbered({"ByColor", "ByValue"}), 1,
       PrintRaw<EIsothermTrackMode, IsothermTrackModeToString>, ParseRaw<EIsothermTrackMode, ParseIsothermTrackMode>},
  };
}

TEST(RoiTypes, TextsBothWaysInAnyCase) {
  for (const SEnumCase& e : Cases()) {
    SCOPED_TRACE(e.name);
    for (const auto& [value, text] : e.texts) {
      // Compares characters, not pointers, and demands the exact case, whereas parsing below
      // accepts any case.
      EXPECT_STREQ(e.print(value), text.c_str());
      EXPECT_EQ(e.parse(text.c_str()), value) << text;
      EXPECT_EQ(e.parse(AsciiLower(text).c_str()), value) << text;
      EXPECT_EQ(e.parse(AsciiUpper(text).c_str()), value) << text;
    }
  }
}

TEST(RoiTypes, ForeignTextsAndValues) {
  for (const SEnumCase& e : Cases()) {
    SCOPED_TRACE(e.name);
    // Source of the near misses: for "Rect" they are " Rect", "Rect ", "Rects" and "ect".
    const std::string first = e.texts.front().second;
    // Nothing is trimmed and no prefix or extension matches.
    for (const std::string& text : {std::string(), " " + first, first + " ", first + "s", first.substr(1),
                                    std::string("Error"), std::string("\xC3\xA9")}) {
      EXPECT_EQ(e.parse(text.c_str()), e.fallback) << '"' << text << '"';
    }
    EXPECT_EQ(e.parse(nullptr), e.fallback);
    // Files hold any 32-bit value.
    for (const int32_t value : {-1, static_cast<int32_t>(e.texts.back().first + 1), 12, 99, 101, INT32_MIN, INT32_MAX}) {
      // The same candidates serve every enumeration, and some of them are listed in one but not
      // another: 12 lies in the gap of ERoiType but is "TopRight" in ERoiOnImageStatistic. Listed
      // values are therefore skipped.
      bool listed = false;
      for (const auto& entry : e.texts) listed |= entry.first == value;
      if (!listed) {
        // "Error" is output only. Parsing it gives the fallback, as checked above, so an unlisted
        // value does not survive a trip through text.
        EXPECT_STREQ(e.print(value), "Error") << value;
      }
    }
  }
  // Texts of a neighbouring enumeration are foreign here.
  EXPECT_EQ(ParseRoiType("None"), ERoiType::Image);
  // "Temperature" is merely the common start of four listed texts, so it must give the fallback
  // and not the first of them.
  EXPECT_EQ(ParseIsothermUnit("Temperature"), EIsothermUnit::Counts);
}

TEST(RoiTypes, DataUnitToIsothermUnit) {
  // Runs parallel to the temperatures array below: both are read with the same index, so entries
  // must be added or moved in pairs. The last three are none of the four scales and expect
  // Celsius.
  const ETempType scales[] = {ETempType::Celsius, ETempType::Fahrenheit, ETempType::Kelvin, ETempType::Rankine,
                              ETempType::Error, static_cast<ETempType>(-7), static_cast<ETempType>(99)};
  const EIsothermUnit temperatures[] = {EIsothermUnit::TemperatureC, EIsothermUnit::TemperatureF,
                                        EIsothermUnit::TemperatureK, EIsothermUnit::TemperatureR,
                                        EIsothermUnit::TemperatureC, EIsothermUnit::TemperatureC,
                                        EIsothermUnit::TemperatureC};
  // Takes the index of the scale, not its enumeration value. Unit 2 with index 1 (Fahrenheit)
  // gives TemperatureF; the scale matters for units 2 and 5 alone.
  const auto expected = [&](int32_t unit, size_t scale) {
    switch (unit) {
      case 1:
      case 4:
        return EIsothermUnit::Radiance;
      case 2:
      case 5:
        return temperatures[scale];
      case 3:
        return EIsothermUnit::ObjectSignal;
      case 8:
      case 9:
      case 10:
      case 11:
        return EIsothermUnit::RGB;
      // Catches 0, 6, 7, 12 and 13 as well as -1 and INT32_MAX, so unknown data units are shown as
      // counts.
      default:
        return EIsothermUnit::Counts;
    }
  };
  for (const int32_t unit : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, -1, INT32_MAX}) {
    for (size_t s = 0; s < std::size(scales); ++s) {
      EXPECT_EQ(DataUnitToIsothermUnit(static_cast<EUnit>(unit), scales[s]), expected(unit, s))
          << "unit " << unit << " scale " << static_cast<int32_t>(scales[s]);
    }
  }
}

TEST(RoiTypes, IsothermUnitToTempType) {
  // Kelvin comes before Fahrenheit in these unit values, unlike in the scales array of the
  // previous test. Units without a temperature scale, and values outside the list, give Error.
  const std::pair<int32_t, ETempType> table[] = {
      {0, ETempType::Error},     {1, ETempType::Error},      {2, ETempType::Error},
      {3, ETempType::Error},     {4, ETempType::Celsius},    {5, ETempType::Kelvin},
      {6, ETempType::Fahrenheit}, {7, ETempType::Rankine},   {8, ETempType::Error},
      {-1, ETempType::Error},    {INT32_MIN, ETempType::Error},
  };
  for (const auto& [unit, scale] : table) EXPECT_EQ(IsotherUnitToTempType(static_cast<EIsothermUnit>(unit)), scale) << unit;
  // Every temperature unit maps back onto itself through its scale.
  for (int32_t unit = 4; unit <= 7; ++unit) {
    const auto u = static_cast<EIsothermUnit>(unit);
    // For example 5 gives Kelvin, and Kelvin with a temperature data unit gives TemperatureK,
    // which is 5 again.
    EXPECT_EQ(DataUnitToIsothermUnit(EUnit::TemperatureFactory, IsotherUnitToTempType(u)), u);
  }
}

TEST(RoiTypes, GuessUnitFromIsothermUnit) {
  struct SCase {
    int32_t unit;
    // The order carries no weight: with GreenChannel listed before RedChannel, RedChannel is still
    // chosen, and RGBAverage wins from the last place.
    std::vector<EUnit> available;
    // A preference, not a filter: if only the other of the user and factory units is available,
    // that one is chosen.
    bool preferUser;
    bool found;
    // None whenever found is false.
    EUnit chosen;
    // Depends on the isotherm unit alone and is set even when nothing is found: unit 7 with only
    // Counts available fails, yet gives Rankine. Listed units that are not temperatures give
    // Celsius, unlisted ones Error.
    ETempType scale;
  };
  using U = EUnit;
  const std::vector<U> all = {U::Counts, U::RadianceUser, U::TemperatureUser, U::ObjectSignal, U::RadianceFactory,
                              U::TemperatureFactory, U::RedChannel, U::GreenChannel, U::BlueChannel, U::RGBAverage};
  const SCase cases[] = {
      {0, {}, false, false, U::None, ETempType::Celsius},
      {0, {U::GreenChannel, U::RedChannel}, false, true, U::RedChannel, ETempType::Celsius},
      {0, {U::BlueChannel, U::GreenChannel}, true, true, U::GreenChannel, ETempType::Celsius},
      {0, all, false, true, U::RGBAverage, ETempType::Celsius},
      {0, {U::RGB24, U::RGB48, U::Counts}, false, false, U::None, ETempType::Celsius},
      {1, all, true, true, U::Counts, ETempType::Celsius},
      {1, {U::ObjectSignal}, false, false, U::None, ETempType::Celsius},
      {2, all, false, true, U::ObjectSignal, ETempType::Celsius},
      {3, all, false, true, U::RadianceFactory, ETempType::Celsius},
      {3, all, true, true, U::RadianceUser, ETempType::Celsius},
      {3, {U::RadianceUser}, false, true, U::RadianceUser, ETempType::Celsius},
      {3, {U::RadianceFactory}, true, true, U::RadianceFactory, ETempType::Celsius},
      {3, {U::TemperatureUser}, true, false, U::None, ETempType::Celsius},
      {4, all, false, true, U::TemperatureFactory, ETempType::Celsius},
      {5, {U::TemperatureUser, U::TemperatureFactory}, false, true, U::TemperatureFactory, ETempType::Kelvin},
      {5, {U::TemperatureUser, U::TemperatureFactory}, true, true, U::TemperatureUser, ETempType::Kelvin},
      {6, {U::TemperatureUser}, false, true, U::TemperatureUser, ETempType::Fahrenheit},
      {7, {U::TemperatureFactory}, true, true, U::TemperatureFactory, ETempType::Rankine},
      {7, {U::Counts}, true, false, U::None, ETempType::Rankine},
      {8, all, false, false, U::None, ETempType::Error},
      {-1, all, true, false, U::None, ETempType::Error},
  };
  for (const SCase& c : cases) {
    // Both outputs start at values that no failing row expects, so those rows also prove that the
    // function overwrites them instead of leaving them alone.
    EUnit unit = U::Counts;
    ETempType scale = ETempType::Fahrenheit;
    EXPECT_EQ(GuessUnitFromIsothermUnit(static_cast<EIsothermUnit>(c.unit), unit, scale, c.available, c.preferUser),
              c.found)
        << "unit " << c.unit;
    EXPECT_EQ(unit, c.chosen) << "unit " << c.unit;
    EXPECT_EQ(scale, c.scale) << "unit " << c.unit;
  }
}

}  // namespace
