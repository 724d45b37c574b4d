// Extraction of 100 FITS frames of 640x512 16-bit into a multi-page TIFF (each frame
// read, byte-swapped and written as a page) beside copying the same file's bytes into
// another file.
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
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 100;
// 640 * 512 * 2 * 100 = 65,536,000 bytes of pixels. Both benchmarks report this figure, so their
// rates compare directly; file headers are not counted. The int64_t start keeps the product in 64
// bits.
constexpr int64_t kBytes = int64_t{kWidth} * kHeight * 2 * kFrames;

std::string Scratch(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name;
}

const std::string& Sample() {
  // Runs once, and later calls return the same path. The writer is destroyed as the lambda
  // returns, before a caller can open the file.
  static const std::string path = [] {
    const std::string p = Scratch("tqa_extract_bench.fts");
    tqa::file::CFITSFile fits;
    std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
    if (fits.Create(tqa::fileSystem(), tqa::towide(p), kWidth, kHeight, tqa::EDataType::UInt16)) {
      for (uint32_t i = 0; i < kFrames; ++i) {
        // The cast wraps modulo 65536: in frame 0, j = 9362 gives 65534 and j = 9363 gives 5.
        // Adding i makes each frame differ from the one before.
        for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint16_t>(j * 7 + i);
        fits.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight));
      }
    }
    return p;
  }();
  return path;
}

void BM_ExtractFitsToTiff(benchmark::State& state) {
  // Opened once outside the loop, so only the extraction is timed, whereas BM_CopyFile opens its
  // files on every pass.
  auto source = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(Sample()), 0);
  if (source == nullptr) {
    state.SkipWithError("no sample");
    return;
  }
  const std::wstring target = tqa::towide(Scratch("tqa_extract_bench_out"));
  for (auto _ : state) {
    // Fresh options on every pass, so nothing left by the previous extraction carries over.
    // endFrame is read back after the call and must be 99, the index of the last frame.
    tqa::file::IImagerFile::SExtractOptions options;
    const bool ok = source->Extract(tqa::fileSystem(), target, options);
    if (!ok || options.endFrame != kFrames - 1) state.SkipWithError("extraction failed");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_CopyFile(benchmark::State& state) {
  const std::string target = Scratch("tqa_extract_bench_copy");
  // Blocks of 1 MiB, so a copy of the sample's pixels takes at least 63 reads.
  std::vector<char> block(1 << 20);
  for (auto _ : state) {
    const int in = open(Sample().c_str(), O_RDONLY);
    // O_TRUNC empties the target, so every pass writes the whole file anew.
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) {
      state.SkipWithError("cannot open");
      break;
    }
    for (ssize_t n; (n = read(in, block.data(), block.size())) > 0;) {
      // Anything less than the full block counts as a failure; the remainder is not retried.
      if (write(out, block.data(), static_cast<size_t>(n)) != n) state.SkipWithError("short write");
    }
    close(in);
    close(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

BENCHMARK(BM_ExtractFitsToTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond);

}  // namespace
