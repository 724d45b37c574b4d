#pragma once
// The filter of 16-bit grey, 8-bit, 24-bit RGB and YUY2 streams without any embedded
// header: it cuts, shifts and masks grey frames by the stream's source-info record
// (tqareduce/adjustframe.h), converts YUY2 to RGB, numbers the frames itself (a 16-bit
// count) and stamps each with the computer's time. Registered as "Generic"; lookups by
// pixel type give it for its four types.

#include <cstdint>

#include "tqareduce/export.h"
#include "tqareduce/headerlessfilter.h"

namespace tqa::reduce {

class TQAREDUCE_API CGenericFilter : public CHeaderlessFilter {
 public:
  CGenericFilter() = default;
  ~CGenericFilter() override;

  // The registry's result.
  static bool Register();

  const char* GetName() override;
  bool HasPixels(SGuid pixelType) override;
  // Always the empty view and false: frames are not described in place.
  [[nodiscard]] bool GetPixels(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                               TypedImageView& view) override;
  // Grey types go into uint8 views (the frame's first width x height bytes as they are) or
  // uint16 views (cut by the record's window, shifted by its adBitShift and masked to its
  // adBits); 8-bit types into uint8 views; RGB and YUY2 into RGB views. A view in use needs
  // the stream's source-info record, a frame that holds what is read and room for what is
  // written: otherwise false, nothing changed. The frame-info record of (stream, 0) is
  // numbered, stamped "PC" and its named entries cleared.
  [[nodiscard]] bool ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects,
                                uint8_t& preset) override;
};

}  // namespace tqa::reduce
