// The log's writes to a file beside a raw fwrite of the same bytes (the stamped line as
// the log writes it) to a file of the same folder, on one thread and on eight.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tqa/log.h"
#include "tqa/strings.h"

namespace {

namespace fs = std::filesystem;

const std::string kText = "CImagerFile::GetFrame: frame 1234 of 5000 read in 0.8 ms";

// A scratch folder for one benchmark, removed with its files at the end.
class Scratch {
 public:
  explicit Scratch(const char* name)
      : dir_(fs::temp_directory_path() / (std::string("tqa-log-bench-") + name)) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string file() const { return (dir_ / "out.log").string(); }

 private:
  fs::path dir_;
};

std::string StampedLine() { return tqa::CLog::TimeStamp() + kText + "\r\n"; }

void BM_LogWriteLine(benchmark::State& state) {
  static Scratch* scratch = nullptr;
  static tqa::CLog* log = nullptr;
  if (state.thread_index() == 0) {
    scratch = new Scratch("writeline");
    log = new tqa::CLog;
    log->SetFile(tqa::towide(scratch->file()));
  }
  for (auto _ : state) log->WriteLine(kText);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(StampedLine().size()));
  if (state.thread_index() == 0) {
    delete log;
    delete scratch;
  }
}

void BM_LogWrite(benchmark::State& state) {
  static Scratch* scratch = nullptr;
  static tqa::CLog* log = nullptr;
  const std::string line = StampedLine();
  if (state.thread_index() == 0) {
    scratch = new Scratch("write");
    log = new tqa::CLog;
    log->SetFile(tqa::towide(scratch->file()));
  }
  for (auto _ : state) log->Write(line);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
  if (state.thread_index() == 0) {
    delete log;
    delete scratch;
  }
}

void BM_Fwrite(benchmark::State& state) {
  static Scratch* scratch = nullptr;
  static FILE* out = nullptr;
  const std::string line = StampedLine();
  if (state.thread_index() == 0) {
    scratch = new Scratch("fwrite");
    out = std::fopen(scratch->file().c_str(), "ab");
  }
  for (auto _ : state) std::fwrite(line.data(), 1, line.size(), out);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
  if (state.thread_index() == 0) {
    std::fclose(out);
    delete scratch;
  }
}

// The stamp alone: the part of WriteLine that Write does not do.
void BM_TimeStamp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tqa::CLog::TimeStamp());
}

}  // namespace

BENCHMARK(BM_TimeStamp);
BENCHMARK(BM_LogWriteLine)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_LogWrite)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Fwrite)->Threads(1)->Threads(8)->UseRealTime();
