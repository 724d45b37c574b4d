// The Generic filter over arbitrary bytes: every operation, its four stream types and a
// type built on the grey one, every view element type, and a source-info record whose
// window margins, shift and A/D bit count come from the frame's first bytes (a frame of
// fewer than 20 bytes has no record).
#include "filter_fuzz.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/basicfilter.h"
#include "tqareduce/genericfilter.h"
#include "tqareduce/sourceinfo.h"

namespace {

// Margins of -2 to 13 pixels, so that the frames stay small and negative ones occur.
int32_t Margin(uint8_t b) { return static_cast<int32_t>(b % 16) - 2; }

void AddSource(tqa::reduce::CReduceObjectArray& objects, filterfuzz::Bytes frame) {
  if (frame.size() < 20) return;
  const auto info = objects.GetSourceInfoForStream(frame[0] % 2, true);
  info->offset = tqa::SRect(Margin(frame[1]), Margin(frame[2]), Margin(frame[3]), Margin(frame[4]));
  std::memcpy(&info->adBitShift, frame.data() + 5, 4);
  std::memcpy(&info->adBits, frame.data() + 9, 4);
  info->interlaced = (frame[13] & 1) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tqa;
  static const std::vector<SGuid> types{kPixelTypeGrayscaleUInt16, kPixelTypeRGB24, kPixelTypeYUY2,
                                        kPixelTypeUInt8, reduce::kPixelTypeMono16MJLS, kPixelTypeInt16};
  return filterfuzz::Run([] { return std::make_shared<reduce::CGenericFilter>(); }, types, data, size, AddSource);
}
