// YUV 4:2:2 to RGB at 640 x 512: ConvertYUY2ToRGB and ConvertUYVYToRGB beside OpenCV's
// cvtColor of the same bytes on one thread (when installed) and memcpy of the source.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tqareduce/yuy2.h"

#ifdef TQA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// 327,680 pixels, hence 655,360 source bytes at two per pixel and 983,040 RGB bytes at three.
constexpr int kWidth = 640, kHeight = 512, kPixels = kWidth * kHeight;

// The bytes are built once, on the first call, and shared by all benchmarks here; the fixed seed
// gives the same input in every run.
const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(2 * kPixels);
    uint32_t x = 99;
    for (auto& v : b) {
      // The product wraps modulo 2^32, and the top byte is taken because the low bits of such a
      // generator repeat with short periods. From 99 the first x is 1,178,692,198, which gives the
      // byte 70.
      x = x * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(x >> 24);
    }
    return b;
  }();
  return bytes;
}

// The converter is a template argument, so one body serves both byte orders without a function
// pointer chosen at run time.
template <void (*Convert)(uint8_t*, const uint8_t*, int, bool) noexcept>
void BM_Convert(benchmark::State& state) {
  std::vector<uint8_t> rgb(3 * kPixels);
  for (auto _ : state) {
    Convert(rgb.data(), Source().data(), kPixels, false);
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  }
  // Counts source bytes rather than RGB bytes, so the rate compares directly with the memcpy row.
  state.SetBytesProcessed(state.iterations() * 2 * kPixels);
}
BENCHMARK_TEMPLATE(BM_Convert, tqa::reduce::ConvertYUY2ToRGB)->Name("ConvertYUY2ToRGB");
BENCHMARK_TEMPLATE(BM_Convert, tqa::reduce::ConvertUYVYToRGB)->Name("ConvertUYVYToRGB");

void BM_MemcpySource(benchmark::State& state) {
  std::vector<uint8_t> copy(2 * kPixels);
  for (auto _ : state) {
    std::memcpy(copy.data(), Source().data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * kPixels);
}
BENCHMARK(BM_MemcpySource);

#ifdef TQA_BENCH_OPENCV
void BM_OpenCV(benchmark::State& state) {
  cv::setNumThreads(1);  // one thread, as the kit's conversion runs
  // The Mat wraps the shared bytes without copying them. Its constructor takes a non-const
  // pointer, hence the cast; cvtColor does not write to its source.
  const cv::Mat src(kHeight, kWidth, CV_8UC2, const_cast<uint8_t*>(Source().data()));
  // Allocated with the result's size and type beforehand, so cvtColor reuses it and no allocation
  // is timed.
  cv::Mat rgb(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    cv::cvtColor(src, rgb, cv::COLOR_YUV2RGB_YUY2);
    benchmark::DoNotOptimize(rgb.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * kPixels);
}
BENCHMARK(BM_OpenCV);
#endif

}  // namespace
