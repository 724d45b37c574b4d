// MinMax over uint16 frames beside a plain loop and OpenCV's minMaxLoc (when the
// benchmark was built with OpenCV).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tqa/pixelops.h"

#ifdef TQA_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// Builds a reproducible frame of 16-bit samples and times finding its smallest and largest value.
// Each benchmark takes width and height as arguments, makes its frame before the loop and scans
// the whole of it per pass. The results go to DoNotOptimize so that the scans are not dropped as
// unused.
std::vector<uint16_t> Frame(size_t n) {
  std::mt19937 rng(3);
  std::vector<uint16_t> v(n);
  // Samples fall in 1000 to 17383 (16383 + 1000), so the cast to 16 bits loses nothing.
  for (auto& x : v) x = static_cast<uint16_t>(rng() % 16384 + 1000);
  return v;
}

size_t Count(const benchmark::State& state) { return static_cast<size_t>(state.range(0) * state.range(1)); }

void BM_MinMax(benchmark::State& state) {
  auto v = Frame(Count(state));
  for (auto _ : state) {
    uint16_t lo = 0, hi = 0;
    tqa::MinMax({v.data(), tqa::EDataType::UInt16}, v.size(), lo, hi);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.size() * 2));
}

void BM_PlainLoop(benchmark::State& state) {
  auto v = Frame(Count(state));
  for (auto _ : state) {
    // Exposes the buffer to the optimizer on each pass, so the scan is not computed once and
    // reused.
    benchmark::DoNotOptimize(v.data());
    // Starting from the first sample requires a frame that is not empty.
    uint16_t lo = v[0], hi = v[0];
    for (uint16_t x : v) {
      if (x > hi) hi = x;
      if (x < lo) lo = x;
    }
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.size() * 2));
}

#ifdef TQA_BENCH_OPENCV
void BM_OpenCV(benchmark::State& state) {
  auto v = Frame(Count(state));
  // Mat takes rows before columns, hence range(1) first. It wraps the samples without copying, so
  // v must outlive m.
  const cv::Mat m(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)), CV_16UC1, v.data());
  for (auto _ : state) {
    double lo = 0, hi = 0;
    cv::minMaxLoc(m, &lo, &hi);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.size() * 2));
}
#endif

void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 512})->Args({4096, 4096}); }

BENCHMARK(BM_MinMax)->Apply(Sizes);
BENCHMARK(BM_PlainLoop)->Apply(Sizes);
#ifdef TQA_BENCH_OPENCV
BENCHMARK(BM_OpenCV)->Apply(Sizes);
#endif

}  // namespace
