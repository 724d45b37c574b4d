// The Tiberne filter and header over arbitrary bytes: every operation on its three types
// through the shared harness, the header encoder and parser on a 94-word copy of the bytes
// at both layouts, and every operation again on frames of (height + 1) rows and on
// extracted headers of every width below 128, each in a block of exactly its size so that
// a read past a narrow frame or header is seen.
#include "filter_fuzz.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/tibernefilter.h"

using namespace tqa;
using namespace tqa::reduce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<SGuid> types{kPixelTypeTiberne, kHeaderTypeTiberne, kPixelTypeGrayscaleUInt16};
  filterfuzz::Run([] { return std::make_shared<CTiberneFilter>(); }, types, data, size);

  std::vector<uint16_t> words(94);
  std::memcpy(words.data(), data, std::min<size_t>(size, 2 * words.size()));
  for (uint16_t width : {48, 96}) {
    CTiberneFilter::SHeader h;
    CTiberneFilter::ParseHeader(h, words.data(), width);
    CTiberneFilter::EncodeHeader(h, words.data(), width);
  }

  CTiberneFilter filter;
  for (uint16_t width = 0; width < 128; ++width) {
    const uint16_t height = size > 0 ? data[0] % 3 : 1;
    filterfuzz::SBlock frame(uint64_t{2} * width * (height + 1));
    std::memcpy(frame.bytes.get(), data, std::min<uint64_t>(frame.size, size));
    filterfuzz::EveryOperation(filter, kPixelTypeTiberne, filterfuzz::Bytes(frame.span()), width, height);
    filterfuzz::SBlock header(2 * std::min<uint32_t>(width, 96));
    filter.ExtractHeader(filterfuzz::Bytes(frame.span()), kPixelTypeTiberne, width, height, header.span());
    filterfuzz::EveryOperation(filter, kHeaderTypeTiberne, filterfuzz::Bytes(header.span()), width, height);
  }
  return 0;
}
