// Sequential read of a 256 MiB file through CFile in 512 KiB reads beside dd reading it
// with the same block size (dd run through system(), so its process start is part of
// its time).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"

namespace {

// Reads one scratch file repeatedly, through CFile and through dd, and reports both as bytes a
// second. Files() makes the file on its first call and both benchmarks share it; the static's
// destructor removes the folder at normal exit. kSize must stay a multiple of kBlock (512 blocks
// here), as the fixture writes whole blocks and the read loop expects exactly kSize bytes.
constexpr int64_t kSize = int64_t{256} << 20;
constexpr uint32_t kBlock = 512 << 10;

struct Fixture {
  std::wstring folder;
  std::wstring source;
  Fixture() {
    folder = tqa::fileSystem()->CreateTempDirectory();
    source = folder + L"/source.bin";
    auto out = tqa::CFile::Create(source, tqa::CreateAlways | tqa::EOpenMode::Write);
    std::vector<unsigned char> block(kBlock, 0x5A);
    for (int64_t done = 0; done < kSize; done += kBlock) out->Write(block.data(), kBlock);
  }
  ~Fixture() { tqa::fileSystem()->RemoveDir(folder, true); }
};

Fixture& Files() {
  static Fixture f;
  return f;
}

void BM_CFileRead(benchmark::State& state) {
  std::vector<unsigned char> buffer(kBlock);
  for (auto _ : state) {
    tqa::CFile file;
    if (!file.Open(Files().source, tqa::OpenExisting | tqa::EOpenMode::Read)) state.SkipWithError("open failed");
    int64_t total = 0;
    while (uint32_t got = file.Read(buffer.data(), kBlock)) total += got;
    // A zero from Read ends the loop, so only the total tells a full read from one cut off early.
    if (total != kSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_dd(benchmark::State& state) {
  // bs=512K is the same 524288 bytes as kBlock, so the two must be changed together.
  const std::string command = "dd if='" + tqa::toutf8(Files().source) + "' of=/dev/null bs=512K status=none";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

// Wall time is used because dd works in a child process, whose processor time is missing from the
// benchmark thread's own.
BENCHMARK(BM_CFileRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_dd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
