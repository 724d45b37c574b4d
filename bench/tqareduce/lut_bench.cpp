// uint16 counts into float values with status bytes through a 65,536-entry table (the
// conversion a converter runs over every frame), at a camera frame size and a large one.
// Each iteration times, on the same frame, the kit's ApplyLUT, a naive gather loop (value
// and status read at the raw count, no clamp) and memcpy of the bytes the conversion
// writes (4 value and 1 status bytes a pixel, from a source of that size). The manual time
// is ApplyLUT's; the counters give its speed as a ratio to the two peers in the same run:
// vs_naive = naive time / ApplyLUT time, vs_memcpy = memcpy time / ApplyLUT time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "checked.h"
#include "tqareduce/lut.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Frame {
  std::vector<uint16_t> in;
  std::vector<float> out;
  std::vector<uint8_t> status;
  std::vector<float> lut;
  std::vector<uint8_t> lutStatus;
  std::vector<uint8_t> copyFrom, copyTo;
};

Frame MakeFrame(size_t n) {
  std::mt19937 rng(11);
  Frame f;
  f.in.resize(n);
  for (uint16_t& v : f.in) v = static_cast<uint16_t>(rng());
  f.out.resize(n);
  f.status.resize(n);
  f.lut.resize(65536);
  f.lutStatus.resize(65536);
  for (size_t k = 0; k < f.lut.size(); ++k) {
    f.lut[k] = static_cast<float>(k) * 0.01f - 40.0f;
    f.lutStatus[k] = k < 1000 ? 2 : k > 60000 ? 4 : 0;
  }
  f.copyFrom.assign(n * 5, 1);
  f.copyTo.resize(n * 5);
  return f;
}

// A plain loop such as a converter would write without the kit.
[[gnu::noinline]] void NaiveGather(const uint16_t* in, float* out, uint8_t* status, size_t n, const float* lut,
                                   const uint8_t* lutStatus) {
  for (size_t i = 0; i < n; ++i) {
    const uint16_t k = in[i];
    out[i] = lut[k];
    status[i] = lutStatus[k];
  }
}

template <class F>
double Seconds(F&& f) {
  const auto t0 = Clock::now();
  f();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ApplyLUT_UInt16ToFloat(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0) * state.range(1));
  Frame f = MakeFrame(n);
  double kit = 0, naive = 0, copy = 0;
  for (auto _ : state) {
    bool applied = false;
    const double t = Seconds([&] {
      applied = tqa::reduce::ApplyLUT({f.in.data(), tqa::EDataType::UInt16}, {f.out.data(), tqa::EDataType::Flt32},
                                      f.status.data(), static_cast<uint32_t>(n), f.lut.data(), f.lutStatus.data(), 0,
                                      65535);
      benchmark::DoNotOptimize(f.out.data());
    });
    if (!tqabench::Check(state, applied, "ApplyLUT")) break;
    kit += t;
    state.SetIterationTime(t);
    naive += Seconds([&] {
      NaiveGather(f.in.data(), f.out.data(), f.status.data(), n, f.lut.data(), f.lutStatus.data());
      benchmark::DoNotOptimize(f.out.data());
    });
    copy += Seconds([&] {
      std::memcpy(f.copyTo.data(), f.copyFrom.data(), f.copyTo.size());
      benchmark::DoNotOptimize(f.copyTo.data());
    });
  }
  state.counters["vs_naive"] = naive / kit;
  state.counters["vs_memcpy"] = copy / kit;
  // Read and written by the conversion: 2 input, 4 value and 1 status bytes a pixel.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * 7));
}

// Float counts (a corrected or summed frame) into floats through a 16,384-entry table: the
// generic kernel, whose status test of a count that is not finite runs here, beside a
// plain loop that clamps and rounds in-range counts without that test.
[[gnu::noinline]] void NaiveFloatGather(const float* in, float* out, uint8_t* status, size_t n, const float* lut,
                                        const uint8_t* lutStatus) {
  for (size_t i = 0; i < n; ++i) {
    const float v = std::min(std::max(in[i], 0.0f), 16383.0f);
    const auto k = static_cast<uint32_t>(v + 0.5f);
    out[i] = lut[k];
    status[i] = lutStatus[k];
  }
}

void BM_ApplyLUT_FloatToFloat(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0) * state.range(1));
  std::mt19937 rng(12);
  std::vector<float> in(n), out(n), lut(16384);
  std::vector<uint8_t> status(n), lutStatus(16384);
  for (float& v : in) v = std::uniform_real_distribution<float>(-10.0f, 16400.0f)(rng);
  for (size_t k = 0; k < lut.size(); ++k) {
    lut[k] = static_cast<float>(k) * 0.01f - 40.0f;
    lutStatus[k] = k < 1000 ? 2 : k > 16000 ? 4 : 0;
  }
  double kit = 0, naive = 0;
  for (auto _ : state) {
    bool applied = false;
    const double t = Seconds([&] {
      applied = tqa::reduce::ApplyLUT({in.data(), tqa::EDataType::Flt32}, {out.data(), tqa::EDataType::Flt32},
                                      status.data(), static_cast<uint32_t>(n), lut.data(), lutStatus.data(), 0, 16383);
      benchmark::DoNotOptimize(out.data());
    });
    if (!tqabench::Check(state, applied, "ApplyLUT")) break;
    kit += t;
    state.SetIterationTime(t);
    naive += Seconds([&] {
      NaiveFloatGather(in.data(), out.data(), status.data(), n, lut.data(), lutStatus.data());
      benchmark::DoNotOptimize(out.data());
    });
  }
  state.counters["vs_naive"] = naive / kit;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * 9));
}

}  // namespace

BENCHMARK(BM_ApplyLUT_UInt16ToFloat)->Args({640, 512})->Args({4096, 4096})->UseManualTime();
BENCHMARK(BM_ApplyLUT_FloatToFloat)->Args({640, 512})->UseManualTime();
