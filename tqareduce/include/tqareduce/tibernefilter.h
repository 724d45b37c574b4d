#pragma once
// The filter of the Tiberne camera stream: each frame is height + 1 rows of width
// little-endian 16-bit words, row 0 a header of camera state (one header byte in the low
// byte of each word), rows 1 to height the pixels. Registered as "Tiberne" for the stream
// type and the type of headers extracted from it; its own name is the camera's, "MV2".
//
// The header has two layouts by width: wide (96 words or more) and narrow, whose time,
// marker and temperature groups sit 45 words earlier. EncodeHeader and ParseHeader convert
// between the header words and SHeader; callers pass at least 94 words (49 for the narrow
// layout). The filter never hands them frame bytes: it decodes a zero-padded copy of the
// header region a frame holds (2 x min(width, 96) bytes), so words past it read as 0, and
// it refuses a frame shorter than that region.

#include <cstdint>

#include "tqa/guid.h"
#include "tqareduce/export.h"
#include "tqareduce/filter.h"

namespace tqa::reduce {

// "RKTW": header row and pixels.
inline constexpr SGuid kPixelTypeTiberne{0x1A3CAA37, 0x2D15, 0x4D6D, {0xB4, 0xFE, 0xB1, 0xFC, 0x23, 0x32, 0xD4, 0x9A}};
// The bytes of a header extracted from a stream frame.
inline constexpr SGuid kHeaderTypeTiberne{0xE71E484F, 0x1C37, 0x4BB8, {0xB4, 0xE2, 0xEB, 0xF0, 0x72, 0x74, 0x02, 0xF9}};

class TQAREDUCE_API CTiberneFilter : public IFilter {
 public:
  // The header's fields; temperatures in degrees Celsius.
  struct SHeader {
    uint8_t preset = 0;  // 0 to 3
    uint32_t integrationCount = 0;
    uint32_t frameCounter = 0;  // 16 bits on the wire
    uint8_t saturated = 0;      // non-zero when set; parsed as 0x80 or 0
    uint32_t saturatedPixels = 0;  // 20 bits read back
    uint32_t fpaControlWord = 0;
    uint32_t fpaWindowWord = 0;
    uint32_t resolution = 0;  // bits per pixel, 8 bits on the wire
    int32_t dayOfYear = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
    int32_t microsecond = 0;
    float airGapTemp = 0.0f;
    float dewarTemp = 0.0f;
    float frontPanelTemp = 0.0f;
  };

  CTiberneFilter() = default;
  CTiberneFilter(const CTiberneFilter&) = default;
  CTiberneFilter(CTiberneFilter&&) = default;
  CTiberneFilter& operator=(const CTiberneFilter&) = default;
  CTiberneFilter& operator=(CTiberneFilter&&) = default;
  ~CTiberneFilter() override;

  // Writes the fields into the low bytes of the header words (high bytes kept, but those
  // of the eight time words, which are written whole); values wider than their wire
  // fields are cut. A temperature's code is truncated toward zero through 32 bits, so NaN
  // and huge values give defined bits. True.
  static bool EncodeHeader(SHeader& header, void* words, uint16_t width);
  // Fills every field from the words, combined whole (a header decodes correctly where
  // the high bytes are zero). True.
  static bool ParseHeader(SHeader& header, void* words, uint16_t width);

  // Registers the filter and its stream type; true whatever the registries say.
  static bool Register();

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  // Rows 1 to height in place, for the stream type and 16-bit grey; the frame must hold
  // them.
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // Files the header into the Ospren factory calibration's housing temperatures (Kelvin),
  // the Tiberne frame-info record and the frame-info record of (stream, preset) with its
  // eleven "TB_" entries, then copies the pixels into the view unless it is empty. A view
  // of another element type than uint16, or one in use that the frame's rows or the
  // view's own size do not cover, is refused before anything is written.
  [[nodiscard]] bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects,
                                uint8_t& preset) override;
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
