// The Basic filter over arbitrary bytes: every operation, every one of its stream types
// (raw, JPEG and JPEG-LS frames) and every view element type.
#include "filter_fuzz.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/basicfilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tqa;
  static const std::vector<SGuid> types{
      kPixelTypeInt8,  kPixelTypeUInt8,  kPixelTypeInt16,  kPixelTypeGrayscaleUInt16, kPixelTypeInt32,
      kPixelTypeUInt32, kPixelTypeInt64, kPixelTypeUInt64, kPixelTypeFlt32,           kPixelTypeFlt64,
      kPixelTypeRGB24, kPixelTypeRGB48, reduce::kPixelTypeMono8MJLS, reduce::kPixelTypeMono16MJLS,
      reduce::kPixelTypeMJPG, kPixelTypeYUY2};
  return filterfuzz::Run([] { return std::make_shared<reduce::CBasicFilter>(); }, types, data, size);
}
