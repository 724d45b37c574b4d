#pragma once
// The filter of the Zorvath platform's stream: plain 16-bit frames without a header. The
// camera's six internal temperatures reach the recording as the platform's camera-info
// record, and the filter copies them into each frame's named entries under that
// record's lock. Frames are numbered by a 16-bit counter of the filter's own and stamped
// with the computer's time. Registered as "Zorvath"; internal to the library.

#include <cstdint>

#include "tqa/guid.h"
#include "tqa/typedimage.h"
#include "tqareduce/headerlessfilter.h"

namespace tqa::reduce {

inline constexpr SGuid kPixelTypeZorvath{0x9BCAE26B, 0x04AB, 0x4457, {0xC2, 0xBD, 0x24, 0x3B, 0x41, 0x27, 0xB4, 0xC6}};

class CZorvathFilter : public CHeaderlessFilter {
 public:
  ~CZorvathFilter() override;
  // Registers the stream type, then the filter; true whatever the registries say.
  static bool Register();

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  // The frame's pixels in place, for any type; whether the frame holds them all.
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // Refused with nothing written for another type, and for a view in use without the
  // stream's source-info record. Otherwise numbers the frame and adds the camera's
  // temperatures; then a view of the frame's size and of 16-bit elements receives as
  // many bytes as both the frame and the view hold, any other view is refused.
  [[nodiscard]] bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects,
                                uint8_t& preset) override;
};

}  // namespace tqa::reduce
