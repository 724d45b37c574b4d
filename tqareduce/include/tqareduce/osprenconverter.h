#pragma once
// The converter of the Ospren platform: counts of up to four presets into object signal,
// factory radiance or factory temperature, one measurement object per preset configured
// from that preset's factory calibration and the source's object parameters. Frames go
// through per-preset tables of 16,384 entries (one per 14-bit count), filled on first use;
// single values go through the measurement math directly.
//
// Presets 4 to 7 have no calibration slot: a preset argument of 4 or more (0xFF standing
// for the current preset, which may itself be 4 or more) is refused, and so is a frame
// whose per-pixel presets name one. Pushed object parameters keep the current tables
// aside; a pop brings them back valid, and the tables of popped sets are recycled.
//
// Not copyable; moves move the measurement objects, the tables and both stacks. One thread
// at a time: conversions fill tables and so change the converter. Nothing is logged.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tqareduce/converter.h"
#include "tqareduce/export.h"
#include "tqareduce/ospmeasconv.h"

namespace tqa::reduce {

class TQAREDUCE_API COsprenConverter : public IConverter {
 public:
  static constexpr uint8_t kCalibratedPresets = 4;
  static constexpr uint32_t kTableSize = COspMeasConv::kTableSize;

  // 1DB97A6E-888B-45D3-B28D-9C29582E75E2, registered as "OsprenConverter".
  static const SGuid ID;
  static bool Register();
  // Base unit Counts and a valid Ospren factory calibration on stream 0: appends Counts,
  // Radiance (Factory), Object Signal, Temperature (Factory) and gives true; otherwise
  // false with nothing added.
  static bool SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects);

  COsprenConverter();
  COsprenConverter(const COsprenConverter&) = delete;
  COsprenConverter& operator=(const COsprenConverter&) = delete;
  COsprenConverter(COsprenConverter&&) noexcept;
  COsprenConverter& operator=(COsprenConverter&&) noexcept;
  ~COsprenConverter() override;

  std::string name() const override;
  SGuid id() const override;
  // The base's, then InitUpdateCommon when it succeeded.
  [[nodiscard]] bool Init(EUnit baseUnit, ETempType baseTempType, CReduceObjectArray& objects, EUnit unit,
                          ETempType tempType, uint32_t reserved) override;
  [[nodiscard]] bool Update(CReduceObjectArray& objects, const bool* presets, uint8_t count,
                            uint32_t reserved) override;
  bool canChangeObjectParameters() const override;
  bool canUseLUT() const override;
  bool isReversable() const override;
  // Only emissivity and distance follow a push. False for a null record, nothing changed.
  [[nodiscard]] bool PushObjectParameters(CObjectParametersReduceObject* parameters) override;
  // False when nothing was pushed.
  [[nodiscard]] bool PopObjectParameters() override;
  [[nodiscard]] bool SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status,
                                    uint8_t preset) override;
  [[nodiscard]] bool SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) override;
  // Temperature (Factory) and Radiance (Factory) only.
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
  // The value truncated toward zero to 32 bits, its low 16 bits the count.
  [[nodiscard]] bool BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) override;
  [[nodiscard]] bool OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) override;
  // The calibrated preset whose range middle lies nearest the value (the current preset
  // first, ties keep the earlier); the current preset for Counts. A current preset of 4 or
  // more starts from the first calibrated preset.
  uint8_t GuessPresetFromOutput(float output) override;

  // Configures every preset present in the source from its factory calibration (a record
  // for all presets serves too) and the object parameters of stream 0, and invalidates
  // every table. False when a present preset has no calibration: then no preset is
  // calibrated.
  [[nodiscard]] bool InitUpdateCommon(CReduceObjectArray& objects);
  // Fills the preset's table for the output unit when it is not valid. False for a preset
  // of 4 or more and for an output unit other than 3, 4 and 5.
  [[nodiscard]] bool UpdateLUT(uint8_t preset);
  bool needIndicies() const { return false; }

  bool calibrated(uint8_t preset) const { return preset < kCalibratedPresets && calibrated_[preset]; }
  bool tableValid(uint8_t preset) const { return preset < kCalibratedPresets && current_.valid[preset]; }
  // The preset's table and status table: null before its first fill.
  const float* table(uint8_t preset) const;
  const uint8_t* statusTable(uint8_t preset) const;
  // How many tables have been filled since construction.
  uint64_t tableFills() const { return tableFills_; }
  const COspMeasConv& measurement(uint8_t preset) const { return meas_[preset % kCalibratedPresets]; }

 private:
  struct STableState {
    std::array<std::unique_ptr<float[]>, kCalibratedPresets> values;
    std::array<std::unique_ptr<uint8_t[]>, kCalibratedPresets> statuses;
    std::array<bool, kCalibratedPresets> valid{};
    float baseEmissivity = 1.0f;
    float baseDistance = 2.0f;
  };

  // The preset an argument names (0xFF the current one) when it is calibrated; else
  // kCalibratedPresets.
  uint8_t CalibratedPreset(uint8_t preset) const;
  // Radiance needs the measurement object's fitted curves; the other units do not.
  bool Fitted(uint8_t preset) const;
  // Emissivity and distance of every calibrated preset's object parameters.
  void SetEmissivityAndDistance(float emissivity, float distance);

  std::vector<COspMeasConv> meas_;
  // The bytes of the records, unit and scale each measurement object was made from by the
  // last Init or Update; none once a push or pop has changed it. An Update that finds the
  // same keeps the object and its table.
  std::array<std::vector<uint8_t>, kCalibratedPresets> measInputs_;
  std::array<bool, kCalibratedPresets> calibrated_{};
  STableState current_;
  std::deque<STableState> saved_;
  std::deque<STableState> spare_;
  uint64_t tableFills_ = 0;
};

}  // namespace tqa::reduce
