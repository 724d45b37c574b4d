#pragma once
// The base of every converter: it turns pixel values of a recording's base unit into one
// output unit, for whole frames, frames with a per-pixel preset map, pixel-index lists
// and single values. The base keeps the unit pair and the presets in use, and its own
// operations convert only within one unit (a change of temperature scale or of element
// type), so that a converter overriding nothing still behaves soundly when the output
// unit is the base unit.
//
// Status bytes follow the kit's pixel-status layout (bit 0 clipped, 1 below range, 2 above
// range, 5 invalid); every base operation that writes one writes 0. A failed conversion
// writes neither values nor status bytes. Nothing here logs or throws.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/guid.h"
#include "tqa/temptype.h"
#include "tqa/typeddata.h"
#include "tqa/unit.h"
#include "tqareduce/areas.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class CObjectParametersReduceObject;
class CReduceObjectArray;

class TQAREDUCE_API IConverter {
 public:
  static constexpr uint32_t kNumPresets = 8;
  // The preset argument that stands for firstPreset.
  static constexpr uint8_t kFirstPreset = 255;

  IConverter() noexcept = default;
  IConverter(const IConverter&) = default;
  IConverter& operator=(const IConverter&) = default;
  virtual ~IConverter();

  virtual std::string name() const = 0;
  virtual SGuid id() const = 0;

  // Takes the availability of the source-info record's presets and stores the unit pair.
  // False, changing nothing, when the record objects hold no source-info record. A derived
  // Init calls this first and reads its own records only when it succeeded. The last
  // argument is reserved: callers pass 0 and no converter reads it.
  [[nodiscard]] virtual bool Init(EUnit baseUnit, ETempType baseTempType, CReduceObjectArray& objects, EUnit unit,
                                  ETempType tempType, uint32_t reserved);
  // Refreshes the availability flags, then takes the first count preset flags (the rest
  // false) and the first preset in use (0 when none is). False without a source-info
  // record (nothing changes) or for more than eight presets (the refreshed availability
  // stays).
  [[nodiscard]] virtual bool Update(CReduceObjectArray& objects, const bool* presets, uint8_t count, uint32_t reserved);

  // Whether object parameters take part (so that Push/Pop may replace and restore them),
  // whether each pixel's result depends only on its signal and preset (so that a table
  // made by the range form of SignalToOutput can stand in), whether OutputToBase undoes
  // BaseToOutput. All false in the base.
  virtual bool canChangeObjectParameters() const;
  virtual bool canUseLUT() const;
  virtual bool isReversable() const;
  [[nodiscard]] virtual bool PushObjectParameters(CObjectParametersReduceObject* parameters);
  [[nodiscard]] virtual bool PopObjectParameters();

  // Counts to output for the signals first to last inclusive: one value and one status
  // byte each, the shape of a lookup table over the signal range. The base serves counts
  // to counts only, and refuses a range whose last signal lies before its first.
  [[nodiscard]] virtual bool SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status,
                                            uint8_t preset);
  [[nodiscard]] virtual bool SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset);
  // The base: the value truncated toward zero to 32 bits, its low 16 bits kept.
  [[nodiscard]] virtual bool OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t preset);

  // Index forms read input element indices[i] and write output element and status byte i.
  // Preset forms take one preset (0 to 7) per input pixel; the base ignores them and
  // calls the form without (virtually, so an override of that form takes effect).
  [[nodiscard]] virtual bool BaseToOutput(STypedData input, const uint8_t* presets, const uint32_t* indices,
                                          uint32_t count, STypedData output, uint8_t* status);
  [[nodiscard]] virtual bool BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                          uint8_t* status);
  [[nodiscard]] virtual bool BaseToOutput(STypedData input, const uint8_t* presets, STypedData output, uint8_t* status,
                                          uint32_t count);
  // The base, when the output unit is the base unit: for the temperature units (2 and 5)
  // tqa::CMath::ConvertTemperature from baseTempType to tempType, else tqa::ConvertArray.
  // UInt64 on either side, which those leave alone, is converted by the kit's element
  // rules all the same (the temperature first changed in the source type); colour types
  // and None are refused. Status bytes, when given, are zeroed.
  [[nodiscard]] virtual bool BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count);
  [[nodiscard]] virtual bool BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset);
  [[nodiscard]] virtual bool OutputToBase(float output, float& base, uint8_t& status, uint8_t preset);
  virtual uint8_t GuessPresetFromOutput(float output);

  // Pixel counts of scan lines, of a rectangle, and of the nonzero mask bytes inside a
  // rectangle (rows addressed with the stride, not the width). Width and height are not
  // used. A run or rectangle whose end lies before its start holds nothing; a count that
  // 32 bits cannot hold (a rectangle of 65536 by 65536, very many long runs) gives
  // 0xFFFFFFFF, never a small wrapped number a caller would size a buffer by.
  static uint32_t CalcNumPixels(uint16_t width, uint16_t height, const std::vector<SScanLine>& runs) noexcept;
  static uint32_t CalcNumPixels(uint16_t width, uint16_t height, SArea area) noexcept;
  static uint32_t CalcNumPixels(uint16_t width, uint16_t height, SArea area, const uint8_t* mask,
                                uint32_t stride) noexcept;

  EUnit baseUnit = EUnit::None;
  ETempType baseTempType = ETempType::Error;
  EUnit unit = EUnit::None;
  ETempType tempType = ETempType::Error;
  bool presets[kNumPresets] = {};
  bool presetAvailable[kNumPresets] = {};
  uint8_t firstPreset = 0;

 protected:
  // The source-info record's availability flags into presetAvailable; false without one.
  bool ReadPresetAvailability(CReduceObjectArray& objects);
};

}  // namespace tqa::reduce
