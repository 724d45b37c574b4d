// A multi-gigabyte POD table (default 2 GiB; TQA_POD_BENCH_MB sets the size) generated
// in a temporary folder: loading it (the scan that builds the row index) and loading it
// and reading one cell of every row, each beside `wc -l` counting the lines of the same
// file, timed in the same iterations: the counter speed_vs_wc is wc's time over ours.
// ResidentMemory runs the load and the full read in a child process under
// `/usr/bin/time -v` (and `wc -l` likewise) and reports their maximum resident sets,
// bounded however large the table. Run by hand; the file is removed at exit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

std::string Quoted(const std::wstring& path) { return "'" + tqa::toutf8(path) + "'"; }

bool RunWc(const std::wstring& path) { return std::system(("wc -l < " + Quoted(path) + " > /dev/null").c_str()) == 0; }

// The rows of the table, and with scan one cell of each read; false when it does not load.
bool LoadTable(const std::wstring& path, bool scan, uint64_t& rows) {
  tqa::CPODFile pod;
  if (!pod.Load(tqa::fileSystem(), path, true)) return false;
  rows = pod.nDPs();
  if (scan) {
    uint64_t sum = 0;
    for (unsigned r = 0; r < pod.nDPs(); ++r) sum += static_cast<unsigned char>(pod.GetValue(2, r)[0]);
    benchmark::DoNotOptimize(sum);
  }
  return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void WcL(benchmark::State& state) {
  Table& t = GetTable();
  for (auto _ : state)
    if (!RunWc(t.path)) state.SkipWithError("wc failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * tqa::fileSystem()->GetInfo(t.path).size);
}

// Our load (and scan) timed by hand, wc -l beside it in the same iteration, outside the
// benchmark's own clock.
void BesideWc(benchmark::State& state, bool scan) {
  Table& t = GetTable();
  double ours = 0, wc = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto start = std::chrono::steady_clock::now();
    if (!RunWc(t.path)) state.SkipWithError("wc failed");
    wc += Seconds(start);
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    uint64_t rows = 0;
    if (!LoadTable(t.path, scan, rows) || rows != t.rows) state.SkipWithError("load failed");
    ours += Seconds(start);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * tqa::fileSystem()->GetInfo(t.path).size);
  state.counters["wc_ms"] = 1000 * wc / static_cast<double>(state.iterations());
  state.counters["speed_vs_wc"] = ours > 0 ? wc / ours : 0;
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void Load(benchmark::State& state) { BesideWc(state, false); }
void LoadAndScan(benchmark::State& state) { BesideWc(state, true); }

// "Maximum resident set size (kbytes)" of a command under /usr/bin/time -v, in MiB; -1
// when it cannot be had.
double MaxResidentMiB(const std::string& command, const std::wstring& folder) {
  const std::string report = tqa::toutf8(folder) + "/time.txt";
  if (std::system(("/usr/bin/time -v -o '" + report + "' " + command + " > /dev/null").c_str()) != 0) return -1;
  std::ifstream in(report);
  std::string line;
  const std::string key = "Maximum resident set size (kbytes):";
  while (std::getline(in, line)) {
    const size_t at = line.find(key);
    if (at != std::string::npos) return std::strtod(line.c_str() + at + key.size(), nullptr) / 1024.0;
  }
  return -1;
}

std::string& SelfPath() {
  static std::string path;
  return path;
}

void ResidentMemory(benchmark::State& state) {
  Table& t = GetTable();
  double ours = -1, wc = -1;
  for (auto _ : state) {
    ours = MaxResidentMiB("'" + SelfPath() + "' --load-and-scan " + Quoted(t.path), t.folder);
    wc = MaxResidentMiB("wc -l " + Quoted(t.path), t.folder);
  }
  if (ours < 0 || wc < 0) state.SkipWithError("/usr/bin/time -v gave no figure");
  state.counters["table_MiB"] = static_cast<double>(tqa::fileSystem()->GetInfo(t.path).size) / 1048576.0;
  state.counters["max_rss_MiB"] = ours;
  state.counters["wc_max_rss_MiB"] = wc;
}

}  // namespace

BENCHMARK(WcL)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LoadAndScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// With "--load-and-scan <file>" the program only loads the table and reads a cell of every
// row: the child that ResidentMemory measures.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--load-and-scan") {
    uint64_t rows = 0;
    if (!LoadTable(tqa::towide(argv[2]), true, rows)) return 1;
    std::printf("%llu rows\n", static_cast<unsigned long long>(rows));
    return 0;
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  SelfPath() = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
