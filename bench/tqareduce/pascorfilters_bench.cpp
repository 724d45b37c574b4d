// The Pascor filter's ParseFrame of a 640 x 512 infrared frame whose trailer is
// big-endian (each round puts the camera's trailer back, so each one converts it, files
// the four records and copies the pixels into a view) beside memcpy of the frame's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tqa/guid.h"
#include "tqa/typedimage.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

constexpr uint16_t kW = 640, kH = 512;
constexpr size_t kPixelBytes = size_t{2} * kW * kH, kTrailer = 1148;
// "Pascor IR (F7M0)".
constexpr tqa::SGuid kPascorIR{0xFD728B9B, 0x9B9B, 0x4098, {0x81, 0xE4, 0x73, 0xEC, 0x59, 0xD2, 0x50, 0x5C}};

std::vector<uint8_t> Frame() {
  std::vector<uint8_t> f(kPixelBytes + kTrailer);
  uint32_t x = 58;
  for (auto& b : f) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  f[kPixelBytes] = 0;  // the marker 2, big-endian
  f[kPixelBytes + 1] = 2;
  return f;
}

void BM_Memcpy(benchmark::State& state) {
  const auto frame = Frame();
  std::vector<uint8_t> out(frame.size());
  for (auto _ : state) {
    std::memcpy(out.data(), frame.data(), frame.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

void BM_PascorParseFrame(benchmark::State& state) {
  const auto camera = Frame();
  auto frame = camera;
  const auto filter = tqa::reduce::filterFactory()->CreateByName("Pascor");
  if (filter == nullptr) {
    state.SkipWithError("no Pascor filter");
    return;
  }
  std::vector<uint16_t> pixels(size_t{kW} * kH);
  const tqa::TypedImageView view(pixels.data(), tqa::EDataType::UInt16, kW, kH);
  tqa::reduce::CReduceObjectArray objects;
  uint8_t preset = 0;
  for (auto _ : state) {
    std::memcpy(frame.data() + kPixelBytes, camera.data() + kPixelBytes, kTrailer);
    if (!filter->ParseFrame(frame, kPascorIR, kW, kH, 0, view, objects, preset)) state.SkipWithError("refused");
    benchmark::ClobberMemory();
  }
  if (frame[kPixelBytes] != 2) state.SkipWithError("not converted");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PascorParseFrame)->Unit(benchmark::kMicrosecond);
