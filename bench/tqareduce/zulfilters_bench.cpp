// The MV filter's ParseFrame of a 640 x 512 frame (header row with a lens block and a
// ROIC type with a pixel pitch, so all 56 entries and the field of view are written, and
// the pixels copied into a view) beside memcpy of the frame's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tqa/guid.h"
#include "tqa/typedimage.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

constexpr uint16_t kW = 640, kH = 512;
// The MV stream type.
constexpr tqa::SGuid kMV{0x762A7AEB, 0xB98E, 0x4628, {0x8A, 0x7B, 0x7A, 0xEE, 0x73, 0x7F, 0x77, 0x54}};

std::vector<uint8_t> Frame() {
  std::vector<uint8_t> f(size_t{2} * kW * (kH + 1));
  uint32_t x = 777;
  for (auto& b : f) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  const auto put16 = [&f](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
  f[1] = 1;
  put16(10, 0x8001);
  put16(58, 0x1002);  // detector type 2, ROIC type 16 (12 micrometre pitch)
  f[96] = 1;          // lens kind 1
  f[97] = 1;          // version 1
  f[98] = 0xF4;       // 50.0 mm
  f[99] = 0x01;
  f[100] = 0;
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

void BM_MVParseFrame(benchmark::State& state) {
  const auto frame = Frame();
  const auto filter = tqa::reduce::filterFactory()->CreateByName("ZUL-MV");
  if (filter == nullptr) {
    state.SkipWithError("no ZUL-MV filter");
    return;
  }
  std::vector<uint16_t> pixels(size_t{kW} * kH);
  const tqa::TypedImageView view(pixels.data(), tqa::EDataType::UInt16, kW, kH);
  tqa::reduce::CReduceObjectArray objects;
  uint8_t preset = 0;
  for (auto _ : state) {
    if (!filter->ParseFrame(frame, kMV, kW, kH, 0, view, objects, preset)) state.SkipWithError("refused");
    benchmark::ClobberMemory();
  }
  const auto info = objects.GetFrameInfoForStream(0, preset, false);
  if (info == nullptr || info->frameExtra.nValues() != 56) state.SkipWithError("not 56 entries");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MVParseFrame)->Unit(benchmark::kMicrosecond);
