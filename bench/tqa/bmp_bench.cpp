// LoadBMP beside OpenCV's bitmap decoder (when the benchmark was built with OpenCV) and
// beside a plain copy of the pixel bytes, the limit; a 640 x 512 bitmap read from its file
// beside a plain reader of the same file (one fread of its pixels into the frame, then the
// rows turned top-down and blue-green-red swapped in place), the ratio kit / plain as the
// counter vs_plain, both frames compared first, and beside that read alone (vs_fread, the
// floor: no swap, rows left bottom-up); a picture saved whole at a path (a new
// file synced and renamed over the old one) beside the same bytes written over it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "beside.h"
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

std::string ScratchPath(const char* name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr ? folder : "/tmp") + "/" + name;
}

// What a plain C reader of an uncompressed bottom-up 24-bit bitmap does: the header, the
// frame allocated and the pixels read into it in one go, then each pair of rows exchanged
// with their pixels turned round.
bool PlainRead(const std::string& path, std::unique_ptr<uint8_t[]>& frame, bool swap = true) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t h[54];
  bool ok = std::fread(h, 1, 54, f) == 54;
  const auto get32 = [&h](int at) {
    return uint32_t{h[at]} | uint32_t{h[at + 1]} << 8 | uint32_t{h[at + 2]} << 16 | uint32_t{h[at + 3]} << 24;
  };
  const uint64_t width = get32(18), height = get32(22), row = 3 * width;
  ok = ok && row % 4 == 0 && std::fseek(f, get32(10), SEEK_SET) == 0;
  frame.reset(new uint8_t[row * height]);
  ok = ok && std::fread(frame.get(), 1, row * height, f) == row * height;
  std::fclose(f);
  for (uint64_t top = 0, bottom = height - 1; ok && swap && top <= bottom && bottom < height; ++top, --bottom) {
    uint8_t* a = frame.get() + top * row;
    uint8_t* b = frame.get() + bottom * row;
    for (uint64_t x = 0; x < row; x += 3) {
      const uint8_t a0 = a[x], a2 = a[x + 2], a1 = a[x + 1];
      a[x] = b[x + 2], a[x + 1] = b[x + 1], a[x + 2] = b[x];
      b[x] = a2, b[x + 1] = a1, b[x + 2] = a0;
    }
  }
  return ok;
}

const std::string& File640x512() {
  static const std::string path = [] {
    const uint64_t w = 640, h = 512;
    std::vector<uint8_t> pixels(w * h * 3);
    std::mt19937 rng(6);
    for (auto& p : pixels) p = static_cast<uint8_t>(rng());
    const std::string p = ScratchPath("bmp_bench_640x512.bmp");
    return tqa::SaveBitmapFile(tqa::TypedImageView(pixels.data(), tqa::EDataType::RGB24, w, h), tqa::fileSystem(),
                               tqa::towide(p))
               ? p
               : std::string();
  }();
  return path;
}

void LoadBMPFileBeside(benchmark::State& state, bool swap) {
  const std::string& path = File640x512();
  const std::wstring wide = tqa::towide(path);
  tqa::TypedImage image;
  std::unique_ptr<uint8_t[]> plain;
  const auto kit = [&] {
    const std::unique_ptr<tqa::IFile> file = tqa::fileSystem()->OpenFile(wide, tqa::OpenExisting | tqa::Read);
    image = tqa::TypedImage();
    return file != nullptr && tqa::LoadBMP(file.get(), image);
  };
  const auto peer = [&] { return PlainRead(path, plain, swap); };
  if (path.empty() || !kit() || !PlainRead(path, plain) || image.blockSize() != 640 * 512 * 3 ||
      std::memcmp(image.data, plain.get(), image.blockSize()) != 0) {
    state.SkipWithError("the kit's frame differs from the plain reader's");
    return;
  }
  tqabench::Beside(state, swap ? "vs_plain" : "vs_fread", tqabench::kTime, kit, peer);
}

void BM_LoadBMPFile640x512VsPlain(benchmark::State& state) { LoadBMPFileBeside(state, true); }
void BM_LoadBMPFile640x512VsFread(benchmark::State& state) { LoadBMPFileBeside(state, false); }
BENCHMARK(BM_LoadBMPFile640x512VsPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBMPFile640x512VsFread)->Unit(benchmark::kMicrosecond);

std::wstring SavedPath() { return tqa::towide(ScratchPath("bmp_bench_saved.bmp")); }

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
