// A frame map walked from start to end, every element read and changed (what a reader
// does when it renumbers a recording), beside the same bytes read, changed and written
// back with pread/pwrite in 512 KiB pieces: the map's window moves against the plainest
// use of the file.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "beside.h"
#include "tqafile/framemaps.h"

namespace {

constexpr uint32_t kElements = 10'000'000;
constexpr size_t kPiece = 512 * 1024;

void BM_SequentialReadModify(benchmark::State& state) {
  tqa::file::TZRKPresetMap map;
  for (uint32_t i = 0; i < kElements; ++i) map[i] = tqa::file::SZRKPresetInfo{static_cast<uint8_t>(i & 7), i};

  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/framemapsXXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    state.SkipWithError("no scratch file");
    return;
  }
  ::unlink(name.c_str());
  std::vector<tqa::file::SZRKPresetInfo> piece(kPiece / sizeof(tqa::file::SZRKPresetInfo));
  const off_t total = static_cast<off_t>(kElements) * sizeof(tqa::file::SZRKPresetInfo);
  for (off_t at = 0; at < total; at += kPiece)
    if (::pwrite(fd, piece.data(), static_cast<size_t>(std::min<off_t>(kPiece, total - at)), at) < 0) break;

  tqabench::Beside(
      state, "vs_pread_pwrite", tqabench::kRate,
      [&] {
        for (uint32_t i = 0; i < kElements; ++i) map[i].frame += 1;
      },
      [&] {
        for (off_t at = 0; at < total; at += kPiece) {
          const size_t bytes = static_cast<size_t>(std::min<off_t>(kPiece, total - at));
          if (::pread(fd, piece.data(), bytes, at) != static_cast<ssize_t>(bytes)) break;
          for (size_t k = 0; k < bytes / sizeof(piece[0]); ++k) piece[k].frame += 1;
          if (::pwrite(fd, piece.data(), bytes, at) != static_cast<ssize_t>(bytes)) break;
        }
      });
  ::close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total);
}
BENCHMARK(BM_SequentialReadModify)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
