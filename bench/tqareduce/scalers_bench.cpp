// The four scalers of 16-bit frames onto display indices (update of the colour map, then
// the conversion), at a detector frame (640 x 512) and twice that (1280 x 1024). Linear
// and plateau scaling stand beside memcpy of the source bytes; adaptive equalisation
// beside OpenCV's CLAHE with the same thread count, and detail enhancement beside
// OpenCV's 7 x 7 box blur, a lower bound of its smoothing (when built with OpenCV).
// The third argument is the thread count of both sides.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "beside.h"
#include "tqa/parallel.h"
#include "tqareduce/clahescaler.h"
#include "tqareduce/clhescaler.h"
#include "tqareduce/ddescaler.h"
#include "tqareduce/linearscaler.h"

#ifdef TQA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

struct Frame {
  uint32_t width, height;
  std::vector<uint16_t> counts;
};

// A scene-like frame: a slow gradient, a warm disc and detector noise. Made once per
// size and kept (a deque keeps the frames in place as it grows).
const Frame& FrameOf(const benchmark::State& state) {
  static std::deque<Frame> frames;
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  for (const Frame& f : frames)
    if (f.width == w && f.height == h) return f;
  Frame f{w, h, std::vector<uint16_t>(size_t{w} * h)};
  std::mt19937 rng(5);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const double dx = static_cast<double>(x) / w - 0.6, dy = static_cast<double>(y) / h - 0.4;
      const double warm = dx * dx + dy * dy < 0.03 ? 6000.0 : 0.0;
      const double v = 8000.0 + 4000.0 * x / w + 2000.0 * y / h + warm + static_cast<double>(rng() % 200);
      f.counts[size_t{y} * w + x] = static_cast<uint16_t>(v);
    }
  }
  frames.push_back(std::move(f));
  return frames.back();
}

unsigned Threads(const benchmark::State& state) { return static_cast<unsigned>(state.range(2)); }

// The peer of the single-threaded scalers: memcpy of the source's bytes.
template <class Kernel>
void BesideMemcpy(benchmark::State& state, const Frame& f, Kernel&& kernel) {
  std::vector<uint16_t> copy(f.counts.size());
  tqabench::Beside(state, "vs_memcpy", tqabench::kRate, kernel, [&] {
    std::memcpy(copy.data(), f.counts.data(), f.counts.size() * sizeof(uint16_t));
    benchmark::DoNotOptimize(copy.data());
  });
}

void BM_Linear(benchmark::State& state) {
  const Frame& f = FrameOf(state);
  tqa::reduce::CLinearScaler scaler;
  scaler.setIgnorePixels(f.width * f.height / 100);
  std::vector<uint8_t> out(f.counts.size());
  BesideMemcpy(state, f, [&] {
    scaler.UpdateColorMap(f.counts.data(), f.width, f.height, false, 0, 65535);
    scaler.ToIndexed(f.counts.data(), f.width, f.height, f.width, out.data());
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_Clhe(benchmark::State& state) {
  const Frame& f = FrameOf(state);
  tqa::reduce::CClheScaler scaler;
  std::vector<uint8_t> out(f.counts.size());
  BesideMemcpy(state, f, [&] {
    scaler.UpdateColorMap(f.counts.data(), f.width, f.height, 0, 65535);
    scaler.ToIndexed(f.counts.data(), f.width, f.height, f.width, out.data());
    benchmark::DoNotOptimize(out.data());
  });
}

void SetThreads(unsigned threads) {
  tqa::set_parallel_concurrency(threads);
#ifdef TQA_BENCH_OPENCV
  cv::setNumThreads(static_cast<int>(threads));
#endif
}

// A threaded scaler's update and conversion beside an OpenCV filter of the same frame
// (16-bit in, 16-bit out), both sides at the benchmark's thread count.
template <class Scaler, class Peer>
void BesideOpenCV(benchmark::State& state, const char* counter, Peer&& peer) {
  const Frame& f = FrameOf(state);
  SetThreads(Threads(state));
  Scaler scaler;
  std::vector<uint8_t> out(f.counts.size());
  auto kernel = [&] {
    scaler.UpdateColorMap(f.counts.data(), f.width, f.height, 0, 65535);
    scaler.ToIndexed(f.counts.data(), f.width, f.height, f.width, out.data());
    benchmark::DoNotOptimize(out.data());
  };
#ifdef TQA_BENCH_OPENCV
  const cv::Mat s(static_cast<int>(f.height), static_cast<int>(f.width), CV_16UC1,
                  const_cast<uint16_t*>(f.counts.data()));
  cv::Mat d(s.size(), CV_16UC1);
  tqabench::Beside(state, counter, tqabench::kTime, kernel, [&] {
    peer(s, d);
    benchmark::DoNotOptimize(d.data);
  });
#else
  (void)counter;
  (void)peer;
  for (auto _ : state) kernel();
#endif
  SetThreads(0);
}

#ifdef TQA_BENCH_OPENCV
void BM_Clahe(benchmark::State& state) {
  auto clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
  BesideOpenCV<tqa::reduce::CClaheScaler>(state, "time_vs_opencv",
                                          [&](const cv::Mat& s, cv::Mat& d) { clahe->apply(s, d); });
}
void BM_Dde(benchmark::State& state) {
  BesideOpenCV<tqa::reduce::CDdeScaler>(state, "time_vs_blur",
                                        [](const cv::Mat& s, cv::Mat& d) { cv::blur(s, d, cv::Size(7, 7)); });
}
#else
void BM_Clahe(benchmark::State& state) { BesideOpenCV<tqa::reduce::CClaheScaler>(state, "", 0); }
void BM_Dde(benchmark::State& state) { BesideOpenCV<tqa::reduce::CDdeScaler>(state, "", 0); }
#endif

void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 512})->Args({1280, 1024}); }
void SizesAndThreads(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 2, 8}) b->Args({640, 512, threads})->Args({1280, 1024, threads});
}

BENCHMARK(BM_Linear)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Clhe)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Clahe)->Apply(SizesAndThreads)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Dde)->Apply(SizesAndThreads)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
