// SEQ-ULKA GetFrame of a big-endian 640x512 recording (the frame's blocks read and
// reversed, its record objects, the pixels read and byte-swapped) beside pread of the
// frame's pixel bytes from the same file; the ratio counter is the peer's time / ours.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framepread.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/sequlkafile.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 8;
constexpr uint64_t kPixelBytes = uint64_t{kWidth} * kHeight * 2;
constexpr uint64_t kFrameBytes = kPixelBytes + sizeof(tqa::ULKA::SAllBlocks);

// Blocks first, pixels last, everything big-endian.
std::string WriteSample() {
  const char* tmp = std::getenv("TMPDIR");
  std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_sequlka_bench.seq";
  auto b = std::make_unique<tqa::ULKA::SAllBlocks>();
  std::memset(b.get(), 0, sizeof *b);
  std::memcpy(b->header.magic, "AI01", 5);
  b->header.pixelOffset = sizeof *b;
  b->header.parametersOffset = sizeof b->header;
  b->header.timingOffset = b->header.parametersOffset + sizeof b->parameters;
  b->header.trailerOffset = b->header.timingOffset + sizeof b->timing;
  b->header.rows = kHeight;
  b->header.columns = kWidth;
  b->timing.timeSeconds = 1700021600;
  b->header.Reverse();
  b->timing.Reverse();
  if (FILE* f = std::fopen(p.c_str(), "wb")) {
    std::vector<uint16_t> pixels(size_t{kWidth} * kHeight);
    for (uint32_t i = 0; i < kFrames; ++i) {
      for (size_t j = 0; j < pixels.size(); ++j) pixels[j] = static_cast<uint16_t>(((j * 7 + i) & 0xFFF) << 8);
      std::fwrite(b.get(), sizeof *b, 1, f);
      std::fwrite(pixels.data(), 2, pixels.size(), f);
    }
    std::fclose(f);
  }
  return p;
}

void BM_SeqUlkaGetFrame(benchmark::State& state) {
  const std::string sample = WriteSample();
  tqa::file::CSEQULKAImagerFile seq;
  const int fd = open(sample.c_str(), O_RDONLY);
  if (!seq.Open(tqa::fileSystem(), tqa::towide(sample), 0) || fd < 0 || seq.numFrames() != kFrames) {
    state.SkipWithError("no sample");
    if (fd >= 0) close(fd);
    std::remove(sample.c_str());
    return;
  }
  tqabench::GetFrameBesidePread(state, seq, fd, [](uint32_t j) {
    return j * kFrameBytes + sizeof(tqa::ULKA::SAllBlocks);
  });
  close(fd);
  seq.Close();
  std::remove(sample.c_str());
}

}  // namespace

BENCHMARK(BM_SeqUlkaGetFrame);
