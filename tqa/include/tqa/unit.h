#pragma once
// The unit of pixel values. Settings, files and hosts may hold any 32-bit value; None
// stands for no unit. Its display texts are tqa::reduce::UnitToString's.

#include <cstdint>

namespace tqa {

enum class EUnit : int32_t {
  Counts = 0,
  RadianceUser = 1,
  TemperatureUser = 2,
  ObjectSignal = 3,
  RadianceFactory = 4,
  TemperatureFactory = 5,
  RGB24 = 6,
  RGB48 = 7,
  RedChannel = 8,
  GreenChannel = 9,
  BlueChannel = 10,
  RGBAverage = 11,
  None = 12,
};

}  // namespace tqa
