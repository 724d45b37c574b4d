// The Bayer filter over arbitrary bytes: every operation, its five stream types and one
// of another filter, every view element type, sizes from 0 up (the block method below
// 4 x 4, odd sizes on the interpolation path, frames and views shorter than the sizes).
#include "filters/bayer/bayerfilter.h"
#include "filter_fuzz.h"
#include "tqa/pixeltypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tqa;
  static const std::vector<SGuid> types{reduce::kPixelTypeBayerGRBG, reduce::kPixelTypeBayerBG8,
                                        reduce::kPixelTypeBayerGB8,  reduce::kPixelTypeBayerGR8,
                                        reduce::kPixelTypeBayerRG8,  kPixelTypeGrayscaleUInt16};
  return filterfuzz::Run([] { return std::make_shared<reduce::CBayerFilter>(); }, types, data, size);
}
