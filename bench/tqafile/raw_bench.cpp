// Raw GetFrame of 640x512 16-bit frames (the frame read, and the decoding one through the
// basic filter into a view) beside pread of the same bytes from the same file; each ratio
// counter is the peer's time / ours.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "beside.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/rawfile.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 8;
// The size_t cast makes the product 64-bit on the usual platforms before it grows: 640 * 512 * 2 =
// 655,360 bytes a frame, so the sample's eight frames take 5,242,880.
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 2;

// Writes the sample on the first call only, through the initializer of a static local; both
// benchmarks then read the same file. A failed write is not reported here but shows up in Measure,
// when opening or the frame count fails.
const std::string& Sample() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_raw_bench.raw";
    tqa::reduce::CReduceObjectArray records;
    auto info = std::make_shared<tqa::reduce::CSourceInfoReduceObject>();
    info->imageWidth = info->frameWidth = info->packetWidth = kWidth;
    info->imageHeight = info->frameHeight = info->packetHeight = kHeight;
    info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
    info->dataType = tqa::EDataType::UInt16;
    records.push_back(info);
    // The raw file holds pixels alone, so their size and type go into this file beside it.
    tqa::reduce::SaveInfoFile(tqa::towide(p + ".info"), records, 0);
    if (FILE* f = std::fopen(p.c_str(), "wb")) {
      std::vector<uint16_t> pixels(size_t{kWidth} * kHeight);
      for (uint32_t i = 0; i < kFrames; ++i) {
        // Values wrap at 65,536 and shift by one from frame to frame: pixel 9363 of frame 3 is
        // 65,541 + 3, stored as 8.
        for (size_t j = 0; j < pixels.size(); ++j) pixels[j] = static_cast<uint16_t>(j * 7 + i);
        std::fwrite(pixels.data(), 2, pixels.size(), f);
      }
      std::fclose(f);
    }
    return p;
  }();
  return path;
}

// read is called with the open file, a buffer of one frame and a frame index, and must return a
// value, which DoNotOptimize keeps alive.
template <class Read>
void Measure(benchmark::State& state, Read&& read) {
  tqa::file::CRawImagerFile raw;
  const int fd = open(Sample().c_str(), O_RDONLY);
  if (!raw.Open(tqa::fileSystem(), tqa::towide(Sample()), 0) || raw.numFrames() != kFrames || fd < 0) {
    state.SkipWithError("no sample");
    return;
  }
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  // Each side has its own index, so both walk frames 0 to 7 in order however their calls are
  // interleaved.
  uint32_t i = 0;
  uint32_t j = 0;
  tqabench::Beside(
      state, "vs_pread", tqabench::kRate,
      [&] {
        benchmark::DoNotOptimize(read(raw, frame, i));
        benchmark::DoNotOptimize(frame.data());
        i = (i + 1) % kFrames;
      },
      [&] {
        // With no header, frame j starts at j * kFrameBytes, frame 7 at 4,587,520.
        const ssize_t n = pread(fd, frame.data(), kFrameBytes, static_cast<off_t>(j * kFrameBytes));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(frame.data());
        j = (j + 1) % kFrames;
      });
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

void BM_RawGetFrameBytes(benchmark::State& state) {
  // The buffer stays unused here: the frame is whatever GetFrame returns.
  Measure(state, [](tqa::file::CRawImagerFile& raw, std::vector<uint16_t>&, uint32_t i) { return raw.GetFrame(i); });
}

void BM_RawGetFrameDecoded(benchmark::State& state) {
  // Made once outside the timed calls and shared by them all.
  tqa::reduce::CReduceObjectArray records;
  Measure(state, [&](tqa::file::CRawImagerFile& raw, std::vector<uint16_t>& frame, uint32_t i) {
    uint8_t preset = 0;
    return raw.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), i, preset, records);
  });
}

}  // namespace

BENCHMARK(BM_RawGetFrameBytes);
BENCHMARK(BM_RawGetFrameDecoded);
