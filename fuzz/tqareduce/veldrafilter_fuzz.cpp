// The Veldra filter over arbitrary bytes: every operation on its three types through the
// shared harness, then every operation again on frames of (height + 1) rows and on
// extracted headers of every width below 128, each in a block of exactly its size so that
// a read past a narrow frame or header is seen.
#include "filter_fuzz.h"
#include "filters/tiberne/veldrafilter.h"
#include "tqa/pixeltypes.h"

using namespace tqa;
using namespace tqa::reduce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<SGuid> types{kPixelTypeVeldra, kHeaderTypeVeldra, kPixelTypeGrayscaleUInt16};
  filterfuzz::Run([] { return std::make_shared<CVeldraFilter>(); }, types, data, size);

  CVeldraFilter filter;
  for (uint16_t width = 0; width < 128; ++width) {
    const uint16_t height = size > 0 ? data[0] % 3 : 1;
    filterfuzz::SBlock frame(uint64_t{2} * width * (height + 1));
    std::memcpy(frame.bytes.get(), data, std::min<uint64_t>(frame.size, size));
    filterfuzz::EveryOperation(filter, kPixelTypeVeldra, filterfuzz::Bytes(frame.span()), width, height);
    filterfuzz::SBlock header(2 * uint32_t{width});
    filter.ExtractHeader(filterfuzz::Bytes(frame.span()), kPixelTypeVeldra, width, height, header.span());
    filterfuzz::EveryOperation(filter, kHeaderTypeVeldra, filterfuzz::Bytes(header.span()), width, height);
  }
  return 0;
}
