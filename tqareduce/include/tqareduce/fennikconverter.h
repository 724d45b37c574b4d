#pragma once
// The converter of the Fennik platform: counts of up to four presets into factory
// radiance or factory temperature, one measurement object per preset configured from
// that preset's factory calibration (a record for all presets serves too) and the
// source's object parameters. Frames and long ranges go through per-preset tables of
// 16,384 entries (one per 14-bit count) filled on demand; single values and short ranges
// go through the measurement math.
//
// Presets 4 to 7 have no calibration slot: a preset argument of 4 or more (0xFF standing
// for the current preset, which may itself be 4 or more) is refused, and so is a frame
// whose per-pixel presets name one. Pushed object parameters keep the current tables
// and measurement objects aside; a pop brings them back valid.
//
// Not copyable; moves move the tables, the measurement objects and both stacks. One
// thread at a time: conversions fill tables and so change the converter. Nothing is logged.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tqareduce/converter.h"
#include "tqareduce/export.h"
#include "tqareduce/fnkconv.h"

namespace tqa::reduce {

class TQAREDUCE_API CFennikConverter : public IConverter {
 public:
  static constexpr uint8_t kCalibratedPresets = 4;
  static constexpr uint32_t kTableSize = 16384;

  // 3805B300-1834-4F64-BC35-1F7ED090AF1F, registered as "FennikConverter".
  static const SGuid ID;
  static bool Register();
  // Base unit Counts, a valid Fennik factory calibration on stream 0 and source
  // information: at the first present preset with a calibration, appends Counts,
  // Radiance (Factory) and Temperature (Factory) and gives true; else false, nothing added.
  static bool SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects);

  CFennikConverter();
  CFennikConverter(const CFennikConverter&) = delete;
  CFennikConverter& operator=(const CFennikConverter&) = delete;
  CFennikConverter(CFennikConverter&&) noexcept;
  CFennikConverter& operator=(CFennikConverter&&) noexcept;
  ~CFennikConverter() override;

  std::string name() const override;
  SGuid id() const override;
  // The base's, then InitUpdateCommon when it succeeded.
  [[nodiscard]] bool Init(EUnit baseUnit, ETempType baseTempType, CReduceObjectArray& objects, EUnit unit,
                          ETempType tempType, uint32_t reserved) override;
  // The base's and InitUpdateCommon; false too when a preset 0 to 3 in use has no
  // calibration.
  [[nodiscard]] bool Update(CReduceObjectArray& objects, const bool* presets, uint8_t count,
                            uint32_t reserved) override;
  bool canChangeObjectParameters() const override;
  bool canUseLUT() const override;
  bool isReversable() const override;
  // Every pushed parameter re-derives the calibrated presets' measurement. False for a
  // null record, nothing changed.
  [[nodiscard]] bool PushObjectParameters(CObjectParametersReduceObject* parameters) override;
  // False when nothing was pushed.
  [[nodiscard]] bool PopObjectParameters() override;
  // Counts first to last: through the preset's table when both lie below 16,383 and the
  // table is valid or the range spans more than 8,192 counts, else directly. False, with
  // nothing written, when last lies below first.
  [[nodiscard]] bool SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status,
                                    uint8_t preset) override;
  // Refused, nothing written, for a temperature without a signal to invert (status 32).
  [[nodiscard]] bool SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) override;
  [[nodiscard]] bool OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t preset) override;
  // Per-preset forms: false, writing nothing, unless every preset byte they read is
  // below 4; then all four tables are brought up to date first.
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, const uint32_t* indices, uint32_t count,
                                  STypedData output, uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                  uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, STypedData output, uint8_t* status,
                                  uint32_t count) override;
  // Through the current preset's table; false for an element type above 9.
  [[nodiscard]] bool BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) override;
  // The value truncated toward zero through 32 bits, its low 16 bits the count.
  [[nodiscard]] bool BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) override;
  [[nodiscard]] bool OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) override;
  // The calibrated preset whose range middle (Celsius, or radiance for Radiance (Factory))
  // lies nearest the value, the current preset first and ties keeping the earlier; the
  // current preset for Counts. A current preset without calibration starts from the
  // first calibrated preset.
  uint8_t GuessPresetFromOutput(float output) override;

  // Configures every preset that has a factory calibration from it and the object
  // parameters of stream 0 (writing the used transmission back into them), marks the
  // present ones calibrated and invalidates every table. False without source information.
  [[nodiscard]] bool InitUpdateCommon(CReduceObjectArray& objects);
  // Fills the preset's table for the output unit when it is not valid. False for a preset
  // of 4 or more and for an output unit other than 4 and 5.
  [[nodiscard]] bool UpdateLUT(uint8_t preset);
  bool needIndicies() const { return false; }

  bool calibrated(uint8_t preset) const { return preset < kCalibratedPresets && calibrated_[preset]; }
  bool tableValid(uint8_t preset) const { return preset < kCalibratedPresets && current_.valid[preset]; }
  // The preset's table and status table: null before its first fill.
  const float* table(uint8_t preset) const;
  const uint8_t* statusTable(uint8_t preset) const;
  // How many tables have been filled since construction.
  uint64_t tableFills() const { return tableFills_; }
  const CFnkConv& measurement(uint8_t preset) const { return current_.meas[preset % kCalibratedPresets]; }

 private:
  // The tables and measurement objects of the presets, with the bytes of the records,
  // unit and scale each object was made from by the last Init or Update (none after a
  // push): an Update that finds the same keeps the object and its table.
  struct SState {
    std::array<std::unique_ptr<float[]>, kCalibratedPresets> values;
    std::array<std::unique_ptr<uint8_t[]>, kCalibratedPresets> statuses;
    std::array<bool, kCalibratedPresets> valid{};
    std::array<CFnkConv, kCalibratedPresets> meas;
    std::array<std::vector<uint8_t>, kCalibratedPresets> inputs;
  };

  // The preset an argument names (0xFF the current one) when it is calibrated; else
  // kCalibratedPresets.
  uint8_t CalibratedPreset(uint8_t preset) const;

  std::array<bool, kCalibratedPresets> calibrated_{};
  SState current_;
  std::deque<SState> saved_;
  std::deque<SState> spare_;
  uint64_t tableFills_ = 0;
};

}  // namespace tqa::reduce
