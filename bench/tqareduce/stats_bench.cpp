// GetStats over uint16 and float frames beside OpenCV's meanStdDev plus minMaxLoc (when
// the benchmark was built with OpenCV), which together give what one GetStats pass does:
// count, mean, deviation, and both extremes with their positions. Both sides read the same
// frame through the same mask, an ellipse such as a region of interest makes; the frames
// without mask and the pass that also reads a status image are shown for scale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "tqareduce/stats.h"

#ifdef TQA_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

struct Frame {
  int width, height;
  std::vector<uint16_t> counts;
  std::vector<float> celsius;
  std::vector<uint8_t> mask;
  std::vector<uint8_t> status;
};

// Made once per size and kept (a deque keeps the frames in place as it grows).
Frame& FrameOf(const benchmark::State& state) {
  static std::deque<Frame> frames;
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  for (Frame& f : frames)
    if (f.width == w && f.height == h) return f;
  Frame f{w, h, {}, {}, {}, {}};
  const size_t n = static_cast<size_t>(w) * h;
  std::mt19937 rng(3);
  f.counts.resize(n);
  f.celsius.resize(n);
  f.mask.resize(n);
  f.status.resize(n);
  for (size_t i = 0; i < n; ++i) {
    f.counts[i] = static_cast<uint16_t>(rng() % 16384 + 1000);
    f.celsius[i] = 20.0f + static_cast<float>(rng() % 20000) * 0.001f;
    const double dx = (static_cast<double>(i % w) + 0.5) / w - 0.5, dy = (static_cast<double>(i / w) + 0.5) / h - 0.5;
    f.mask[i] = dx * dx + dy * dy < 0.2 ? 255 : 0;
    f.status[i] = rng() % 64 == 0 ? 0x10 : 0;
  }
  frames.push_back(std::move(f));
  return frames.back();
}

template <class T>
std::vector<T>& Values(Frame& f) {
  if constexpr (std::is_same_v<T, uint16_t>) {
    return f.counts;
  } else {
    return f.celsius;
  }
}

template <class T>
constexpr tqa::EDataType kType = std::is_same_v<T, uint16_t> ? tqa::EDataType::UInt16 : tqa::EDataType::Flt32;

enum Inputs { kWhole, kMask, kMaskAndStatus };

template <class T>
void BM_GetStats(benchmark::State& state, Inputs inputs) {
  Frame& f = FrameOf(state);
  auto& values = Values<T>(f);
  auto& mask = f.mask;
  auto& status = f.status;
  const tqa::TypedImageView image(values.data(), kType<T>, f.width, f.height);
  const tqa::TypedImageView m = inputs == kWhole ? tqa::TypedImageView()
                                                 : tqa::TypedImageView(mask.data(), tqa::EDataType::UInt8, f.width, f.height);
  const tqa::TypedImageView s = inputs == kMaskAndStatus
                                    ? tqa::TypedImageView(status.data(), tqa::EDataType::UInt8, f.width, f.height)
                                    : tqa::TypedImageView();
  tqa::reduce::CStats stats;
  for (auto _ : state) {
    tqa::reduce::GetStats(stats, image, m, s);
    benchmark::DoNotOptimize(stats);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * f.width * f.height);
}

#ifdef TQA_BENCH_OPENCV
template <class T>
void BM_OpenCV(benchmark::State& state, Inputs inputs) {
  Frame& f = FrameOf(state);
  auto& values = Values<T>(f);
  auto& mask = f.mask;
  const cv::Mat image(f.height, f.width, std::is_same_v<T, uint16_t> ? CV_16UC1 : CV_32FC1, values.data());
  const cv::Mat m = inputs == kWhole ? cv::Mat() : cv::Mat(f.height, f.width, CV_8UC1, mask.data());
  for (auto _ : state) {
    cv::Scalar mean, deviation;
    double lo = 0, hi = 0;
    cv::Point at, to;
    cv::meanStdDev(image, mean, deviation, m);
    cv::minMaxLoc(image, &lo, &hi, &at, &to, m);
    benchmark::DoNotOptimize(mean);
    benchmark::DoNotOptimize(deviation);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
    benchmark::DoNotOptimize(at);
    benchmark::DoNotOptimize(to);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * f.width * f.height);
}
#endif

// Named per element type: the registration macros take no template arguments.
void BM_GetStats_u16(benchmark::State& state, Inputs inputs) { BM_GetStats<uint16_t>(state, inputs); }
void BM_GetStats_f32(benchmark::State& state, Inputs inputs) { BM_GetStats<float>(state, inputs); }
#ifdef TQA_BENCH_OPENCV
void BM_OpenCV_u16(benchmark::State& state, Inputs inputs) { BM_OpenCV<uint16_t>(state, inputs); }
void BM_OpenCV_f32(benchmark::State& state, Inputs inputs) { BM_OpenCV<float>(state, inputs); }
#endif

void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 512})->Args({4096, 4096})->Unit(benchmark::kMicrosecond); }

BENCHMARK_CAPTURE(BM_GetStats_u16, mask, kMask)->Apply(Sizes);
#ifdef TQA_BENCH_OPENCV
BENCHMARK_CAPTURE(BM_OpenCV_u16, mask, kMask)->Apply(Sizes);
#endif
BENCHMARK_CAPTURE(BM_GetStats_f32, mask, kMask)->Apply(Sizes);
#ifdef TQA_BENCH_OPENCV
BENCHMARK_CAPTURE(BM_OpenCV_f32, mask, kMask)->Apply(Sizes);
#endif
BENCHMARK_CAPTURE(BM_GetStats_u16, mask_status, kMaskAndStatus)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_GetStats_f32, mask_status, kMaskAndStatus)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_GetStats_u16, whole, kWhole)->Apply(Sizes);
#ifdef TQA_BENCH_OPENCV
BENCHMARK_CAPTURE(BM_OpenCV_u16, whole, kWhole)->Apply(Sizes);
#endif
BENCHMARK_CAPTURE(BM_GetStats_f32, whole, kWhole)->Apply(Sizes);
#ifdef TQA_BENCH_OPENCV
BENCHMARK_CAPTURE(BM_OpenCV_f32, whole, kWhole)->Apply(Sizes);
#endif

}  // namespace
