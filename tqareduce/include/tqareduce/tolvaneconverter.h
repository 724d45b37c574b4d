#pragma once
// The converter of the Tolvane platform: counts (unit 0) to factory temperature (unit 5)
// and back, per preset, through one Ulvane measurement object per preset that has a
// valid factory calibration. Frames go through a 65,536-entry temperature and status
// table per preset, built on first use from the measurement object's range conversion,
// so that no pixel costs a logarithm.
//
// Object parameters can be replaced for a while (PushObjectParameters) and restored
// (PopObjectParameters): a restored state comes back with its tables, and the tables of
// a released state are kept for the next push, so push/pop pairs allocate nothing after
// the first. A preset argument of 255 means the current preset; 8 to 254 are refused.
// Nothing here logs or throws; every failure is false.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tqareduce/converter.h"
#include "tqareduce/export.h"
#include "tqareduce/ulvaneconv.h"

namespace tqa::reduce {

class TQAREDUCE_API CTolvaneConverter : public IConverter {
 public:
  static constexpr uint32_t kTableSize = 65536;

  // One set of tables and measurement objects. A state owns its table buffers; lut and
  // lutStatus point into them (or are null). Moving a state moves the buffers and copies
  // the rest; the state moved from keeps its measurement objects and no tables.
  struct TQAREDUCE_API SState {
    SState() noexcept = default;
    SState(SState&& other) noexcept;
    SState& operator=(SState&& other) noexcept;
    SState(const SState&) = delete;
    SState& operator=(const SState&) = delete;
    ~SState();

    std::unique_ptr<float[]> lutBuffer[kNumPresets];
    std::unique_ptr<uint8_t[]> statusBuffer[kNumPresets];
    float* lut[kNumPresets] = {};
    uint8_t* lutStatus[kNumPresets] = {};
    // Table i holds the values of the current calibration, object parameters and scale.
    bool lutValid[kNumPresets] = {};
    CUlvaneConv conv[kNumPresets];
    // The bytes of the records, unit and scale measurement object i was set from by the
    // last Init or Update (none in a state moved from): an Update that finds the same
    // keeps table i.
    std::vector<uint8_t> inputs[kNumPresets];
  };

  // 621CF47D-1EAE-4D68-A3E5-379F1AD76F62, registered as "TolvaneConverter".
  static const SGuid ID;
  static bool Register();
  // Appends 0 and 5 when the base unit is Counts and stream 0 holds a valid Tolvane
  // factory calibration; false otherwise, the list untouched.
  static bool SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects);

  CTolvaneConverter() noexcept;
  CTolvaneConverter(CTolvaneConverter&& other) noexcept;
  CTolvaneConverter& operator=(CTolvaneConverter&& other) noexcept;
  CTolvaneConverter(const CTolvaneConverter&) = delete;
  CTolvaneConverter& operator=(const CTolvaneConverter&) = delete;
  ~CTolvaneConverter() override;

  std::string name() const override;
  SGuid id() const override;
  [[nodiscard]] bool Init(EUnit baseUnit, ETempType baseTempType, CReduceObjectArray& objects, EUnit unit,
                          ETempType tempType, uint32_t reserved) override;
  [[nodiscard]] bool Update(CReduceObjectArray& objects, const bool* presets, uint8_t count,
                            uint32_t reserved) override;
  bool canChangeObjectParameters() const override;
  bool canUseLUT() const override;
  bool isReversable() const override;
  // Saves the state and gives every calibrated preset the parameters (borrowed for the
  // call); the tables are rebuilt on next use. False for null, nothing changed.
  [[nodiscard]] bool PushObjectParameters(CObjectParametersReduceObject* parameters) override;
  // Restores the last saved state with its tables; false when nothing is saved.
  [[nodiscard]] bool PopObjectParameters() override;
  // The range form needs only a calibrated preset, whatever the output unit; false for a
  // range whose last signal lies before its first.
  [[nodiscard]] bool SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status,
                                    uint8_t preset) override;
  [[nodiscard]] bool SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) override;
  // The counts truncated toward zero, low 16 bits kept; written even when the conversion
  // fails (then 0).
  [[nodiscard]] bool OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t preset) override;
  // The per-pixel-preset forms build the tables of every calibrated preset; a pixel whose
  // preset has no current table (uncalibrated, or a byte of 8 or more) is converted with
  // the highest-numbered preset's table. Table forms work for output unit 5 only.
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, const uint32_t* indices, uint32_t count,
                                  STypedData output, uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                  uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, STypedData output, uint8_t* status,
                                  uint32_t count) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) override;
  // The value truncated toward zero, its low 16 bits the signal.
  [[nodiscard]] bool BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) override;
  [[nodiscard]] bool OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) override;
  // The calibrated preset whose temperature range is centred nearest the value (the
  // current preset on a tie or for output unit 0).
  uint8_t GuessPresetFromOutput(float output) override;

  // Configures every preset from the record objects and marks all tables stale; true.
  [[nodiscard]] bool InitUpdateCommon(CReduceObjectArray& objects);
  // Makes the preset's tables current; false for output units other than 5 or a
  // measurement object that cannot convert.
  [[nodiscard]] bool UpdateLUT(uint8_t preset);
  bool needIndicies() const noexcept { return false; }

  bool presetCalibrated[kNumPresets] = {};
  SState state;
  std::deque<SState> savedStates;
  std::deque<SState> spareStates;

 private:
  // The preset an argument names (255: the current one); false beyond 7.
  bool Resolve(uint8_t& preset) const noexcept;
  // Builds the tables of every calibrated preset for the per-pixel forms; false when one
  // fails or no preset has a current table.
  bool BuildPresetTables();
};

}  // namespace tqa::reduce
