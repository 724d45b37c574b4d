// A 256 MiB file: copied through the file-system interface beside cp, and read through
// CFile in 512 KiB reads beside dd with the same block size. The tools run through
// system(), so their process start is part of their time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "smoke.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"

namespace {

// Times whole-file copying and sequential reading, each through the library and through a
// command-line tool, on one shared source file. Files() creates that file on its first call, and
// the copies are written into the same folder, so the fixture's destructor clears them away as
// well. By the end the folder holds three files of kSize, 768 MiB together.
constexpr int64_t kSize = int64_t{256} << 20;
constexpr uint32_t kBlock = 512 << 10;

// A folder with the source file, made once and removed at exit.
struct Fixture {
  std::wstring folder;
  std::wstring source;
  Fixture() {
    folder = tqa::fileSystem()->CreateTempDirectory();
    source = folder + L"/source.bin";
    auto out = tqa::CFile::Create(source, tqa::CreateAlways | tqa::EOpenMode::Write);
    std::vector<unsigned char> block(1 << 20);
    // The product repeats every 256 bytes, so on its own it would make all 512-byte sectors alike;
    // adding the sector number i >> 9 sets neighbours apart. Byte 0 is 0, and byte 512, the first
    // of the next sector, is 1. The pattern as a whole repeats after 256 sectors, 128 KiB.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    // 256 writes of 1 MiB. kSize must stay a multiple of the block, or the last write would pass
    // it and the total checked in BM_CFileRead would no longer match.
    for (int64_t done = 0; done < kSize; done += static_cast<int64_t>(block.size()))
      out->Write(block.data(), static_cast<uint32_t>(block.size()));
  }
  ~Fixture() { tqa::fileSystem()->RemoveDir(folder, true); }
};

Fixture& Files() {
  static Fixture f;
  return f;
}

void BM_IFileSystemCopy(benchmark::State& state) {
  // One target serves every pass, so from the second pass on the copy meets an existing file, just
  // as cp does with cp.bin.
  const std::wstring target = Files().folder + L"/copy.bin";
  for (auto _ : state) {
    if (!tqa::IFileSystem::Copy(tqa::fileSystem(), Files().source, tqa::fileSystem(), target, true, nullptr, nullptr))
      state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_cp(benchmark::State& state) {
  // --reflink=never makes cp move the bytes; on a file system that can share extents it could
  // otherwise finish without copying any data.
  const std::string command = "cp --reflink=never '" + tqa::toutf8(Files().source) + "' '" +
                              tqa::toutf8(Files().folder) + "/cp.bin'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(BM_IFileSystemCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(tqabench::MinTime(2.0));
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(tqabench::MinTime(2.0));

void BM_CFileRead(benchmark::State& state) {
  std::vector<unsigned char> buffer(kBlock);
  for (auto _ : state) {
    tqa::CFile file;
    if (!file.Open(Files().source, tqa::OpenExisting | tqa::EOpenMode::Read)) state.SkipWithError("open failed");
    int64_t total = 0;
    while (uint32_t got = file.Read(buffer.data(), kBlock)) total += got;
    // Reading stops at the first zero, so a read that ends early shows only in the total.
    if (total != kSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_dd(benchmark::State& state) {
  const std::string command = "dd if='" + tqa::toutf8(Files().source) + "' of=/dev/null bs=512K status=none";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(BM_CFileRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(tqabench::MinTime(2.0));
BENCHMARK(BM_dd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(tqabench::MinTime(2.0));

}  // namespace
