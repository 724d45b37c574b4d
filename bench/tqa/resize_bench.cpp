// ResizeImage bilinear and bicubic beside OpenCV's cv::resize with linear and cubic
// interpolation (when the benchmark was built with OpenCV), enlarging and reducing an
// 8-bit RGB image. The third argument is the thread count of both sides.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "beside.h"
#include "tqa/imagefile.h"
#include "tqa/parallel.h"

#ifdef TQA_BENCH_OPENCV
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kSourceWidth = 1024, kSourceHeight = 768;

const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(size_t{kSourceWidth} * kSourceHeight * 3);
    std::mt19937 rng(9);
    for (auto& v : p) v = static_cast<uint8_t>(rng());
    return p;
  }();
  return pixels;
}

// The kit's resize; with OpenCV its counter time_vs_opencv is its time over that of
// cv::resize with the matching interpolation, both at the same thread count.
void Resize(benchmark::State& state, int method) {
  const auto w = static_cast<uint64_t>(state.range(0)), h = static_cast<uint64_t>(state.range(1));
  const auto threads = static_cast<unsigned>(state.range(2));
  tqa::set_parallel_concurrency(threads);
  auto& src = const_cast<std::vector<uint8_t>&>(Source());
  std::vector<uint8_t> dst(w * h * 3);
  const tqa::TypedImageView s(src.data(), tqa::EDataType::RGB24, kSourceWidth, kSourceHeight);
  const tqa::TypedImageView d(dst.data(), tqa::EDataType::RGB24, w, h);
  auto kernel = [&] {
    tqa::ResizeImage(s, d, method);
    benchmark::DoNotOptimize(dst.data());
  };
#ifdef TQA_BENCH_OPENCV
  cv::setNumThreads(static_cast<int>(threads));
  const cv::Mat cs(kSourceHeight, kSourceWidth, CV_8UC3, src.data());
  cv::Mat cd(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
  const int interpolation = method == tqa::kResizeBicubic ? cv::INTER_CUBIC : cv::INTER_LINEAR;
  tqabench::Beside(state, "time_vs_opencv", tqabench::kTime, kernel, [&] {
    cv::resize(cs, cd, cd.size(), 0, 0, interpolation);
    benchmark::DoNotOptimize(cd.data);
  });
  cv::setNumThreads(-1);
#else
  for (auto _ : state) kernel();
#endif
  tqa::set_parallel_concurrency(0);
}
void BM_ResizeImage(benchmark::State& state) { Resize(state, tqa::kResizeBilinear); }
void BM_ResizeImageBicubic(benchmark::State& state) { Resize(state, tqa::kResizeBicubic); }

// Enlarging and reducing, on one thread and on eight.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 8}) b->Args({1600, 1200, threads})->Args({320, 240, threads});
}
BENCHMARK(BM_ResizeImage)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeImageBicubic)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace
