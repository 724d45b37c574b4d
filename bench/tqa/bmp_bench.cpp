// LoadBMP beside OpenCV's bitmap decoder (when the benchmark was built with OpenCV) and
// beside a plain copy of the pixel bytes, the limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "tqa/bmp.h"
#include "tqa/memfile.h"

#ifdef TQA_BENCH_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

const std::vector<uint8_t>& File() {
  static const std::vector<uint8_t> bytes = [] {
    const uint64_t w = 1024, h = 768;  // a multiple of 4: unpadded rows
    std::vector<uint8_t> pixels(w * h * 3);
    std::mt19937 rng(5);
    for (auto& p : pixels) p = static_cast<uint8_t>(rng());
    tqa::CMemFile f;
    tqa::SaveBMP(tqa::TypedImageView(pixels.data(), tqa::EDataType::RGB24, w, h), &f, tqa::CPropertyArray());
    return std::vector<uint8_t>(f.data(), f.data() + f.size());
  }();
  return bytes;
}

void BM_LoadBMP(benchmark::State& state) {
  const auto& bytes = File();
  for (auto _ : state) {
    tqa::CMemFile f;
    f.Attach(const_cast<uint8_t*>(bytes.data()), bytes.size(), false);
    tqa::TypedImage image;
    benchmark::DoNotOptimize(tqa::LoadBMP(&f, image));
  }
}

void BM_CopyPixels(benchmark::State& state) {
  const auto& bytes = File();
  for (auto _ : state) {
    std::vector<uint8_t> out(bytes.size() - 54);
    std::memcpy(out.data(), bytes.data() + 54, out.size());
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_LoadBMP)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyPixels)->Unit(benchmark::kMicrosecond);

#ifdef TQA_BENCH_OPENCV
void BM_OpenCVDecode(benchmark::State& state) {
  const auto& bytes = File();
  const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8U, const_cast<uint8_t*>(bytes.data()));
  for (auto _ : state) {
    cv::Mat image = cv::imdecode(buffer, cv::IMREAD_COLOR);
    benchmark::DoNotOptimize(image.data);
  }
}
BENCHMARK(BM_OpenCVDecode)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
