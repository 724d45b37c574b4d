#pragma once
// The filter of the Brevix platform's QX7 and W5D camera streams: uncompressed 16-bit
// infrared frames with a trailer holding the camera's basic-data record (and an optional
// 32-byte prefix), JPEG-LS infrared frames with the same trailer, YUV 4:2:2 video in two
// byte orders, bottom-up BGR video and JPEG screen frames. The infrared frames fill the
// recording's object parameters, the platform's factory calibration and camera
// information and the frame-info record with five trigger entries; the video frames are
// numbered by the filter and stamped with the computer's time.
//
// Registered as "QX7" at start-up, before every other filter, with its ten stream types;
// its seven base formats and the ten types go into the pixel-type registry.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/guid.h"
#include "tqareduce/export.h"
#include "tqareduce/filter.h"

namespace tqa::reduce {

// The ten stream types, in the filter's order.
inline constexpr SGuid kPixelTypeQX7IRF7M0{0x76ECF27C, 0x7517, 0x49D1, {0xAE, 0xD0, 0x8C, 0x42, 0x99, 0x34, 0x40, 0x9D}};
inline constexpr SGuid kPixelTypeQX7IRFNM0{0xE97ED85F, 0xB45C, 0x409C, {0xB6, 0x85, 0x05, 0x68, 0xE4, 0x93, 0xA9, 0xD0}};
inline constexpr SGuid kPixelTypeQX7IRGigE{0x3874994E, 0xB76D, 0x45DE, {0x87, 0x1A, 0x5C, 0xF4, 0x63, 0x93, 0xB1, 0x9B}};
inline constexpr SGuid kPixelTypeQX7IRGigEFlipped{
    0xB3E83B04, 0xFC6B, 0x411D, {0xB8, 0x83, 0x25, 0x86, 0x85, 0xC8, 0x08, 0x82}};
inline constexpr SGuid kPixelTypeQX7UYVY{0x4030E1B1, 0x6E28, 0x4E5C, {0x88, 0xF7, 0x16, 0xE5, 0x4A, 0xF6, 0xA5, 0x4A}};
inline constexpr SGuid kPixelTypeQX7YUY2{0xDDBF6368, 0x76B6, 0x49F2, {0xB6, 0xD1, 0x6C, 0xC4, 0x74, 0x15, 0xAF, 0xD3}};
inline constexpr SGuid kPixelTypeQX7BGR{0x036DA1C3, 0x5794, 0x4341, {0x8B, 0xC1, 0x5D, 0xEE, 0xAB, 0x52, 0xDF, 0xD5}};
inline constexpr SGuid kPixelTypeW5DMJLS{0xADA2658E, 0x40C0, 0x4C31, {0x9C, 0x44, 0x76, 0x67, 0xB8, 0x16, 0x9F, 0xF6}};
inline constexpr SGuid kPixelTypeW5DMJLSNoTime{
    0xE0937944, 0x536B, 0x44E6, {0xB8, 0xF9, 0x51, 0x36, 0x07, 0x90, 0x7C, 0x4D}};
// "W5D Screen (MJPG)" is the JPEG stream type kPixelTypeMJPG of tqareduce/basicfilter.h.

// The base formats.
inline constexpr SGuid kPixelTypeF7M0{0x44ACBC8C, 0x03B3, 0x4599, {0xB7, 0x84, 0x14, 0xDA, 0xD5, 0xC4, 0xBB, 0xF8}};
inline constexpr SGuid kPixelTypeF7M2{0xF5143BE1, 0x3F5C, 0x46E8, {0x99, 0xB7, 0xE5, 0xBC, 0x2A, 0x0A, 0x99, 0x90}};
inline constexpr SGuid kPixelTypeF7M3{0x6AAAF0FA, 0x3BCF, 0x41A4, {0x84, 0x2E, 0xEE, 0xE1, 0x7B, 0xFA, 0x1C, 0x00}};
inline constexpr SGuid kPixelTypeBaseUYVY{0xBB8A3D05, 0xC4F6, 0x4193, {0xB1, 0x98, 0x08, 0xD9, 0xE7, 0x97, 0xE8, 0x86}};
inline constexpr SGuid kPixelTypeBaseYUY2{0x88DF0B84, 0x7417, 0x41CB, {0x9B, 0x49, 0x2F, 0x58, 0x53, 0x23, 0xD6, 0x20}};
inline constexpr SGuid kPixelTypeY800{0x327F8ED5, 0x4584, 0x48C7, {0x9F, 0xB1, 0xE3, 0x26, 0x37, 0x6C, 0xD4, 0xB8}};
inline constexpr SGuid kPixelTypeBGR8{0x5BA4C88B, 0xEBB4, 0x4676, {0x88, 0xE4, 0xFC, 0x5C, 0x0F, 0xF6, 0xEB, 0x36}};

class TQAREDUCE_API CQX7Filter : public IFilter {
 public:
  CQX7Filter();
  ~CQX7Filter() override;

  // Registers the filter, then the base formats and stream types; true whatever the
  // registries say.
  static bool Register();

  const char* GetName() override;
  // The uncompressed infrared types.
  bool HasPixels(SGuid pixelType) override;
  // An uncompressed infrared frame's pixels in place, as stored (neither swapped nor
  // turned); false for other types and for a frame shorter than its pixels.
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // Files the frame's metadata, then writes its pixels into the view unless it is empty.
  // Refused before anything is filed: another type, a view of another element type or
  // too small for the frame, an infrared frame without a trailer and record, a video
  // frame shorter than what it converts. A compressed frame that does not decode gives
  // false after its metadata are filed.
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
  // A chunk of frameCount pixel blocks sharing one trailer: block frameIndex and the
  // trailer, its prefix counter renumbered for two and four blocks a chunk.
  bool StoreFrame(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height, uint16_t frameCount,
                  uint16_t frameIndex, Span<uint8_t> destination) override;
  bool CheckForTrigger(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height,
                       uint16_t frameCount, uint8_t trigger, bool& triggered, uint16_t& frameIndex) override;
  bool HasTime(SGuid pixelType) override;
  bool HasFrameCounter(SGuid pixelType) override;
  uint64_t FrameCounterMaxValue(SGuid pixelType) override;
  // "DigitalIn1", "DigitalIn2", "Mark", "MarkStart", "MarkStop" for the infrared types.
  bool GetTriggerFields(SGuid pixelType, std::vector<std::string>& fields) override;
  bool HasVariableFrameSize(SGuid pixelType) override;
  bool IsCompressed(SGuid pixelType) override;

  // Frames ParseFrame accepted, 0 to 65535 and round again.
  uint32_t frameCounter = 0;
};

}  // namespace tqa::reduce
