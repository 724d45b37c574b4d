// LoadBMP beside OpenCV's bitmap decoder (when the benchmark was built with OpenCV) and
// beside a plain copy of the pixel bytes, the limit; a picture saved whole at a path (a
// new file synced and renamed over the old one) beside the same bytes written over it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tqa/bmp.h"
#include "tqa/filesystem.h"
#include "tqa/imagefile.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"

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

std::wstring SavedPath() {
  const char* folder = std::getenv("TMPDIR");
  return tqa::towide(std::string(folder != nullptr ? folder : "/tmp") + "/bmp_bench_saved.bmp");
}

tqa::TypedImageView Picture() {
  static std::vector<uint8_t> pixels(1024 * 768 * 3, 90);
  return tqa::TypedImageView(pixels.data(), tqa::EDataType::RGB24, 1024, 768);
}

void BM_SaveWholeAtPath(benchmark::State& state) {
  const std::wstring path = SavedPath();
  for (auto _ : state) benchmark::DoNotOptimize(tqa::SaveBitmapFile(Picture(), tqa::fileSystem(), path));
  tqa::fileSystem()->RemoveFile(path);
}

void BM_WriteOverAtPath(benchmark::State& state) {
  const std::wstring path = SavedPath();
  for (auto _ : state) {
    std::unique_ptr<tqa::IFile> file = tqa::fileSystem()->OpenFile(path, tqa::CreateAlways | tqa::Write);
    benchmark::DoNotOptimize(file != nullptr && tqa::SaveBMP(Picture(), file.get(), tqa::CPropertyArray()));
  }
  tqa::fileSystem()->RemoveFile(path);
}

BENCHMARK(BM_SaveWholeAtPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteOverAtPath)->Unit(benchmark::kMicrosecond);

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
