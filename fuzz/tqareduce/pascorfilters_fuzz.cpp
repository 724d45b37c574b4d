// The Pascor and MV9 filters over arbitrary bytes: every operation, both filters (the
// type index's bit 3 chooses), their infrared and video types and every view element
// type. The frame's block is exactly its size, so a trailer converted or written past the
// frame's end is seen.
#include "filter_fuzz.h"
#include "filters/pascor/pascorfilters.h"
#include "tqa/pixeltypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tqa;
  using namespace tqa::reduce;
  static const std::vector<SGuid> types{kPixelTypePascorIR, kPixelTypePascorUYVY, kPixelTypeMV9IR,
                                        kPixelTypeMV9Screen, kPixelTypeMV9UYVY,    kPixelTypeGrayscaleUInt16,
                                        kPixelTypePascorIR,  kPixelTypeMV9IR};
  const bool mv9 = size > 4 && (data[4] & 8) != 0;
  return filterfuzz::Run(
      [mv9]() -> std::shared_ptr<IFilter> {
        if (mv9) return std::make_shared<CMV9Filter>();
        return std::make_shared<CPascorFilter>();
      },
      types, data, size);
}
