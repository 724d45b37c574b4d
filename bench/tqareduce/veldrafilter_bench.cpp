// The Veldra filter's ParseFrame of a 640 x 512 frame (header decoded into the frame-info
// record and thirty entries, pixels copied into a view) beside memcpy of the frame's bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "beside.h"
#include "tqa/guid.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

constexpr uint16_t kWidth = 640;
constexpr uint16_t kHeight = 512;
// The stream type "VLZ", by which the registry finds the filter.
constexpr tqa::SGuid kVeldra{0x8C2E0C91, 0xA8D9, 0x47E7, {0x86, 0x67, 0x48, 0x25, 0x77, 0xF3, 0x66, 0xB4}};

void BM_ParseFrame(benchmark::State& state) {
  std::vector<uint8_t> frame(size_t{2} * kWidth * (kHeight + 1));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 131);
  // A header of varied low bytes, high bytes zero.
  for (size_t w = 0; w < kWidth; ++w) {
    frame[2 * w] = static_cast<uint8_t>(w * 37 + 11);
    frame[2 * w + 1] = 0;
  }
  std::vector<uint16_t> pixels(size_t{kWidth} * kHeight);
  std::vector<uint8_t> copy(frame.size());
  const auto filter = tqa::reduce::filterFactory()->CreateByPixelType(kVeldra);
  if (!filter) {
    state.SkipWithError("no Veldra filter");
    return;
  }
  tqa::reduce::CReduceObjectArray objects;
  const tqa::TypedImageView view(pixels.data(), tqa::EDataType::UInt16, kWidth, kHeight);
  uint8_t preset = 0;
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kTime,
      [&] { filter->ParseFrame(frame, kVeldra, kWidth, kHeight, 0, view, objects, preset); },
      [&] { std::memcpy(copy.data(), frame.data(), frame.size()); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

}  // namespace

BENCHMARK(BM_ParseFrame);
