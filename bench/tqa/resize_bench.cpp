// ResizeImage bilinear and bicubic beside OpenCV's cv::resize with linear and cubic
// interpolation (when the benchmark was built with OpenCV), enlarging and reducing an
// 8-bit RGB image.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tqa/imagefile.h"

#ifdef TQA_BENCH_OPENCV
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

void Resize(benchmark::State& state, int method) {
  const auto w = static_cast<uint64_t>(state.range(0)), h = static_cast<uint64_t>(state.range(1));
  auto& src = const_cast<std::vector<uint8_t>&>(Source());
  std::vector<uint8_t> dst(w * h * 3);
  const tqa::TypedImageView s(src.data(), tqa::EDataType::RGB24, kSourceWidth, kSourceHeight);
  const tqa::TypedImageView d(dst.data(), tqa::EDataType::RGB24, w, h);
  for (auto _ : state) {
    tqa::ResizeImage(s, d, method);
    benchmark::DoNotOptimize(dst.data());
  }
}
void BM_ResizeImage(benchmark::State& state) { Resize(state, tqa::kResizeBilinear); }
void BM_ResizeImageBicubic(benchmark::State& state) { Resize(state, tqa::kResizeBicubic); }
BENCHMARK(BM_ResizeImage)->Args({1600, 1200})->Args({320, 240})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeImageBicubic)->Args({1600, 1200})->Args({320, 240})->Unit(benchmark::kMillisecond);

#ifdef TQA_BENCH_OPENCV
void OpenCVResize(benchmark::State& state, int interpolation) {
  auto& src = const_cast<std::vector<uint8_t>&>(Source());
  const cv::Mat s(kSourceHeight, kSourceWidth, CV_8UC3, src.data());
  cv::Mat d(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)), CV_8UC3);
  for (auto _ : state) {
    cv::resize(s, d, d.size(), 0, 0, interpolation);
    benchmark::DoNotOptimize(d.data);
  }
}
void BM_OpenCVResize(benchmark::State& state) { OpenCVResize(state, cv::INTER_LINEAR); }
void BM_OpenCVResizeBicubic(benchmark::State& state) { OpenCVResize(state, cv::INTER_CUBIC); }
BENCHMARK(BM_OpenCVResize)->Args({1600, 1200})->Args({320, 240})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVResizeBicubic)->Args({1600, 1200})->Args({320, 240})->Unit(benchmark::kMillisecond);
#endif

}  // namespace
