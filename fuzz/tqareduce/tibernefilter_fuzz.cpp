// The Tiberne filter and header over arbitrary bytes: every operation on its three types
// through the shared harness, the header encoder and parser on a 94-word copy of the bytes
// at both layouts, and every operation again on frames of (height + 1) rows and on
// extracted headers of every width below 128, each in a block of exactly its size so that
// a read past a narrow frame or header is seen.
#include "filter_fuzz.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/tibernefilter.h"

namespace {

using namespace tqa;
using namespace tqa::reduce;

void Every(IFilter& filter, SGuid type, filterfuzz::Bytes bytes, uint16_t width, uint16_t height) {
  CReduceObjectArray objects;
  uint8_t preset = 0;
  uint64_t counter = 0;
  CDateTime time;
  TypedImageView view;
  std::vector<uint16_t> pixels(uint64_t{width} * height);
  filter.ParseFrame(bytes, type, width, height, 0, TypedImageView(pixels.data(), EDataType::UInt16, width, height),
                    objects, preset);
  filter.ParseReduceObjects(bytes, type, width, height, 1, objects, preset);
  filter.ParsePreset(bytes, type, width, height, preset);
  filter.ParseTime(bytes, type, width, height, time);
  filter.ParseFrameCounter(bytes, type, width, height, counter);
  filter.ParseBasicInfo(bytes, type, width, height, preset, counter, time);
  if (filter.GetPixels(bytes, type, width, height, view)) filterfuzz::Touch(static_cast<const uint8_t*>(view.data), 2 * pixels.size());
  filterfuzz::SBlock header(200);
  filter.ExtractHeader(bytes, type, width, height, header.span());
}

}  // namespace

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
    Every(filter, kPixelTypeTiberne, filterfuzz::Bytes(frame.span()), width, height);
    filterfuzz::SBlock header(2 * std::min<uint32_t>(width, 96));
    filter.ExtractHeader(filterfuzz::Bytes(frame.span()), kPixelTypeTiberne, width, height, header.span());
    Every(filter, kHeaderTypeTiberne, filterfuzz::Bytes(header.span()), width, height);
  }
  return 0;
}
