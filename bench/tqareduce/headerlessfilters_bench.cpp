// The filters of streams without a frame header, each beside its peer in one run: the
// Bayer filter's "BayerGR8" frame at 1920 x 1080 interpolated to 24-bit RGB beside
// OpenCV's bilinear cvtColor demosaic of the same mosaic on one thread (when installed),
// and the Zorvath filter's ParseFrame of a 640 x 512 frame (entries and copy) beside
// memcpy of the frame's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "beside.h"
#include "tqa/guid.h"
#include "tqa/typedimage.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/zorvathcal.h"

#ifdef TQA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr tqa::SGuid kBayerGR8{0xA41BBF48, 0x1DC7, 0x49D5, {0xAC, 0x4B, 0xA1, 0x46, 0x7B, 0xAF, 0xFD, 0x4D}};
constexpr tqa::SGuid kZorvath{0x9BCAE26B, 0x04AB, 0x4457, {0xC2, 0xBD, 0x24, 0x3B, 0x41, 0x27, 0xB4, 0xC6}};

std::vector<uint8_t> Noise(size_t n) {
  std::vector<uint8_t> b(n);
  uint32_t x = 4711;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

void BM_BayerGR8(benchmark::State& state) {
  constexpr uint16_t w = 1920, h = 1080;
  const std::vector<uint8_t> mosaic = Noise(size_t{w} * h);
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
  const auto filter = tqa::reduce::filterFactory()->CreateByPixelType(kBayerGR8);
  tqa::reduce::CReduceObjectArray objects;
  const tqa::TypedImageView view(rgb.data(), tqa::EDataType::RGB24, w, h);
  const auto kernel = [&] {
    uint8_t preset = 0;
    filter->ParseFrame(mosaic, kBayerGR8, w, h, 0, view, objects, preset);
    benchmark::DoNotOptimize(rgb.data());
  };
#ifdef TQA_BENCH_OPENCV
  cv::setNumThreads(1);  // one thread, as the filter runs
  const cv::Mat src(h, w, CV_8UC1, const_cast<uint8_t*>(mosaic.data()));
  cv::Mat out(h, w, CV_8UC3);
  // OpenCV names a pattern by the second row's second and third samples: G R / B G is "GB".
  tqabench::Beside(state, "time_vs_opencv", tqabench::kTime, kernel, [&] {
    cv::cvtColor(src, out, cv::COLOR_BayerGB2RGB);
    benchmark::DoNotOptimize(out.data);
  });
#else
  for (auto _ : state) kernel();
#endif
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h);
}
BENCHMARK(BM_BayerGR8)->Unit(benchmark::kMillisecond);

void BM_Zorvath(benchmark::State& state) {
  constexpr uint16_t w = 640, h = 512;
  const std::vector<uint8_t> frame = Noise(size_t{w} * h * 2);
  std::vector<uint8_t> pixels(frame.size()), copy(frame.size());
  const auto filter = tqa::reduce::filterFactory()->CreateByPixelType(kZorvath);
  tqa::reduce::CReduceObjectArray objects;
  objects.GetObjectOfTypeForStream<tqa::reduce::CSourceInfoReduceObject>(0, -1, true);
  objects.GetObjectOfTypeForStream<tqa::reduce::CZorvathCameraInfoReduceObject>(0, -1, true)->fpaTemperature = 300.1f;
  const tqa::TypedImageView view(pixels.data(), tqa::EDataType::UInt16, w, h);
  tqabench::Beside(
      state, "rate_vs_memcpy", tqabench::kRate,
      [&] {
        uint8_t preset = 0;
        filter->ParseFrame(frame, kZorvath, w, h, 0, view, objects, preset);
        benchmark::DoNotOptimize(pixels.data());
      },
      [&] {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
      });
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 2);
}
BENCHMARK(BM_Zorvath);

}  // namespace
