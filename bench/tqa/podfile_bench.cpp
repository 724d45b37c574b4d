// A multi-gigabyte POD table (default 2 GiB; TQA_POD_BENCH_MB sets the size) generated
// in a temporary folder: loading it (the row index) and scanning every row (one cell of
// each), beside `wc -l` counting the lines of the same file. Peak resident memory
// (getrusage) is reported after each, so that a table far larger than memory shows its
// bounded footprint. Run by hand; the file is removed at exit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tqa/filesystem.h"
#include "tqa/podfile.h"
#include "tqa/strings.h"

namespace {

struct Table {
  std::wstring folder;
  std::wstring path;
  uint64_t rows = 0;
  Table() {
    const char* mb = std::getenv("TQA_POD_BENCH_MB");
    const uint64_t bytes = (mb != nullptr ? std::strtoull(mb, nullptr, 10) : 2048) << 20;
    folder = tqa::fileSystem()->CreateTempDirectory();
    path = folder + L"/frames.pod";
    std::unique_ptr<tqa::IFile> f = tqa::fileSystem()->OpenFile(path, tqa::CreateAlways | tqa::Write);
    std::string block = "HdSize auto\r\nKeyWrd POD\r\nNumDPs auto\r\nNParam 6\r\nPNSize 20\r\nDATA\r\n";
    block += "Frame\tTime\tX\tY\tTemp\tNote\r\n";
    uint64_t written = 0;
    uint32_t x = 1;
    while (written < bytes) {
      for (int i = 0; i < 4096; ++i, ++rows) {
        x = x * 1664525u + 1013904223u;
        block += std::to_string(rows) + "\t" + std::to_string(rows * 33) + ".333\t" + std::to_string(x % 640) +
                 "\t" + std::to_string((x >> 10) % 480) + "\t" + std::to_string(20 + (x >> 20) % 100) +
                 ".25\t\"frame of the sequence recorded at the test range\"\r\n";
      }
      f->Write(block.data(), static_cast<uint32_t>(block.size()));
      written += block.size();
      block.clear();
    }
    f->Close();
  }
  ~Table() { tqa::fileSystem()->RemoveDir(folder, true); }
};

Table& GetTable() {
  static Table table;
  return table;
}

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void WcL(benchmark::State& state) {
  Table& t = GetTable();
  const std::string command = "wc -l < '" + tqa::toutf8(t.path) + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * tqa::fileSystem()->GetInfo(t.path).size);
}

void Load(benchmark::State& state) {
  Table& t = GetTable();
  for (auto _ : state) {
    tqa::CPODFile pod;
    if (!pod.Load(tqa::fileSystem(), t.path, true) || pod.nDPs() != t.rows) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * tqa::fileSystem()->GetInfo(t.path).size);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void LoadAndScan(benchmark::State& state) {
  Table& t = GetTable();
  for (auto _ : state) {
    tqa::CPODFile pod;
    if (!pod.Load(tqa::fileSystem(), t.path, true)) state.SkipWithError("load failed");
    uint64_t sum = 0;
    for (unsigned r = 0; r < pod.nDPs(); ++r) sum += static_cast<unsigned char>(pod.GetValue(2, r)[0]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * tqa::fileSystem()->GetInfo(t.path).size);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}

}  // namespace

BENCHMARK(WcL)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(LoadAndScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
