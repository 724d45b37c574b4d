// A test extension with two converters: one that lists the factory temperature unit as
// the built-in temperature-scale converter does, under a name of its own, and one that
// takes the built-in RGB converter's name.

#include <string>
#include <vector>

#include "tqareduce/converterfactory.h"

namespace {

class CExtensionTemperature : public tqa::reduce::IConverter {
 public:
  static constexpr tqa::SGuid ID = {0x5EA1ED00, 0x0003, 0x0004, {5, 6, 7, 8, 9, 10, 11, 12}};
  static bool SupportedUnits(std::vector<tqa::EUnit>& units, tqa::EUnit base, tqa::reduce::CReduceObjectArray&) {
    if (base != tqa::EUnit::TemperatureFactory) return false;
    units.push_back(base);
    return true;
  }
  std::string name() const override { return "ExtensionTemperature"; }
  tqa::SGuid id() const override { return ID; }
};

class CExtensionRGB : public tqa::reduce::IConverter {
 public:
  static bool SupportedUnits(std::vector<tqa::EUnit>& units, tqa::EUnit base, tqa::reduce::CReduceObjectArray&) {
    if (base != tqa::EUnit::RGB24) return false;
    units.push_back(tqa::EUnit::RedChannel);
    return true;
  }
  std::string name() const override { return "ExtensionRGB"; }
  tqa::SGuid id() const override { return {}; }
};

[[maybe_unused]] const bool temperature =
    tqa::reduce::converterFactory()->Register<CExtensionTemperature>("ExtensionTemperature");
[[maybe_unused]] const bool rgb = tqa::reduce::converterFactory()->Register<CExtensionRGB>(
    "RGBConverter", {0x5EA1ED00, 0x0005, 0x0006, {}}, &CExtensionRGB::SupportedUnits);

}  // namespace
