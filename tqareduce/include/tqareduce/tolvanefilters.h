#pragma once
// The filters of the two Tolvane camera streams. Both file a frame's header into the
// frame-info record (named entries, preset, time, frame number), into the Tolvane frame
// record and into the detector temperature and integration time of the Tolvane factory
// calibration of the frame's preset (tqareduce/tolvanerecords.h, tqareduce/qornzeph.h).
//
// "Solvad": 16-bit frames with one more row whose start is a QORN header. "Liskor":
// 14-bit pixels in 16-bit words, the first word's top two bits the preset, followed by a
// ZEPH header or a QORN header of version 1 whose 32-bit counter the filter extends to 64
// bits. Both accept their stream type and "Grayscale (UInt16)" in their frame operations,
// and describe a frame's pixels in place only when the frame holds them.
// A header that would lie partly past a short frame is read as if zero-padded; no byte
// beyond a frame or chunk is read.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/guid.h"
#include "tqareduce/export.h"
#include "tqareduce/filter.h"
#include "tqareduce/qornzeph.h"

namespace tqa::reduce {

inline constexpr SGuid kPixelTypeSolvad{0xAD56BAF5, 0x751A, 0x4328, {0xB0, 0x58, 0x72, 0xB1, 0x24, 0x80, 0x31, 0x83}};
inline constexpr SGuid kPixelTypeLiskor{0x7E48B0A6, 0x78A9, 0x44BC, {0x80, 0xE8, 0x78, 0x88, 0xC8, 0x38, 0x54, 0xF7}};

class TQAREDUCE_API CSolvadFilter : public IFilter {
 public:
  CSolvadFilter() = default;
  ~CSolvadFilter() override;
  // Registers the filter and its stream type; true whatever the registries say.
  static bool Register();

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // Needs (h + 1) x w x 2 bytes. The records are filled whether or not the header carries
  // its tag; only the preset and the factory calibration's two fields need the tag. A
  // uint16 view of another size gives false after the records are filled.
  [[nodiscard]] bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects,
                                uint8_t& preset) override;
  // The tagged preset (three bits), or the last one seen.
  [[nodiscard]] bool ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                 uint8_t& preset) override;
  [[nodiscard]] bool ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               CDateTime& time) override;
  bool ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                         uint64_t& counter) override;
  // The preset byte whole, not masked.
  bool ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height, uint8_t& preset,
                      uint64_t& counter, CDateTime& time) override;
  bool StoreFrame(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height, uint16_t frameCount,
                  uint16_t frameIndex, Span<uint8_t> destination) override;
  bool CheckForTrigger(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height,
                       uint16_t frameCount, uint8_t trigger, bool& triggered, uint16_t& frameIndex) override;
  bool HasTime(SGuid pixelType) override;
  bool HasFrameCounter(SGuid pixelType) override;
  uint64_t FrameCounterMaxValue(SGuid pixelType) override;
  bool GetTriggerFields(SGuid pixelType, std::vector<std::string>& fields) override;

  uint8_t lastPreset = 0;
};

class TQAREDUCE_API CLiskorFilter : public IFilter {
 public:
  CLiskorFilter() = default;
  ~CLiskorFilter() override;
  static bool Register();

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // preset is written first; a refused QORN header (version, length, checksum) or an
  // unknown tag then gives false with no record touched. Pixels go into a uint16 view of
  // the frame's size with their top two bits cleared.
  [[nodiscard]] bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects,
                                uint8_t& preset) override;
  [[nodiscard]] bool ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                 uint8_t& preset) override;
  [[nodiscard]] bool ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               CDateTime& time) override;
  // A QORN counter is given as stored, not extended.
  bool ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                         uint64_t& counter) override;
  bool ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height, uint8_t& preset,
                      uint64_t& counter, CDateTime& time) override;
  // A QORN chunk (frameCount unused) or a ZEPH chunk of frameCount frames; false for width
  // 0 in a QORN chunk and for a ZEPH frame whose data-disable byte is set.
  bool StoreFrame(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height, uint16_t frameCount,
                  uint16_t frameIndex, Span<uint8_t> destination) override;
  // Over a ZEPH chunk.
  bool CheckForTrigger(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height,
                       uint16_t frameCount, uint8_t trigger, bool& triggered, uint16_t& frameIndex) override;
  bool HasTime(SGuid pixelType) override;
  bool HasFrameCounter(SGuid pixelType) override;
  uint64_t FrameCounterMaxValue(SGuid pixelType) override;
  bool GetTriggerFields(SGuid pixelType, std::vector<std::string>& fields) override;

  // A QORN header into the normalised body: false, nothing changed (the counters
  // included), when the body's length field is below 109, the tag is not "QORN", the
  // length is not 48 words, the version not 1 or the checksum fails.
  bool ConvertQornHeader(SZephHeaderBody& body, const SQornHeader& header);

  uint64_t counterHigh = 0;
  uint32_t lastCounter = 0;
};

}  // namespace tqa::reduce
