// The Tiberne filter's ParseFrame of a 640 x 512 frame (header decoded into three records
// and eleven entries, pixels copied into a view) beside memcpy of the frame's bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "beside.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/tibernefilter.h"

namespace {

constexpr uint16_t kWidth = 640;
constexpr uint16_t kHeight = 512;

void BM_ParseFrame(benchmark::State& state) {
  std::vector<uint8_t> frame(size_t{2} * kWidth * (kHeight + 1));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 131);
  tqa::reduce::CTiberneFilter::SHeader h;
  h.integrationCount = 12407;
  h.frameCounter = 77;
  h.dayOfYear = 123;
  h.frontPanelTemp = 25.0f;
  std::memset(frame.data(), 0, 2 * kWidth);
  tqa::reduce::CTiberneFilter::EncodeHeader(h, frame.data(), kWidth);
  std::vector<uint16_t> pixels(size_t{kWidth} * kHeight);
  std::vector<uint8_t> copy(frame.size());
  tqa::reduce::CTiberneFilter filter;
  tqa::reduce::CReduceObjectArray objects;
  const tqa::TypedImageView view(pixels.data(), tqa::EDataType::UInt16, kWidth, kHeight);
  uint8_t preset = 0;
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kTime,
      [&] { filter.ParseFrame(frame, tqa::reduce::kPixelTypeTiberne, kWidth, kHeight, 0, view, objects, preset); },
      [&] { std::memcpy(copy.data(), frame.data(), frame.size()); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

}  // namespace

BENCHMARK(BM_ParseFrame);
