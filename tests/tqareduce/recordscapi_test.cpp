// The flat functions of the source info and object parameters records as the library
// exports them: every name, spelt as hosts call it, defined in libtqareduce.so's dynamic
// symbol table, and no other name of either family.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support.h"

namespace {

// The functions of the two families, as hosts call them.
const std::set<std::string> kSourceInfo = {
    "tqareduceSourceInfo_Alloc",
    "tqareduceSourceInfo_Free",
    "tqareduceSourceInfo_abated",
    "tqareduceSourceInfo_adBitShift",
    "tqareduceSourceInfo_adBits",
    "tqareduceSourceInfo_bandpassEnd",
    "tqareduceSourceInfo_bandpassStart",
    "tqareduceSourceInfo_bandpassValid",
    "tqareduceSourceInfo_baseTempType",
    "tqareduceSourceInfo_baseUnit",
    "tqareduceSourceInfo_camera",
    "tqareduceSourceInfo_cameraModel",
    "tqareduceSourceInfo_cameraPartNumber",
    "tqareduceSourceInfo_cameraSerial",
    "tqareduceSourceInfo_classifacation",
    "tqareduceSourceInfo_dataType",
    "tqareduceSourceInfo_filter",
    "tqareduceSourceInfo_filterPartNumber",
    "tqareduceSourceInfo_filterSerial",
    "tqareduceSourceInfo_fovValid",
    "tqareduceSourceInfo_frameHeight",
    "tqareduceSourceInfo_frameWidth",
    "tqareduceSourceInfo_gpsLatitude",
    "tqareduceSourceInfo_gpsLongitude",
    "tqareduceSourceInfo_gpsValid",
    "tqareduceSourceInfo_iHFov",
    "tqareduceSourceInfo_iVFov",
    "tqareduceSourceInfo_imageHeight",
    "tqareduceSourceInfo_imageWidth",
    "tqareduceSourceInfo_interlaced",
    "tqareduceSourceInfo_lens",
    "tqareduceSourceInfo_lensFilter",
    "tqareduceSourceInfo_lensFilterPartNumber",
    "tqareduceSourceInfo_lensFilterSerial",
    "tqareduceSourceInfo_lensPartNumber",
    "tqareduceSourceInfo_lensSerial",
    "tqareduceSourceInfo_numFramesPerPacket",
    "tqareduceSourceInfo_numPresets",
    "tqareduceSourceInfo_offset",
    "tqareduceSourceInfo_packetHeight",
    "tqareduceSourceInfo_packetWidth",
    "tqareduceSourceInfo_pixelType",
    "tqareduceSourceInfo_presetAvailable",
    "tqareduceSourceInfo_presetCalibrated",
    "tqareduceSourceInfo_presetFrameRate",
    "tqareduceSourceInfo_presetFrameRateValid",
    "tqareduceSourceInfo_presetIntTime",
    "tqareduceSourceInfo_presetIntTimeValid",
    "tqareduceSourceInfo_presetMaxTemp",
    "tqareduceSourceInfo_presetMinTemp",
    "tqareduceSourceInfo_presetNumFrames",
    "tqareduceSourceInfo_presetSequencing",
    "tqareduceSourceInfo_superframing",
    "tqareduceSourceInfo_time",
    "tqareduceSourceInfo_timeValid",
};

// Alloc and Free, ten getters and eight setters. atmosphericTransmission and source have a getter
// only, so exporting a setter for either makes the comparison in the test fail until this list is
// changed too.
const std::set<std::string> kObjectParameters = {
    "tqareduceObjectParameters_Alloc",
    "tqareduceObjectParameters_Free",
    "tqareduceObjectParameters_emissivity",
    "tqareduceObjectParameters_distance",
    "tqareduceObjectParameters_reflectedTemp",
    "tqareduceObjectParameters_atmosphereTemp",
    "tqareduceObjectParameters_extOpticsTemp",
    "tqareduceObjectParameters_extOpticsTransmission",
    "tqareduceObjectParameters_estAtmosphericTransmission",
    "tqareduceObjectParameters_atmosphericTransmission",
    "tqareduceObjectParameters_relativeHumidity",
    "tqareduceObjectParameters_source",
    "tqareduceObjectParameters_setEmissivity",
    "tqareduceObjectParameters_setDistance",
    "tqareduceObjectParameters_setReflectedTemp",
    "tqareduceObjectParameters_setAtmosphereTemp",
    "tqareduceObjectParameters_setExtOpticsTemp",
    "tqareduceObjectParameters_setExtOpticsTransmission",
    "tqareduceObjectParameters_setEstAtmosphericTransmission",
    "tqareduceObjectParameters_setRelativeHumidity",
};

// The functions defined in the library's dynamic symbol table whose names begin so.
std::set<std::string> Exported(const std::string& prefix) {
  std::string table;
  // Must be EXPECT: the ASSERT macros return without a value, which a function returning a set
  // can't do. If nm fails, the failure is recorded and parsing goes on with whatever text was
  // captured. The path is quoted because the command goes through a shell.
  EXPECT_EQ(tqatest::Run("nm -D --defined-only " + tqatest::ShellQuote(TQA_LIB_TQAREDUCE), &table), 0);
  std::set<std::string> names;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string address, kind, name;
    // Each line reads as address, kind and name, and one with fewer than three words is skipped.
    // Kind T is a global function in the code section, so data symbols and weak ones are left out.
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    if (words >> address >> kind >> name && kind == "T" && name.rfind(prefix, 0) == 0) names.insert(name);
  }
  // Being a set, the result is sorted and free of duplicates, so it compares directly with the
  // expected lists whatever order nm prints.
  return names;
}

}  // namespace

// Compares each family as a whole in both directions: a function that is missing, renamed or newly
// exported breaks the equality. Adding one to the library therefore means adding its name to the
// list and raising the count below.
TEST(RecordsFlatNames, EveryFunctionIsExportedUnderItsName) {
  // Guards the lists themselves. A set silently drops a repeated name, so pasting one name over
  // another would leave 54 entries here instead of 55. ASSERT stops the test at that point, before
  // a faulty list is compared with the library.
  ASSERT_EQ(kSourceInfo.size(), 55u);
  ASSERT_EQ(kObjectParameters.size(), 20u);
  EXPECT_EQ(Exported("tqareduceSourceInfo_"), kSourceInfo);
  EXPECT_EQ(Exported("tqareduceObjectParameters_"), kObjectParameters);
  // This prefix also covers functions outside the two families, such as the array's own Alloc and
  // Free, so the test asks only that the two record getters are present and doesn't compare the
  // whole set.
  const auto arrays = Exported("tqareduceReduceObjects_");
  for (const char* name : {"tqareduceReduceObjects_GetSourceInfo", "tqareduceReduceObjects_GetObjectParameters"})
    EXPECT_TRUE(arrays.count(name)) << name;
}
