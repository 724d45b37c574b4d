#pragma once
// The converter that changes only the temperature scale: data of a temperature unit
// (user or factory) delivered in the same unit on the scale the host asked for. It needs
// no calibration and no record object, converts between baseTempType and tempType
// whatever units it is given, and never raises a status flag.

#include <cstdint>
#include <string>
#include <vector>

#include "tqareduce/converter.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class TQAREDUCE_API CTemperatureConverter : public IConverter {
 public:
  // DC1FAB38-0521-4ABB-8EA1-7ED6B6B83592, registered as "TemperatureConverter".
  static const SGuid ID;
  static bool Register();
  // Appends the base unit itself when it is a temperature unit (2 or 5); false otherwise,
  // leaving units as they were. The record objects are not read.
  static bool SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects);

  CTemperatureConverter() noexcept = default;
  CTemperatureConverter(const CTemperatureConverter&) = default;
  CTemperatureConverter& operator=(const CTemperatureConverter&) = default;
  ~CTemperatureConverter() override;

  std::string name() const override;
  SGuid id() const override;
  bool isReversable() const override;

  using IConverter::BaseToOutput;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, const uint32_t* indices, uint32_t count,
                                  STypedData output, uint8_t* status) override;
  // Each listed element changes scale in the source's own type (an integer source is
  // truncated to it, a float source rounded to float) and is then cast to the output
  // type. False, writing nothing, for a type code above 9.
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                  uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, STypedData output, uint8_t* status,
                                  uint32_t count) override;
  // tqa::CMath::ConvertTemperature from the base scale to the output scale; UInt64 on
  // either side by the rule of the index form; false, writing nothing, for colour types
  // and None.
  [[nodiscard]] bool BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) override;
  // In double, rounded to float; the preset and the units are not looked at.
  [[nodiscard]] bool BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) override;
  [[nodiscard]] bool OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) override;
};

}  // namespace tqa::reduce
