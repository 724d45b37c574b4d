// The isotherm mask of a 640 x 512 frame, 16-bit counts and 32-bit floats, beside
// OpenCV's inRange over the same frame (when OpenCV is installed) and beside copying the
// frame's bytes, the limit of a pass that reads every pixel once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tqareduce/isotherm.h"

#ifdef TQA_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kWidth = 640, kHeight = 512;

// One static frame for each T, built at the first call. Both types start from the same seed and
// float holds integers below 16384 exactly, so they contain the same counts.
template <class T>
const std::vector<T>& Frame() {
  static const std::vector<T> frame = [] {
    std::mt19937 rng(7);
    std::vector<T> v(kWidth * kHeight);
    for (T& x : v) x = static_cast<T>(rng() % 16384);
    return v;
  }();
  return frame;
}

template <class T>
void BM_IsothermMask(benchmark::State& state) {
  const std::vector<T>& frame = Frame<T>();
  std::vector<uint8_t> mask(kWidth * kHeight);
  // Only the size is tested, so any T other than a 16-bit count is taken for a 32-bit float.
  const tqa::EDataType type = sizeof(T) == 2 ? tqa::EDataType::UInt16 : tqa::EDataType::Flt32;
  // The view wants a mutable pointer. The other benchmarks share this frame, so nothing may write
  // through it.
  const tqa::TypedImageView image(const_cast<T*>(frame.data()), type, kWidth, kHeight);
  const tqa::TypedImageView out(mask.data(), tqa::EDataType::UInt8, kWidth, kHeight);
  for (auto _ : state) {
    tqa::reduce::UpdateIsothermBitmask(image, out, 4000, 12000, false);
    benchmark::DoNotOptimize(mask.data());
  }
  // Items are pixels, which keeps the rates of both types comparable although a float frame has
  // twice the bytes.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Moves 655,360 bytes for uint16 and 1,310,720 for float.
template <class T>
void BM_CopyFrame(benchmark::State& state) {
  const std::vector<T>& frame = Frame<T>();
  std::vector<T> copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size() * sizeof(T));
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

#ifdef TQA_BENCH_OPENCV
template <class T>
void BM_OpenCVInRange(benchmark::State& state) {
  const std::vector<T>& frame = Frame<T>();
  const cv::Mat image(kHeight, kWidth, sizeof(T) == 2 ? CV_16UC1 : CV_32FC1, const_cast<T*>(frame.data()));
  // Left empty: inRange allocates it in the first iteration and reuses it afterwards.
  cv::Mat mask;
  for (auto _ : state) {
    // Both bounds are included, so 8,001 of the 16,384 possible counts pass, about 49 percent.
    cv::inRange(image, cv::Scalar(4000), cv::Scalar(12000), mask);
    benchmark::DoNotOptimize(mask.data);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_OpenCVInRange<uint16_t>);
BENCHMARK(BM_OpenCVInRange<float>);
#endif

BENCHMARK(BM_IsothermMask<uint16_t>);
BENCHMARK(BM_IsothermMask<float>);
BENCHMARK(BM_CopyFrame<uint16_t>);
BENCHMARK(BM_CopyFrame<float>);

}  // namespace
