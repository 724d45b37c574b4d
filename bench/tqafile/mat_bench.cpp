// MAT GetFrame of a 640x512 frame (read of the column-ordered doubles, transposition into
// the caller's rows) beside memcpy of the frame's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/matfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

// Compares reading a frame of doubles through the MAT class with a plain memory copy of the same
// size. The sample file is built on first use and then read cyclically, one frame per iteration.
// The two are separate benchmarks, so they are compared through the bytes per second both report.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 4;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 8;

// Frames named Frame1 to Frame4, 512 rows by 640 columns, written as the format stores them.
const std::string& Sample() {
  // The static initialiser runs once, so repeated calls of the benchmark reuse the file already
  // written.
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_mat_bench.mat";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::vector<double> values(size_t{kWidth} * kHeight);
    // A failed fopen skips the loop, and the path is still returned; the Open check in
    // BM_MatGetFrame then reports it.
    for (uint32_t i = 0; f != nullptr && i < kFrames; ++i) {
      const std::string name = "Frame" + std::to_string(i + 1);
      // Rows come before columns, and the name length counts the terminating zero: 7 for "Frame1".
      const int32_t header[5] = {0, static_cast<int32_t>(kHeight), static_cast<int32_t>(kWidth), 0,
                                 static_cast<int32_t>(name.size() + 1)};
      // With columns stored one after another, j = 512 is the top of the second column.
      for (size_t j = 0; j < values.size(); ++j) values[j] = static_cast<double>(j * 3 + i);
      std::fwrite(header, sizeof header, 1, f);
      std::fwrite(name.c_str(), name.size() + 1, 1, f);
      std::fwrite(values.data(), kBytes, 1, f);
    }
    if (f != nullptr) std::fclose(f);
    return p;
  }();
  return path;
}

void BM_MatGetFrame(benchmark::State& state) {
  tqa::file::CMATImagerFile mat;
  if (!mat.Open(tqa::fileSystem(), tqa::towide(Sample()), 0) || mat.numFrames() != kFrames) {
    state.SkipWithError("no sample");
    return;
  }
  tqa::reduce::CReduceObjectArray records;
  std::vector<double> frame(size_t{kWidth} * kHeight);
  uint32_t i = 0;
  for (auto _ : state) {
    uint8_t preset = 0;
    const bool ok =
        mat.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::Flt64, kWidth, kHeight), i, preset, records);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(frame.data());
    i = (i + 1) % kFrames;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<double> source(size_t{kWidth} * kHeight, 1.0), frame(size_t{kWidth} * kHeight);
  for (auto _ : state) {
    std::memcpy(frame.data(), source.data(), kBytes);
    benchmark::DoNotOptimize(frame.data());
    // Makes the compiler treat the copied bytes as observed, so the memcpy cannot be removed.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

BENCHMARK(BM_MatGetFrame);
BENCHMARK(BM_Memcpy);

}  // namespace
