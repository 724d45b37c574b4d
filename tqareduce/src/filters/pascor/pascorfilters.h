#pragma once
// The filters of the Pascor and MV9 cameras, whose records are those of the Brevix
// platform: an infrared stream of 16-bit pixels followed by a 1148-byte camera trailer
// (the first part of the platform's basic-data record), and packed UYVY video without
// one. Registered as "Pascor" and "MV9"; internal to the library.
//
// Frame buffers handed to these filters are written: an infrared frame's trailer is
// turned to little-endian order in place, and a few of its fields are rewritten before it
// is filed (Pascor clears offset 22, MV9 writes the frame's size at 2, 4, 12 and 16).
// Callers read the converted trailer afterwards, and a second call on the same buffer
// finds it converted and leaves it alone. The interface hands frames as const bytes, so
// the one place that takes the constness away is WritableTrailer in pascorfilters.cpp.
//
// Every operation on an infrared frame needs the whole frame, W x H x 2 pixel bytes and
// the trailer; a shorter one is refused and never touched.

#include <cstdint>

#include "tqa/guid.h"
#include "tqareduce/filter.h"

namespace tqa::reduce {

inline constexpr SGuid kPixelTypePascorIR{0xFD728B9B, 0x9B9B, 0x4098, {0x81, 0xE4, 0x73, 0xEC, 0x59, 0xD2, 0x50, 0x5C}};
inline constexpr SGuid kPixelTypePascorUYVY{0x0612D7F1, 0xA3F5, 0x423B, {0x8A, 0x16, 0xF7, 0x71, 0x99, 0x06, 0x62, 0x39}};
inline constexpr SGuid kPixelTypeMV9IR{0x07C06B52, 0xE505, 0x45EA, {0x85, 0xF5, 0x73, 0xC9, 0xE5, 0xF0, 0x51, 0x9C}};
inline constexpr SGuid kPixelTypeMV9Screen{0xB9A7A170, 0x5FEF, 0x4CBC, {0x96, 0xE4, 0xE6, 0xB8, 0x4B, 0x9F, 0x56, 0xD7}};
inline constexpr SGuid kPixelTypeMV9UYVY{0x4C264D2A, 0x288C, 0x4A7B, {0xA9, 0xA4, 0xA9, 0xE1, 0x86, 0x95, 0xCD, 0xFE}};

// The camera trailer behind an infrared frame's pixels.
inline constexpr uint64_t kCameraTrailerSize = 1148;

// What tells the twins apart.
struct STrailerSeries {
  const char* name;
  SGuid ir;
  SGuid video[2];
  uint32_t videoTypes;
  bool mv9;
};

// The operations both cameras share; the series decides the differences.
class CTrailerFilter : public IFilter {
 public:
  explicit CTrailerFilter(const STrailerSeries& series) : series_(series) {}
  ~CTrailerFilter() override;

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  // An infrared frame's pixels in place (uint16, as stored); false for the video types
  // and for a frame shorter than pixels and trailer, the view untouched.
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // Looks up (creating) the stream's object parameters, factory calibration, frame info
  // and camera info first, for every type; then files an infrared frame's trailer into the
  // four, or numbers a video frame with the filter's counter and the computer's time, and
  // writes the pixels into the view unless it is empty. Refused after the look-ups: an
  // unknown type, a view of another element type or too small, a frame too short.
  [[nodiscard]] bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects,
                                uint8_t& preset) override;
  [[nodiscard]] bool ParsePreset(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                 uint8_t& preset) override;
  // Infrared: the trailer's time (converting the trailer); otherwise the current time.
  [[nodiscard]] bool ParseTime(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               CDateTime& time) override;
  // Pascor infrared: the camera's counter, read in the trailer's own order without
  // converting it; otherwise the filter's counter, not advanced.
  bool ParseFrameCounter(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                         uint64_t& counter) override;
  bool ParseBasicInfo(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height, uint8_t& preset,
                      uint64_t& counter, CDateTime& time) override;
  bool HasTime(SGuid pixelType) override;
  bool HasFrameCounter(SGuid pixelType) override;
  uint64_t FrameCounterMaxValue(SGuid pixelType) override;

  // Numbers the frames without a counter of their own; 0 to 65535 and round again.
  uint16_t frameCounter = 0;

 protected:
  bool IsVideo(SGuid type) const;
  const STrailerSeries& series_;
};

class CPascorFilter : public CTrailerFilter {
 public:
  CPascorFilter();
  ~CPascorFilter() override;
  // Registers the filter, then the six camera-interface types and its two stream types;
  // true whatever the registries say.
  static bool Register();
};

class CMV9Filter : public CTrailerFilter {
 public:
  CMV9Filter();
  ~CMV9Filter() override;
  static bool Register();
  // A chunk of frameCount pixel blocks and one trailer: block frameIndex and the trailer,
  // its milliseconds (big-endian at 904) moved on by frameIndex x (33 / frameCount).
  // Refused unless the chunk holds the block, all blocks and 908 trailer bytes, and the
  // destination holds the block and the trailer.
  bool StoreFrame(Span<const uint8_t> chunk, SGuid pixelType, uint16_t width, uint16_t height, uint16_t frameCount,
                  uint16_t frameIndex, Span<uint8_t> destination) override;
};

}  // namespace tqa::reduce
