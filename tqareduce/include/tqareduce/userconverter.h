#pragma once
// The converter of user calibrations: counts or user radiance into user radiance or user
// temperature, from the calibration document of the recording's RCal record (page p
// serving preset p) and its object parameters.
//
// Init and Update copy everything a conversion needs into the converter (coefficients,
// lookup columns, background images, ranges, band limits, scales), so that the record
// may change under it; the parameter records point into those copies. A background of
// kind file gives a per-pixel image of width x height doubles, read again only when its
// CRC-32 changes; a missing image gives the zero image, an image too large to hold gives
// none and leaves the preset refused. Each preset's background kind is kept, and its image
// serves only while that kind is file.
//
// Frames of counts go through one table of 65,536 entries per preset, built on first use
// by UpdateLUT in storage that is allocated once per table set and then refilled in place.
// A table records what it was built from (the unit and scale, the preset's radiance step,
// the scales and the temperature step the converter-wide method picks), and serves until
// Init, Update, a push or a pop leaves the converter with other such inputs: Update runs
// for every frame, and a calibration that stays as it was keeps its tables.
//
// Not copyable; moves move the vectors (which keep their storage, so the moved parameter
// records stay valid), the tables and both stacks. One thread at a time: conversions
// fill tables. Nothing is logged.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tqa/rcalfile.h"
#include "tqareduce/converter.h"
#include "tqareduce/export.h"
#include "tqareduce/radiometric.h"

namespace tqa::reduce {

class CRCalReduceObject;

class TQAREDUCE_API CUserConverter : public IConverter {
 public:
  static constexpr uint32_t kTableSize = 65536;

  // 10A4C062-25D2-4EEF-A11C-BA8F7CA00B35, registered as "UserConverter".
  static const SGuid ID;
  static bool Register();
  // Base Counts: appends Counts, user radiance and user temperature; base user radiance:
  // the two user units. Only for a recording with a flagged RCal record, one for all
  // presets, whose document has coefficients; otherwise false with nothing added.
  static bool SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects);

  // One table set: a value and a status table per preset, and the scales saved with it.
  struct TQAREDUCE_API SLutState {
    SLutState() noexcept = default;
    SLutState(const SLutState&) = delete;
    SLutState& operator=(const SLutState&) = delete;
    // The pointers travel with their storage; the source is left without tables.
    SLutState(SLutState&& other) noexcept;
    SLutState& operator=(SLutState&& other) noexcept;
    ~SLutState();

    std::array<std::unique_ptr<float[]>, kNumPresets> valueOwners;
    std::array<std::unique_ptr<uint8_t[]>, kNumPresets> statusOwners;
    std::array<float*, kNumPresets> values{};
    std::array<uint8_t*, kNumPresets> status{};
    std::array<bool, kNumPresets> valid{};
    // What each valid table was built from (TableInputs), bit for bit.
    std::array<std::vector<uint64_t>, kNumPresets> inputs;
    double radianceScale = 1.0;
    double temperatureScale = 1.0;
  };

  CUserConverter();
  CUserConverter(const CUserConverter&) = delete;
  CUserConverter& operator=(const CUserConverter&) = delete;
  CUserConverter(CUserConverter&& other) noexcept;
  CUserConverter& operator=(CUserConverter&& other) noexcept;
  ~CUserConverter() override;

  std::string name() const override;
  SGuid id() const override;
  // The base's, then InitUpdateCommon when it succeeded.
  [[nodiscard]] bool Init(EUnit baseUnit, ETempType baseTempType, CReduceObjectArray& objects, EUnit unit,
                          ETempType tempType, uint32_t reserved) override;
  [[nodiscard]] bool Update(CReduceObjectArray& objects, const bool* presets, uint8_t count,
                            uint32_t reserved) override;
  bool canChangeObjectParameters() const override;
  // True while no preset taken in has a file background.
  bool canUseLUT() const override;
  bool isReversable() const override;

  // Saves the tables and scales in force and takes the scales of these parameters (their
  // atmospheric transmission set to the one used); the tables are rebuilt on demand, in
  // the storage of a set an earlier pop put aside, whose tables serve again where they
  // were built from the same inputs. False for null, nothing changed.
  [[nodiscard]] bool PushObjectParameters(CObjectParametersReduceObject* parameters) override;
  // Brings back the last saved set, its valid tables serving again unless an Update has
  // since changed what they were built from. False when nothing was pushed.
  [[nodiscard]] bool PopObjectParameters() override;

  // Operations with a preset argument (0 to 7, 255 the current preset) refuse a preset
  // without a calibration page, and any other argument, writing nothing.
  //
  // Counts first to last; false for last below first, and for a negative radiance order
  // while some preset has a background image (a run has no pixel positions). In
  // temperature by the band's Planck inverse, a count whose radiance is not positive (or
  // NaN) has no temperature: its status reads 2 | 32 (below the range, invalid), others 0.
  [[nodiscard]] bool SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status,
                                    uint8_t preset) override;
  // Counts input only; refused (as the single base value is) where the band's inverse has
  // no temperature for the count's radiance.
  [[nodiscard]] bool SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) override;
  // Counts input only: the reverse steps, the count the low 16 bits of the result
  // truncated toward zero. The status is not written.
  [[nodiscard]] bool OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t preset) override;
  // Frames: false, writing nothing, for an element type above 9. Counts go through the
  // per-preset tables while no preset has a background image (a per-pixel preset without
  // a table gives NaN with status bit 5); otherwise the direct path, which takes float
  // destinations only (radiance sources Flt32 or Flt64, counts any but UInt64 in the
  // single-preset forms) and refuses a frame or an index reaching past a background image.
  // Status bytes written are 0, but 2 | 32 (below the range, invalid) for a pixel whose
  // band-Planck temperature has a radiance that is not positive to come from.
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, const uint32_t* indices, uint32_t count,
                                  STypedData output, uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                  uint8_t* status) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, const uint8_t* presets, STypedData output, uint8_t* status,
                                  uint32_t count) override;
  [[nodiscard]] bool BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) override;
  // Counts input: the value truncated toward zero to 32 bits, its low 16 bits the count.
  // Radiance input leaves the status alone.
  [[nodiscard]] bool BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) override;
  // The status is not written.
  [[nodiscard]] bool OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) override;
  // Of presets 0 to 3 with a range, the one whose range centre lies nearest (ties keep the
  // lower); the current preset when none has a range.
  uint8_t GuessPresetFromOutput(float output) override;

  // Takes the calibration in for every available preset, keeping the tables whose inputs
  // came out as they were. False, with everything but rcal as it was, when the record
  // objects hold no RCal record for all presets.
  [[nodiscard]] bool InitUpdateCommon(CReduceObjectArray& objects);
  // Builds the preset's table for the output unit unless it is valid; always true. The
  // caller passes a preset below 8.
  [[nodiscard]] bool UpdateLUT(uint8_t preset);
  bool needIndicies() const { return indicesNeeded; }

  std::shared_ptr<CRCalReduceObject> rcal;
  double radianceScale = 0.0;
  double temperatureScale = 0.0;
  std::array<int32_t, kNumPresets> polyOrder{};
  std::array<std::vector<double>, kNumPresets> coefficients;
  std::array<std::vector<double>, kNumPresets> reverseCoefficients;
  std::array<std::vector<double>, kNumPresets> backgroundArray;
  std::array<bool, kNumPresets> backgroundLoaded{};
  std::array<bool, kNumPresets> backgroundZeroed{};
  std::array<uint32_t, kNumPresets> backgroundCrc{};
  std::array<double, kNumPresets> backgroundValue{};
  // The kind each preset's background had when last taken in (a missing page: none).
  std::array<CRCalFile::EBackgroundType, kNumPresets> backgroundKind{};
  std::array<int32_t, kNumPresets> tempPolyOrder{};
  std::array<std::vector<double>, kNumPresets> tempCoefficients;
  std::array<std::vector<double>, kNumPresets> reverseTempCoefficients;
  std::array<std::vector<double>, kNumPresets> lookupRadiance;
  std::array<std::vector<double>, kNumPresets> lookupTemperature;
  double bandHigh = 0.0;
  double bandLow = 0.0;
  bool indicesNeeded = false;
  bool useLookup = false;
  bool useTempPolynomial = false;
  std::array<SRadianceParams, kNumPresets> radianceParams{};
  std::array<STemperatureParams, kNumPresets> temperatureParams{};
  SCommonParams commonParams{};
  std::array<bool, kNumPresets> rangeValid{};
  std::array<double, kNumPresets> minTemperature{};
  std::array<double, kNumPresets> maxTemperature{};
  std::array<double, kNumPresets> minRadiance{};
  std::array<double, kNumPresets> maxRadiance{};
  std::array<double, kNumPresets> minCounts{};
  std::array<double, kNumPresets> maxCounts{};
  std::array<bool, kNumPresets> pageValid{};
  SLutState lut;
  std::deque<SLutState> savedLuts;
  std::deque<SLutState> spareLuts;

 private:
  // Everything UpdateLUT(p) reads, as bit patterns with the lengths of the lists.
  void TableInputs(uint32_t p, std::vector<uint64_t>& out) const;
  // Leaves valid only the tables of the set in force whose inputs are still those they
  // were built from.
  void KeepCurrentTables();
  // Preset p's temperature order, -1 (0 Celsius, nothing read) when its coefficients are
  // fewer than the order reads: a preset in use that was never taken in has none.
  int32_t TempOrder(uint32_t p) const;
  // The preset an argument names when it has a page; kNumPresets otherwise.
  uint32_t ResolvePreset(uint8_t preset) const;
  // The converter-wide temperature step of preset p and its reverse, and the reverse of
  // the radiance step; false where the step refuses (a lookup table of fewer than two
  // entries, element types it does not serve), nothing then written.
  [[nodiscard]] bool Temperature(double radiance, uint32_t p, double& temperature) const;
  [[nodiscard]] bool Temperatures(STypedData dst, STypedData src, const uint32_t* list, uint32_t count,
                                  uint32_t p) const;
  [[nodiscard]] bool RadianceOf(float temperature, uint32_t p, float& radiance) const;
  double CountsOf(double radiance, uint32_t p) const;
  // The radiance of one count by preset p's step, 0 for orders the polynomial does not hold.
  float RadianceOfCount(uint16_t count, uint32_t p) const;
  // Whether every per-pixel background read (pixels 0 to count - 1, or the listed ones)
  // of the presets flagged lies inside its image.
  bool BackgroundsCover(const uint32_t* list, uint32_t count, const bool* used) const;
  bool DirectCounts(STypedData input, const uint8_t* presets, const uint32_t* indices, uint32_t count,
                    STypedData output, uint8_t* status);
  bool DirectRadiance(STypedData input, const uint8_t* presets, const uint32_t* indices, uint32_t count,
                      STypedData output, uint8_t* status);
  // Whether the temperature step of preset p (the converter-wide one), or of selector slot
  // s in the per-pixel forms, is the band's Planck inverse, which has no temperature for a
  // radiance that is not positive.
  bool BandStep() const { return !useLookup && !useTempPolynomial; }
  // Whether the object parameters in use lie outside what the unit's formula allows: an
  // estimated transmission below 0 (0 stands for none), or in temperature an emissivity of
  // 0 or below (or NaN). Every value converted then carries the invalid bit, and single
  // values are refused.
  bool OutsideFormula() const;
  bool BandSlot(uint8_t s) const;
  // Adds kBelowRange | kInvalid to status[i] where output i's radiance has no band
  // temperature: the radiance read at radiance[i] (listedRadiance: at radiance[indices[i]]),
  // the step that of preset p or, with selectors, of the pixel's slot.
  void MarkWithoutTemperature(STypedData radiance, bool listedRadiance, const uint8_t* presets,
                              const uint32_t* indices, uint32_t count, uint32_t p, uint8_t* status) const;

  // The background of preset p of document f; false when its image would exceed what a
  // decoder may make, the preset then holding no image.
  bool TakeBackground(CRCalFile& f, int p, uint16_t width, uint16_t height);

  // Scratch of KeepCurrentTables, kept so that a frame's Update allocates nothing.
  std::vector<uint64_t> inputScratch_;
};

}  // namespace tqa::reduce
