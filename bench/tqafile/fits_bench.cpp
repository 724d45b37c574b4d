// FITS GetFrame of a 640x512 16-bit frame (read, byte swap, unsigned offset, copy into
// the caller's view) beside pread of the same bytes from the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/fitsfile.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 8;

const std::string& Sample() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_fits_bench.fts";
    tqa::file::CFITSFile fits;
    std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
    if (fits.Create(tqa::fileSystem(), tqa::towide(p), kWidth, kHeight, tqa::EDataType::UInt16)) {
      for (uint32_t i = 0; i < kFrames; ++i) {
        for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint16_t>(j * 7 + i);
        fits.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight));
      }
    }
    return p;
  }();
  return path;
}

void BM_FitsGetFrame(benchmark::State& state) {
  tqa::file::CFITSFile fits;
  if (!fits.Open(tqa::fileSystem(), tqa::towide(Sample()))) {
    state.SkipWithError("no sample");
    return;
  }
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  uint32_t i = 0;
  for (auto _ : state) {
    const bool ok = fits.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), i);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(frame.data());
    i = (i + 1) % kFrames;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 2);
}

void BM_Pread(benchmark::State& state) {
  const int fd = open(Sample().c_str(), O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("no sample");
    return;
  }
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  const size_t bytes = frame.size() * 2;
  uint32_t i = 0;
  for (auto _ : state) {
    const ssize_t n = pread(fd, frame.data(), bytes, static_cast<off_t>(2880 + i * bytes));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(frame.data());
    i = (i + 1) % kFrames;
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_FitsGetFrame);
BENCHMARK(BM_Pread);

}  // namespace
