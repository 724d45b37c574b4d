#pragma once
// The converter of the Brevix camera platform: counts of a recording with a valid Brevix
// factory calibration to object signal, factory radiance or factory temperature (any
// scale), and back. One measurement object for every preset (the platform has one
// calibration); frames go through a 65,536-entry value and status table over every
// count, filled on first use after each change of the measurement object. Object
// parameters may be overridden for a while (emissivity and distance) and restored.
//
// Presets gate only the single-value and range conversions: a preset the source info
// does not mark available is refused there, while the table forms convert every pixel.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "tqareduce/brevixmeasconv.h"
#include "tqareduce/converter.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class TQAREDUCE_API CBrevixConverter : public IConverter {
 public:
  // E81693AB-B4B6-4EC4-85C0-E89D1C35061E, registered as "BrevixConverter".
  static const SGuid ID;
  static bool Register();
  // Counts, radiance, object signal and temperature (0, 4, 3, 5) for base unit Counts and
  // a valid stream-0 Brevix factory calibration; false otherwise, units untouched.
  static bool SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects);

  // One conversion: the tables over every count and the measurement object they hold the
  // values of. Moved, never copied.
  struct SState {
    std::unique_ptr<float[]> values;
    std::unique_ptr<uint8_t[]> status;
    bool valid = false;
    CMeasConv conv;
  };

  CBrevixConverter();
  CBrevixConverter(CBrevixConverter&& other) noexcept;
  CBrevixConverter& operator=(CBrevixConverter&& other) noexcept;
  CBrevixConverter(const CBrevixConverter&) = delete;
  CBrevixConverter& operator=(const CBrevixConverter&) = delete;
  ~CBrevixConverter() override;

  std::string name() const override;
  SGuid id() const override;
  [[nodiscard]] bool Init(EUnit baseUnit, ETempType baseTempType, CReduceObjectArray& objects, EUnit unit,
                          ETempType tempType, uint32_t reserved) override;
  [[nodiscard]] bool Update(CReduceObjectArray& objects, const bool* presets, uint8_t count,
                            uint32_t reserved) override;
  bool canChangeObjectParameters() const override;
  bool canUseLUT() const override;
  bool isReversable() const override;
  // Sets the current state aside and converts with the record's emissivity and distance
  // (the other object parameters as they were) until the matching pop; false for null.
  [[nodiscard]] bool PushObjectParameters(CObjectParametersReduceObject* parameters) override;
  [[nodiscard]] bool PopObjectParameters() override;
  // Through the tables when they are valid (filled first for more than 32,769 counts),
  // else computed directly. False for an unavailable preset (8 to 254 included; 255 is
  // the first preset in use), a range whose last count lies before its first, and an
  // output unit other than 3, 4, 5.
  [[nodiscard]] bool SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status,
                                    uint8_t preset) override;
  [[nodiscard]] bool SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) override;
  [[nodiscard]] bool OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t preset) override;
  // The table forms: every pixel through the one table; element types 0 to 9.
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, const uint32_t* indices, uint32_t count,
                                  STypedData output, uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                  uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, STypedData output, uint8_t* status,
                                  uint32_t count) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) override;
  // The value truncated toward zero to 32 bits, its low 16 bits as the count.
  [[nodiscard]] bool BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) override;
  [[nodiscard]] bool OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) override;

  // Loads the measurement object from the stream-0 records and writes the transmission it
  // used into the object-parameters record; false, nothing changed, without a valid
  // factory calibration. The tables stay valid when the measurement object comes out
  // the same as before, field for field.
  [[nodiscard]] bool InitUpdateCommon(CReduceObjectArray& objects);
  // Fills the tables unless they are valid; false for an output unit other than 3, 4, 5.
  [[nodiscard]] bool UpdateLUT();
  bool needIndicies() const { return false; }

  const SState& currentState() const { return current_; }

 private:
  bool PresetUsable(uint8_t& preset) const;

  SState current_;
  std::deque<SState> saved_;
  std::deque<SState> spare_;
};

}  // namespace tqa::reduce
