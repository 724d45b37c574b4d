// The Liskor filter over arbitrary bytes: every operation over QORN and ZEPH frames and
// chunks, its stream type and the grey type, every view element type, widths from 0 up.
#include "tolvane_fuzz.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/tolvanefilters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tqa;
  static const std::vector<SGuid> types{reduce::kPixelTypeLiskor, kPixelTypeGrayscaleUInt16, kPixelTypeRGB24};
  tolvanefuzz::StoreWhole<reduce::CLiskorFilter>(data, size, reduce::kPixelTypeLiskor);
  return filterfuzz::Run([] { return std::make_shared<reduce::CLiskorFilter>(); }, types, data, size);
}
