#pragma once
// The filter of streams whose frames are nothing but pixels: raw frames of the basic
// numeric and RGB pixel types, JPEG frames and JPEG-LS monochrome frames. Frames carry no
// header, so the filter numbers them itself (a 16-bit count every parse advances) and
// stamps each with the computer's time.
//
// Registered as "Basic". Of its fifteen stream types the grey, 8-bit and 24-bit RGB ones
// are looked up as the Generic filter's, the JPEG type as the first filter's that lists
// it; the Basic filter takes those when it is created by name.

#include <cstdint>

#include "tqa/guid.h"
#include "tqareduce/export.h"
#include "tqareduce/filter.h"

namespace tqa::reduce {

// The stream types of JPEG-LS monochrome frames, and of JPEG frames.
inline constexpr SGuid kPixelTypeMono8MJLS{0x90311CF8, 0x92EE, 0x43D3, {0x84, 0xB2, 0x94, 0xFF, 0xF2, 0x44, 0x03, 0x67}};
inline constexpr SGuid kPixelTypeMono16MJLS{
    0x3916E2D6, 0x41CB, 0x432F, {0x94, 0x8A, 0x27, 0x73, 0x04, 0x7C, 0xE3, 0xDA}};
inline constexpr SGuid kPixelTypeMJPG{0xBD7EEE6E, 0x81B9, 0x4D4D, {0xA7, 0x95, 0xD4, 0x0C, 0x99, 0xD6, 0xD9, 0x1B}};

class TQAREDUCE_API CBasicFilter : public IFilter {
 public:
  CBasicFilter();
  CBasicFilter(const CBasicFilter& other);
  CBasicFilter(CBasicFilter&& other) noexcept;
  CBasicFilter& operator=(const CBasicFilter& other);
  CBasicFilter& operator=(CBasicFilter&& other) noexcept;
  ~CBasicFilter() override;

  // Registers the filter and its three stream types; true whatever the registries say.
  static bool Register();

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  // Describes the frame in place as an image of the type's element type; false when the
  // frame is shorter than the pixels it would describe.
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // Numbers and stamps the frame-info record of (stream, 0), then decodes or copies the
  // frame into the view unless it is empty. A raw frame is copied as far as both hold,
  // into a view of the type's element type; JPEG frames need an RGB view, JPEG-LS frames
  // one of 8 or 16 bits of the stream's size, and a stream that does not decode gives
  // false (the record is numbered all the same).
  [[nodiscard]] bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects,
                                uint8_t& preset) override;
  [[nodiscard]] bool ParseReduceObjects(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                        uint16_t stream, CReduceObjectArray& objects, uint8_t& preset) override;
  [[nodiscard]] bool ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                 uint8_t& preset) override;
  // The stream carries neither: the substitutes (now, the filter's own count) and false.
  [[nodiscard]] bool ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               CDateTime& time) override;
  bool ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                         uint64_t& counter) override;
  bool ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height, uint8_t& preset,
                      uint64_t& counter, CDateTime& time) override;
  bool StoreFrame(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height, uint16_t frameCount,
                  uint16_t frameIndex, Span<uint8_t> destination) override;
  bool HasTime(SGuid pixelType) override;
  bool HasFrameCounter(SGuid pixelType) override;
  uint64_t FrameCounterMaxValue(SGuid pixelType) override;
  // True for the JPEG and the two JPEG-LS types.
  bool HasVariableFrameSize(SGuid pixelType) override;
  bool IsCompressed(SGuid pixelType) override;

  // The number the next parsed frame gets.
  uint16_t frameCounter = 0;
};

}  // namespace tqa::reduce
