#pragma once
// The converter from colour frames (24-bit or 48-bit RGB, three channels a pixel with no
// alpha and no gaps) to one 32-bit float a pixel: the red, green or blue channel for the
// output units 8, 9 and 10, the average of the three for any other (11 in use; also
// before Init). Channels are delivered unscaled, 0 to 255 or 0 to 65535. It needs no
// calibration and no record object, and never raises a status flag.

#include <cstdint>
#include <string>
#include <vector>

#include "tqareduce/converter.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class TQAREDUCE_API CRGBConverter : public IConverter {
 public:
  // 40AB4741-C1C8-4EC4-BC94-CA3131E3DCF6, registered as "RGBConverter".
  static const SGuid ID;
  static bool Register();
  // Appends 8, 9, 10 and 11 for the colour base units (6 and 7); false otherwise, leaving
  // units as they were. The record objects are not read.
  static bool SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects);

  CRGBConverter() noexcept = default;
  CRGBConverter(const CRGBConverter&) = default;
  CRGBConverter& operator=(const CRGBConverter&) = default;
  ~CRGBConverter() override;

  std::string name() const override;
  SGuid id() const override;

  using IConverter::BaseToOutput;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, const uint32_t* indices, uint32_t count,
                                  STypedData output, uint8_t* status) override;
  // The buffer forms take RGB24 or RGB48 into Flt32 and refuse anything else, writing
  // nothing. The average is the exact integer sum, as a float, divided by 3.0f.
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                  uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, STypedData output, uint8_t* status,
                                  uint32_t count) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) override;
  // The value passes through.
  [[nodiscard]] bool BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) override;
  [[nodiscard]] bool OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) override;
};

}  // namespace tqa::reduce
