#pragma once
// The converter of the Zorvath camera platform: counts of a recording with a Zorvath
// factory calibration to object signal or factory temperature (any scale), and back.
// One measurement object serves every preset (the calibration of preset 0, or the one
// bound to none); frames go through a 65,536-entry value and status table over every
// count, filled on first use after each change of the measurement object. Object
// parameters may be overridden for a while and restored with their tables.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "tqareduce/converter.h"
#include "tqareduce/export.h"
#include "tqareduce/zorvathconv.h"

namespace tqa::reduce {

class TQAREDUCE_API CZorvathConverter : public IConverter {
 public:
  // FAF40EFF-B286-4D44-8947-CFD8D745D29C, registered as "ZorvathConverter".
  static const SGuid ID;
  static bool Register();
  // Counts, object signal and temperature (0, 3, 5) appended for base unit Counts, a
  // valid stream-0 Zorvath factory calibration and preset 0 available; false otherwise,
  // units untouched.
  static bool SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects);

  // One conversion: the tables over every count and the measurement object they hold the
  // values of, with the bytes of the records, unit and scale the object was made from by
  // the last Init or Update (none after a push): an Update that finds the same keeps both.
  // Moved, never copied.
  struct SState {
    std::unique_ptr<float[]> values;
    std::unique_ptr<uint8_t[]> status;
    bool valid = false;
    CZorvathConv conv;
    std::vector<uint8_t> inputs;
  };

  CZorvathConverter();
  CZorvathConverter(CZorvathConverter&& other) noexcept;
  CZorvathConverter& operator=(CZorvathConverter&& other) noexcept;
  CZorvathConverter(const CZorvathConverter&) = delete;
  CZorvathConverter& operator=(const CZorvathConverter&) = delete;
  ~CZorvathConverter() override;

  std::string name() const override;
  SGuid id() const override;
  [[nodiscard]] bool Init(EUnit baseUnit, ETempType baseTempType, CReduceObjectArray& objects, EUnit unit,
                          ETempType tempType, uint32_t reserved) override;
  // True when preset 0 is not in use, else whether the recording is calibrated.
  [[nodiscard]] bool Update(CReduceObjectArray& objects, const bool* presets, uint8_t count,
                            uint32_t reserved) override;
  bool canChangeObjectParameters() const override;
  bool canUseLUT() const override;
  bool isReversable() const override;
  // Sets the current state aside and converts with these object parameters until the
  // matching pop; false for null.
  [[nodiscard]] bool PushObjectParameters(CObjectParametersReduceObject* parameters) override;
  [[nodiscard]] bool PopObjectParameters() override;
  // Through the tables when they are valid (filled first for more than 32,769 counts),
  // else computed directly; the preset is ignored. False when not calibrated, for a range
  // whose last count lies before its first and for an output unit other than 3 and 5.
  [[nodiscard]] bool SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status,
                                    uint8_t preset) override;
  [[nodiscard]] bool SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) override;
  [[nodiscard]] bool OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t preset) override;
  // The table forms, whatever the calibrated flag: every pixel through the one table;
  // element types 0 to 9. The preset forms are the interface's.
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                  uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) override;
  using IConverter::BaseToOutput;
  // The value truncated toward zero to 32 bits, its low 16 bits as the count.
  [[nodiscard]] bool BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) override;
  [[nodiscard]] bool OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) override;

  // Loads the measurement object from the stream-0 records (the object parameters over
  // their defaults) and writes the transmission it used into the object-parameters
  // record; false, nothing changed, without source info. Marks the table invalid.
  [[nodiscard]] bool InitUpdateCommon(CReduceObjectArray& objects);
  // Fills the tables unless they are valid; false for an output unit other than 3 and 5.
  // One table serves every preset.
  [[nodiscard]] bool UpdateLUT(uint8_t preset);
  bool needIndicies() const { return false; }

  bool calibrated() const { return calibrated_; }
  const SState& currentState() const { return current_; }

 private:
  bool calibrated_ = false;
  SState current_;
  std::deque<SState> saved_;
  std::deque<SState> spare_;
};

}  // namespace tqa::reduce
