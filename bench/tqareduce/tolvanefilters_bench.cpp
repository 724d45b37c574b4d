// The Solvad and Liskor filters' ParseFrame at 640 x 512 (records, entries and the pixel
// copy; the Liskor copy masks every word to 14 bits) beside memcpy of the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tqa/typedimage.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/tolvanefilters.h"

namespace {

constexpr uint16_t kW = 640;
constexpr uint16_t kH = 512;

// Lays out the pixel words first and then tail bytes that open with the tag. The tail must hold at
// least the 4 tag bytes, since the copy below does not check it.
std::vector<uint8_t> FrameWith(const char* tag, size_t tail) {
  std::vector<uint8_t> f(size_t{kW} * kH * 2 + tail);
  // The factor 131 is odd, so the bytes pass through all 256 values before repeating and many
  // words have their top two bits set. Bytes 0 and 1 are 7 and 138, the little-endian word 0x8A07,
  // which a 14-bit mask turns into 0x0A07.
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 131 + 7);
  std::memcpy(f.data() + size_t{kW} * kH * 2, tag, 4);
  return f;
}


void Parse(benchmark::State& state, tqa::reduce::IFilter& filter, tqa::SGuid type, const std::vector<uint8_t>& frame) {
  std::vector<uint16_t> pixels(size_t{kW} * kH);
  tqa::reduce::CReduceObjectArray objects;
  const tqa::TypedImageView view(pixels.data(), tqa::EDataType::UInt16, kW, kH);
  uint8_t preset = 0;
  for (auto _ : state) {
    if (!filter.ParseFrame({frame.data(), frame.size()}, type, kW, kH, 0, view, objects, preset))
      state.SkipWithError("refused");
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  // Counts the 655,360 pixel bytes and leaves out the tail, so the rate compares directly with
  // BM_Memcpy.
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 2);
}

void BM_SolvadParseFrame(benchmark::State& state) {
  tqa::reduce::CSolvadFilter filter;
  Parse(state, filter, tqa::reduce::kPixelTypeSolvad, FrameWith("QORN", size_t{kW} * 2));
}

void BM_LiskorParseFrame(benchmark::State& state) {
  tqa::reduce::CLiskorFilter filter;
  Parse(state, filter, tqa::reduce::kPixelTypeLiskor, FrameWith("ZEPH", 113));
}

void BM_Memcpy(benchmark::State& state) {
  const auto frame = FrameWith("ZEPH", 113);
  std::vector<uint16_t> pixels(size_t{kW} * kH);
  for (auto _ : state) {
    // Sized by the pixels, so the 113 tail bytes are not copied.
    std::memcpy(pixels.data(), frame.data(), pixels.size() * 2);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 2);
}

BENCHMARK(BM_SolvadParseFrame);
BENCHMARK(BM_LiskorParseFrame);
BENCHMARK(BM_Memcpy);

}  // namespace
