#pragma once
// The filters of the two ZUL series: 16-bit frames whose row 0 carries the camera's header
// (48 words for JT, 64 for MV), and header-only frames that hold just that region. Both
// decode the header into the frame's preset, counter, IRIG or camera time and named
// frame-info entries; MV adds a year, more temperatures, a lens block and the field of
// view it gives. Registered as "ZUL-JT" and "ZUL-MV"; internal to the library.
//
// A frame shorter than what an operation reads is refused (false), with one rule for
// header-only frames: the header region is 2 x min(W, words) bytes, so fields past it are
// absent and read as zero. Nothing past the frame, and nothing past the header region, is
// ever decoded as a header field.

#include <cstdint>

#include "tqa/guid.h"
#include "tqareduce/filter.h"

namespace tqa::reduce {

inline constexpr SGuid kPixelTypeZULJT{0xB3CC3849, 0x01F1, 0x499C, {0x90, 0xE6, 0x47, 0x99, 0xCE, 0x29, 0x79, 0xFF}};
inline constexpr SGuid kHeaderTypeZULJT{0xABD16A8F, 0xBB4A, 0x415C, {0x9B, 0xC6, 0x7A, 0xB3, 0x87, 0x74, 0x3F, 0x25}};
inline constexpr SGuid kPixelTypeZULMV{0x762A7AEB, 0xB98E, 0x4628, {0x8A, 0x7B, 0x7A, 0xEE, 0x73, 0x7F, 0x77, 0x54}};
inline constexpr SGuid kHeaderTypeZULMV{0x0C784596, 0xB058, 0x4D52, {0x90, 0xC3, 0xE9, 0x95, 0xD9, 0x17, 0x58, 0x65}};

// What tells the two series apart.
struct SZULSeries {
  const char* name;
  SGuid streamType;
  SGuid headerType;
  uint32_t headerWords;  // of row 0
  uint32_t parsedBytes;  // the header bytes ParseFrame decodes
  bool mv;
};

// The operations both series share; the series decides names, sizes and entries.
class CZULFilter : public IFilter {
 public:
  explicit CZULFilter(const SZULSeries& series) : series_(series) {}
  ~CZULFilter() override;

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  // The image rows in place (uint16, after the header row); the frame must hold
  // 2 x W x (H + 1) bytes.
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // Rewrites the frame-info record of (stream, preset) with the header's counter, time,
  // time source and entries, then copies the image rows into a uint16 view of W x H unless
  // the view is empty (a view of another size or type: false, the record already written).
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
  // Looks at the first frame of the chunk only; chunks under 126 bytes are refused.
  bool CheckForTrigger(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height,
                       uint16_t frameCount, uint8_t trigger, bool& triggered, uint16_t& frameIndex) override;
  bool HasTime(SGuid pixelType) override;
  bool HasFrameCounter(SGuid pixelType) override;
  uint64_t FrameCounterMaxValue(SGuid pixelType) override;
  bool GetTriggerFields(SGuid pixelType, std::vector<std::string>& fields) override;
  bool HasHeader(SGuid pixelType) override;
  bool IsHeader(SGuid type) override;
  bool GetHeaderInfo(SGuid pixelType, uint16_t width, uint16_t height, uint32_t frameSize, SGuid& headerType,
                     uint32_t& headerSize) override;
  bool ExtractHeader(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                     Span<uint8_t> header) override;

 private:
  bool Knows(SGuid type) const;
  const SZULSeries& series_;
};

class CZULFilterJT : public CZULFilter {
 public:
  CZULFilterJT();
  ~CZULFilterJT() override;
  // Registers the filter and its stream type; true whatever the registries say.
  static bool Register();
};

class CZULFilterMV : public CZULFilter {
 public:
  CZULFilterMV();
  ~CZULFilterMV() override;
  static bool Register();
};

}  // namespace tqa::reduce
