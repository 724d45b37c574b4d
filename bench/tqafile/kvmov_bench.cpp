// KVMOV GetFrame of a big-endian ("BytOrd" "HL") 640x512 16-bit recording (the map entry,
// the frame-info record, the pixels read and byte-swapped) beside pread of the same frame
// bytes followed by a byte-swap loop over them; the ratio counter is the peer's time / ours.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "beside.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

// Writes a small recording to the temporary folder, opens it both through the KVMOV class and as a
// plain descriptor, and times one frame read on each side. The two sides fill the same buffer and
// step through the frames cyclically. The peer computes its own file offsets, so it depends on the
// header length that WriteSample hands back.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 8;
constexpr uint64_t kFrameBytes = uint64_t{kWidth} * kHeight * 2;

// Returns the path even when the file cannot be created; the caller's open checks then report the
// failure.
std::string WriteSample(uint64_t& headerSize) {
  const char* tmp = std::getenv("TMPDIR");
  std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_kvmov_bench.kvmov";
  const std::string header = "HdSize auto\r\nKeyWrd IMG\r\nxPixls 640\r\nyPixls 512\r\nDaType UInt16\r\n"
                             "BytOrd HL\r\nDATA\r\n";
  // The pixels follow the header directly, so its length (81 bytes) is also the offset of frame 0.
  headerSize = header.size();
  if (FILE* f = std::fopen(p.c_str(), "wb")) {
    std::fwrite(header.data(), 1, header.size(), f);
    std::vector<uint16_t> pixels(size_t{kWidth} * kHeight);
    for (uint32_t i = 0; i < kFrames; ++i) {
      // Twelve-bit values shifted up by four; adding i makes the frames differ.
      for (size_t j = 0; j < pixels.size(); ++j) pixels[j] = static_cast<uint16_t>(((j * 7 + i) & 0xFFF) << 4);
      std::fwrite(pixels.data(), 2, pixels.size(), f);
    }
    std::fclose(f);
  }
  return p;
}

void BM_KvmovGetFrame(benchmark::State& state) {
  uint64_t headerSize = 0;
  const std::string sample = WriteSample(headerSize);
  tqa::file::CKVMOVImagerFile kv;
  const int fd = open(sample.c_str(), O_RDONLY);
  // The header size must match too, or the peer would read other bytes than GetFrame.
  if (!kv.Open(tqa::fileSystem(), tqa::towide(sample), 0) || fd < 0 || kv.numFrames() != kFrames ||
      kv.headerSize(0) != headerSize) {
    state.SkipWithError("no sample");
    if (fd >= 0) close(fd);
    std::remove(sample.c_str());
    return;
  }
  tqa::reduce::CReduceObjectArray records;
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  // Each side has its own counter, so neither skips frames when the other runs.
  uint32_t i = 0;
  uint32_t j = 0;
  tqabench::Beside(
      state, "vs_pread_swap", tqabench::kRate,
      [&] {
        uint8_t preset = 0;
        const bool ok = kv.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), i,
                                    preset, records);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(frame.data());
        i = (i + 1) % kFrames;
      },
      [&] {
        // Frame 2 starts at 81 + 2 * 655360 = 1310801.
        const auto at = static_cast<off_t>(headerSize + j * kFrameBytes);
        const ssize_t n = pread(fd, frame.data(), kFrameBytes, at);
        // The cast drops the bits above 16 left by integer promotion: 0x1234 becomes 0x3412.
        for (uint16_t& v : frame) v = static_cast<uint16_t>((v >> 8) | (v << 8));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(frame.data());
        j = (j + 1) % kFrames;
      });
  close(fd);
  kv.Close();
  std::remove(sample.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

}  // namespace

BENCHMARK(BM_KvmovGetFrame);
