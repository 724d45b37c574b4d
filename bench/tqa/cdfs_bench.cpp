// Growing a container by many small files (each opened, written and closed, which
// rewrites the table), at several counts to show the curve, beside the limit: the same
// bytes appended to one plain file. Both live in /dev/shm.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "tqa/cdfilesystem.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"

namespace {

const std::string kContent(200, 'd');

std::wstring Scratch(const char* what) {
  return tqa::towide("/dev/shm/tqa_cdfs_bench_" + std::to_string(getpid()) + what);
}

void BM_ContainerGrowth(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::wstring path = Scratch(".cdfs");
  for (auto _ : state) {
    tqa::fileSystem()->RemoveFile(path);
    tqa::CCDFileSystem fs;
    if (!fs.Create(path, false)) state.SkipWithError("create failed");
    for (int i = 0; i < files; ++i) {
      auto f = fs.OpenFile(L"/data/file" + std::to_wstring(i) + L".bin", tqa::OpenAlways | tqa::Write);
      f->Write(kContent.data(), static_cast<uint32_t>(kContent.size()));
    }
    fs.Close();
  }
  tqa::fileSystem()->RemoveFile(path);
  state.counters["us_per_file"] = benchmark::Counter(
      static_cast<double>(files) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_PlainAppend(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::wstring path = Scratch(".plain");
  for (auto _ : state) {
    tqa::CFile f;
    f.Open(path, tqa::CreateAlways | tqa::Write);
    for (int i = 0; i < files; ++i) f.Write(kContent.data(), static_cast<uint32_t>(kContent.size()));
    f.Close();
  }
  tqa::fileSystem()->RemoveFile(path);
}

}  // namespace

BENCHMARK(BM_ContainerGrowth)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainAppend)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
