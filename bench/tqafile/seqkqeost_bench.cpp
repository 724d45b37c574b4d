// SEQ-KQE-OST GetFrame of a 640x512 window of a big-endian recording (the frame's header
// read and turned around, its record objects, the window's rows read and byte-swapped)
// beside pread of the window's pixel bytes from the same file; the ratio counter is the
// peer's time / ours. Argument 0: stored rows of 660 pixels, the window inside them;
// argument 1: stored rows as wide as the window, read in one piece.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framepread.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/kqefile.h"
#include "tqafile/seqkqeostfile.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 8;

struct SSample {
  std::string path;
  uint32_t elementSize = 0;
  uint32_t dataOffset = 0;
  uint32_t windowStart = 0;
};

// One frames entry of kFrames elements: big-endian headers, then the stored rows.
SSample WriteSample(bool windowed) {
  const char* tmp = std::getenv("TMPDIR");
  SSample s;
  s.path = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_seqkqeost_bench.kqe";
  const uint16_t rowLength = windowed ? kWidth + 20 : kWidth;
  const uint16_t firstColumn = windowed ? 10 : 0;
  const uint16_t firstRow = windowed ? 4 : 0;
  const uint32_t rows = firstRow + kHeight;
  s.elementSize = static_cast<uint32_t>(sizeof(tqa::Ostrel::SBasicData) + 2u * rowLength * rows);
  s.windowStart = static_cast<uint32_t>(sizeof(tqa::Ostrel::SBasicData) + 2u * (firstRow * rowLength + firstColumn));
  tqa::Ostrel::SBasicData h;
  std::memset(&h, 0, sizeof h);
  h.geometricInfo.byteOrderWord = 2;
  h.geometricInfo.rowLength = rowLength;
  h.geometricInfo.firstColumn = firstColumn;
  h.geometricInfo.lastColumn = firstColumn + kWidth - 1;
  h.geometricInfo.firstRow = firstRow;
  h.geometricInfo.lastRow = firstRow + kHeight - 1;
  h.imageInfo.timeSeconds = 1700000000;
  h.ByteSwap();
  std::vector<uint8_t> element(s.elementSize);
  tqa::CKQEFile kqe;
  if (!kqe.Create(tqa::fileSystem(), tqa::towide(s.path))) return s;
  const uint32_t index = kqe.CreateIndex(1, 3, 100, tqa::CKQEFile::kNone);
  if (index == tqa::CKQEFile::kNone) return s;
  tqa::CKQEFile::CIndex& entry = *kqe.entries[index];
  for (uint32_t f = 0; f < kFrames; ++f) {
    std::memcpy(element.data(), &h, sizeof h);
    for (size_t j = sizeof h; j + 1 < element.size(); j += 2) {
      element[j] = static_cast<uint8_t>(j * 7 + f);
      element[j + 1] = static_cast<uint8_t>(j >> 9);
    }
    entry.dataFile.Write(element.data(), s.elementSize);
  }
  entry.elementSize = s.elementSize;
  entry.elementCount = kFrames;
  s.dataOffset = entry.dataOffset;
  return s;
}

void BM_SeqKqeOstGetFrame(benchmark::State& state) {
  const SSample sample = WriteSample(state.range(0) == 0);
  tqa::file::CSEQKQEOSTImagerFile seq;
  const int fd = open(sample.path.c_str(), O_RDONLY);
  if (!seq.Open(tqa::fileSystem(), tqa::towide(sample.path), 0) || fd < 0 || seq.numFrames() != kFrames ||
      seq.width() != kWidth || seq.height() != kHeight) {
    state.SkipWithError("no sample");
    if (fd >= 0) close(fd);
    std::remove(sample.path.c_str());
    return;
  }
  tqabench::GetFrameBesidePread(state, seq, fd, [&](uint32_t j) {
    return sample.dataOffset + uint64_t{j} * sample.elementSize + sample.windowStart;
  });
  close(fd);
  seq.Close();
  std::remove(sample.path.c_str());
}

}  // namespace

BENCHMARK(BM_SeqKqeOstGetFrame)->Arg(0)->Arg(1);
