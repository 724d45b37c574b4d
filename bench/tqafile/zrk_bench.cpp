// ZRK GetFrame of a paged 640x512 recording (preset map, frame header, pixels, the 14-bit
// mask, the frame's record objects) beside pread of the frame's pixel bytes from the same
// file, and PutFrame of such frames beside write of the same bytes (frame header and
// pixels); each ratio counter is the peer's time / ours.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "beside.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/zrkfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 8;
// Distance in the file from one frame to the next: the frame header plus 640 * 512 * 2 = 655360
// pixel bytes. The pread offsets and the peer's write size both rest on it.
constexpr uint64_t kFrameBytes = tqa::file::SZRKImageHeader::kSize + uint64_t{kWidth} * kHeight * 2;

// A paged file of one page, written from the layout directly.
const std::string& Sample() {
  // A function-local static, so the file is written on the first call only. The benchmark library
  // may call BM_ZrkGetFrame several times while it settles the iteration count, and the later
  // calls just get the path back.
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_zrk_bench.zrk";
    tqa::file::SZRKFileHeader h{};
    std::memcpy(h.signature, "QOR", 3);
    std::memcpy(h.version, "6.00", 4);
    h.headerSize = tqa::file::SZRKFileHeader::kSize;
    h.imageHeaderSize = tqa::file::SZRKImageHeader::kSize;
    h.pixelsPerFrame = kWidth * kHeight;
    // Counted in 16-bit words, so the header's byte size is halved before the 327680 pixels, one
    // word each, are added.
    h.frameWords = h.imageHeaderSize / 2 + kWidth * kHeight;
    h.numFrames = kFrames;
    h.width = kWidth;
    h.height = kHeight;
    h.numPages = 1;
    h.framePeriod = 0.02f;
    // The path is returned even if the file cannot be opened here; the caller finds out when it
    // opens the sample itself.
    if (FILE* f = std::fopen(p.c_str(), "wb")) {
      // Written by sizeof, while the reading side computes its offsets from kSize. The two must
      // stay equal for this header and for the frame header, or pread would land beside the
      // pixels.
      std::fwrite(&h, sizeof h, 1, f);
      std::vector<uint16_t> pixels(size_t{kWidth} * kHeight);
      for (uint32_t i = 0; i < kFrames; ++i) {
        tqa::file::SZRKImageHeader fh{};
        // Pages count from 1 here, in step with numPages = 1: all eight frames belong to the one
        // page.
        fh.pageNumber = 1;
        fh.frameCounter = i;
        // The ramp wraps at 65536 (j = 9362 gives 65534 in frame 0, j = 9363 gives 5), so many
        // pixels have bits above the low 14 and the mask has something to clear. Adding i makes
        // the frames differ.
        for (size_t j = 0; j < pixels.size(); ++j) pixels[j] = static_cast<uint16_t>(j * 7 + i);
        std::fwrite(&fh, sizeof fh, 1, f);
        std::fwrite(pixels.data(), 2, pixels.size(), f);
      }
      std::fclose(f);
    }
    return p;
  }();
  return path;
}

// Both sides cycle through the same eight frames and fill the same buffer, so file size and
// destination memory are alike and the difference left is the work GetFrame does around the
// pixels.
void BM_ZrkGetFrame(benchmark::State& state) {
  tqa::file::CZRKImagerFile zrk;
  const int fd = open(Sample().c_str(), O_RDONLY);
  if (!zrk.Open(tqa::fileSystem(), tqa::towide(Sample()), 0) || fd < 0) {
    state.SkipWithError("no sample");
    return;
  }
  tqa::reduce::CReduceObjectArray records;
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  const size_t bytes = frame.size() * 2;
  // One counter for each side, so that each walks frames 0 to 7 in order however the two calls are
  // interleaved.
  uint32_t i = 0;
  uint32_t j = 0;
  tqabench::Beside(
      state, "vs_pread", tqabench::kRate,
      [&] {
        uint8_t preset = 0;
        const bool ok = zrk.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), i,
                                     preset, records);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(frame.data());
        i = (i + 1) % kFrames;
      },
      [&] {
        // Skips the file header, j whole frames and then this frame's own header, so that only
        // pixels are read. For j = 2 that is the file header, 2 * kFrameBytes and one frame
        // header.
        const off_t at = static_cast<off_t>(tqa::file::SZRKFileHeader::kSize + j * kFrameBytes +
                                            tqa::file::SZRKImageHeader::kSize);
        const ssize_t n = pread(fd, frame.data(), bytes, at);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(frame.data());
        j = (j + 1) % kFrames;
      });
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Both sides start a new file every kRound frames, the old one deleted (not truncated,
// which makes the file system write it out), so that the disk holds at most kRound
// frames whatever the iteration count.
constexpr uint32_t kRound = 64;

void BM_ZrkPutFrame(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr ? tmp : "/tmp";
  const std::wstring path = tqa::towide(dir + "/tqa_zrk_put_bench.zrk");
  const std::string peerPath = dir + "/tqa_zrk_put_bench.raw";
  tqa::reduce::CReduceObjectArray records;
  const auto info = records.GetSourceInfo(true);
  info->imageWidth = kWidth;
  info->imageHeight = kHeight;
  info->presets[0].available = true;
  info->presets[0].frameRate = 50.0f;
  records.GetObjectOfType<tqa::reduce::CTolvaneCameraInfoReduceObject>(-1, true)->valid = true;
  // The results of this call and the next are dropped; the calls are made for the records they
  // leave in the array, which Create and PutFrame are then given.
  records.GetFrameInfo(0, true);
  records.GetObjectOfType<tqa::reduce::CTolvaneFrameInfoReduceObject>(0, true);
  tqa::file::CZRKImagerFile zrk;
  // Not const, because the peer's side puts a new descriptor here each time it starts a new file.
  int fd = open(peerPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || !zrk.Create(tqa::fileSystem(), path, records, 0)) {
    state.SkipWithError("cannot create");
    return;
  }
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint16_t>(j * 7);
  // The peer's frame is prepared once: a zeroed header area followed by the pixels. Each round can
  // then hand over kFrameBytes in a single write.
  std::vector<uint8_t> bytes(kFrameBytes);
  std::memcpy(bytes.data() + tqa::file::SZRKImageHeader::kSize, frame.data(), frame.size() * 2);
  uint32_t put = 0;
  uint32_t written = 0;
  tqabench::Beside(
      state, "vs_write", tqabench::kRate,
      [&] {
        // The count goes up before the test, so the first file is replaced ahead of frame 64 and
        // holds 63 frames; each later one holds 64, from frame 64 to 127 and so on.
        if (++put % kRound == 0) {
          zrk.Close();
          tqa::fileSystem()->RemoveFile(path);
          zrk.Create(tqa::fileSystem(), path, records, 0);
        }
        const bool ok =
            zrk.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), 0, records);
        benchmark::DoNotOptimize(ok);
      },
      [&] {
        if (++written % kRound == 0) {
          // A removed file keeps its disk blocks while a descriptor is still open on it, so it
          // takes both the close and the remove to give the space back.
          close(fd);
          std::remove(peerPath.c_str());
          fd = open(peerPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
          const uint8_t header[tqa::file::SZRKFileHeader::kSize] = {};
          benchmark::DoNotOptimize(write(fd, header, sizeof header));
        }
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(n);
      });
  zrk.Close();
  close(fd);
  tqa::fileSystem()->RemoveFile(path);
  std::remove(peerPath.c_str());
  // Counts the frame header as well as the pixels, unlike the rate of BM_ZrkGetFrame, which counts
  // pixels only.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

BENCHMARK(BM_ZrkGetFrame);
BENCHMARK(BM_ZrkPutFrame);

}  // namespace
