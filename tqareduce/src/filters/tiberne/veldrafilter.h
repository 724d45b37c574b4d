#pragma once
// The filter of the Veldra camera stream, reached through the filter registry ("Veldra").
// As in the Tiberne stream a frame is height + 1 rows of width little-endian 16-bit words,
// row 0 a header with one byte in the low byte of each word and rows 1 to height the
// pixels; the header is the first min(width, 128) words and its fields are big-endian
// across words unless marked otherwise. Every operation decodes a zero-padded copy of the
// header the frame holds, so a short frame or extracted header reads as zeros past its end.

#include <cstdint>
#include <string>

#include "tqa/datetime.h"
#include "tqa/guid.h"
#include "tqareduce/filter.h"

namespace tqa::reduce {

// "VLZ": header row and pixels.
inline constexpr SGuid kPixelTypeVeldra{0x8C2E0C91, 0xA8D9, 0x47E7, {0x86, 0x67, 0x48, 0x25, 0x77, 0xF3, 0x66, 0xB4}};
// The bytes of a header extracted from a stream frame.
inline constexpr SGuid kHeaderTypeVeldra{0x20DD2639, 0x38C0, 0x4E57, {0x99, 0xEE, 0x1B, 0x92, 0x24, 0xF8, 0xE5, 0xE2}};

namespace veldra {

inline constexpr uint32_t kHeaderWords = 128;

// The header's fields as the camera sends them, and the scaled readings.
struct SHeader {
  uint8_t presetByte = 0;  // the whole low byte of word 1; the frame's preset is bits 0 and 1
  uint32_t integrationCount = 0;
  uint8_t fpaControl[10] = {};
  uint32_t frameCounter = 0;  // 24 bits
  uint16_t saturationThreshold = 0;
  uint32_t saturatedPixels = 0;  // 24 bits
  CDateTime time;
  uint8_t irigLock = 0;
  uint8_t humidity = 0;
  uint8_t pressure = 0;
  float tempSensor = 0;  // degrees Celsius
  float frontPanelTemp = 0, airGapTemp = 0, dewarTemp = 0;
  float digitalGain = 0, digitalOffset = 0;
  uint8_t adResolution = 0;
  float analogOffset = 0;  // volts
  float analogIn[3] = {};  // volts
  uint8_t digitalIn = 0, digitalOut = 0;
  uint32_t framePeriodCount = 0;
  uint32_t saturationPixelThreshold = 0;
  uint8_t saturationFlag = 0;
  uint8_t detectorType = 0, roicType = 0, cameraType = 0;
  uint32_t serialNumber = 0;  // 24 bits
  uint8_t lensId = 0;

  double IntegrationTime() const;  // count x 156.25
  double FrameRate() const;        // 1e9 / (count x 156.25); infinite for a count of 0
};

// The header of the first min(frame size, 2 x min(width, 128)) bytes of the frame.
SHeader Decode(Span<const uint8_t> frame, uint16_t width);

}  // namespace veldra

class CVeldraFilter : public IFilter {
 public:
  ~CVeldraFilter() override;

  // Registers the filter for the stream and header types and the stream type as a pixel
  // type; true whatever the registries say.
  static bool Register();

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  // Rows 1 to height in place, for the stream type and 16-bit grey; the frame must hold
  // them.
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // Files the header into the frame-info record of (stream, preset bits 0 and 1) with its
  // thirty "HR4_" entries, then copies the pixels into the view unless it is empty: false,
  // after the record is filed, when the frame lacks rows 1 to height or the view is not
  // a uint16 view that holds them.
  [[nodiscard]] bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects,
                                uint8_t& preset) override;
  // The whole low byte of word 1 (up to 255).
  [[nodiscard]] bool ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                 uint8_t& preset) override;
  [[nodiscard]] bool ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               CDateTime& time) override;
  bool ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                         uint64_t& counter) override;
  bool ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height, uint8_t& preset,
                      uint64_t& counter, CDateTime& time) override;
  bool HasTime(SGuid pixelType) override;
  bool HasFrameCounter(SGuid pixelType) override;
  uint64_t FrameCounterMaxValue(SGuid pixelType) override;
  bool HasHeader(SGuid pixelType) override;
  bool IsHeader(SGuid type) override;
  bool GetHeaderInfo(SGuid pixelType, uint16_t width, uint16_t height, uint32_t frameSize, SGuid& headerType,
                     uint32_t& headerSize) override;
  // Zeroes the header span, then copies what of the header region it and the frame hold.
  bool ExtractHeader(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                     Span<uint8_t> header) override;
};

}  // namespace tqa::reduce
