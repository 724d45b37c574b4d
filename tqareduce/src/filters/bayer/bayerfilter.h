#pragma once
// The filter of colour cameras whose sensor carries a Bayer mosaic: each raw sample is
// one colour of a repeating 2 x 2 tile, and the filter fills in the two missing colours
// of every pixel from its neighbours. The frames carry no header, so the filter numbers
// them itself (a 16-bit counter advanced by every ParseFrame, refused frames included),
// stamps them with the computer's time and gives preset 0. Registered as "Bayer";
// internal to the library.
//
// Of the five stream types the two "BayerBG8" and "BayerGB8" are registered but never
// decoded. Pixels are written only into a view of the decoded type that holds all
// width x height pixels, from a frame that holds all its samples; anything shorter is
// refused after the frame-info record has been updated.

#include <cstdint>

#include "tqa/guid.h"
#include "tqa/typedimage.h"
#include "tqareduce/headerlessfilter.h"

namespace tqa::reduce {

inline constexpr SGuid kPixelTypeBayerGRBG{0x7525DAE9, 0x627A, 0x4550, {0x85, 0xDC, 0x23, 0xB7, 0x54, 0x1A, 0xE7, 0xCC}};
inline constexpr SGuid kPixelTypeBayerBG8{0x1C333381, 0xF758, 0x43B8, {0x95, 0x30, 0x1B, 0xF2, 0x48, 0xCC, 0x84, 0x2B}};
inline constexpr SGuid kPixelTypeBayerGB8{0x5A5A6837, 0x383B, 0x4D96, {0x8D, 0x06, 0x6D, 0x53, 0xDA, 0x21, 0x4A, 0x1C}};
inline constexpr SGuid kPixelTypeBayerGR8{0xA41BBF48, 0x1DC7, 0x49D5, {0xAC, 0x4B, 0xA1, 0x46, 0x7B, 0xAF, 0xFD, 0x4D}};
inline constexpr SGuid kPixelTypeBayerRG8{0x93377319, 0x02B2, 0x459B, {0xB0, 0xBA, 0xC4, 0xE0, 0x4A, 0xB8, 0x3C, 0x2F}};

class CBayerFilter : public CHeaderlessFilter {
 public:
  ~CBayerFilter() override;
  // Registers the filter with its five stream types, then the types themselves; true
  // whatever the registries say.
  static bool Register();

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  // The empty view, false: the samples are never the decoded pixels.
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  [[nodiscard]] bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects,
                                uint8_t& preset) override;
};

}  // namespace tqa::reduce
