// The ZUL header decoders and the JT and MV filters over arbitrary bytes: every operation
// of both filters on their three types through the shared harness, then the decoders on a
// padded copy of the bytes, and every operation again on header-only frames of every
// width below 64 (exactly 2 x min(W, words) bytes each, in blocks of their own size, so
// that a read past a narrow header is seen). The abated flag of stream 0 comes from the
// first byte.
#include "filter_fuzz.h"
#include "filters/filterchecks.h"
#include "filters/zul/zulfilters.h"
#include "filters/zul/zulheader.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/sourceinfo.h"

namespace {

using namespace tqa;
using namespace tqa::reduce;

void AddSource(CReduceObjectArray& objects, filterfuzz::Bytes frame) {
  if (frame.size() > 0 && (frame[0] & 1) != 0) objects.GetSourceInfoForStream(frame[0] % 2, true)->abated = (frame[0] & 2) != 0;
}

void HeaderOnly(IFilter& filter, SGuid headerType, uint32_t words, const uint8_t* data, size_t size) {
  for (uint16_t width = 0; width < 64; ++width) {
    filterfuzz::SBlock frame(2 * std::min<uint32_t>(width, words));
    std::memcpy(frame.bytes.get(), data, std::min<uint64_t>(frame.size, size));
    if (frame.size > size) std::memset(frame.bytes.get() + size, 0, frame.size - size);
    const filterfuzz::Bytes bytes(frame.span());
    CReduceObjectArray objects;
    AddSource(objects, bytes);
    uint8_t preset = 0;
    uint64_t counter = 0;
    CDateTime time;
    bool triggered = false;
    uint16_t index = 0;
    TypedImageView view;
    (void)filter.ParseFrame(bytes, headerType, width, 1, 0, TypedImageView(), objects, preset);
    (void)filter.ParseReduceObjects(bytes, headerType, width, 1, 0, objects, preset);
    (void)filter.ParsePreset(bytes, headerType, width, 1, preset);
    (void)filter.ParseTime(bytes, headerType, width, 1, time);
    filter.ParseFrameCounter(bytes, headerType, width, 1, counter);
    filter.ParseBasicInfo(bytes, headerType, width, 1, preset, counter, time);
    filter.CheckForTrigger(bytes, headerType, width, 1, 1, static_cast<uint8_t>(width % 3), triggered, index);
    (void)filter.GetPixels(bytes, headerType, width, 0, view);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<SGuid> types{kPixelTypeZULJT, kHeaderTypeZULJT, kPixelTypeZULMV,
                                        kHeaderTypeZULMV, kPixelTypeGrayscaleUInt16};
  filterfuzz::Run([] { return std::make_shared<CZULFilterJT>(); }, types, data, size, AddSource);
  filterfuzz::Run([] { return std::make_shared<CZULFilterMV>(); }, types, data, size, AddSource);

  const auto bytes = filters::PaddedCopy<kZULHeaderBytes>(filterfuzz::Bytes(data, size));
  SZULLens lens;
  SZULLensV2 v2;
  volatile float sink = DecodeZULHeader(bytes).skimmingVoltage;
  sink = static_cast<float>(DecodeZULLens(bytes, lens) + DecodeZULLensV2(bytes, v2));
  sink = static_cast<float>(ZULFrameTime(DecodeZULTime(bytes), true).year());
  (void)sink;

  CZULFilterJT jt;
  CZULFilterMV mv;
  HeaderOnly(jt, kHeaderTypeZULJT, 48, data, size);
  HeaderOnly(mv, kHeaderTypeZULMV, 64, data, size);
  return 0;
}
