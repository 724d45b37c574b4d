#pragma once
// CI's one short run of every benchmark (scripts/bench_smoke sets TQA_BENCH_SMOKE) only
// proves that each builds and runs: a benchmark that fixes its own measuring time, its
// iterations or its largest sizes registers them through these, which then give the
// least that still runs every path once.
//
//   BENCHMARK(BM_Copy)->MinTime(tqabench::MinTime(2.0));
//   BENCHMARK(BM_Append)->Arg(tqabench::Smoke() ? 1000 : 10000);

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace tqabench {

inline bool Smoke() {
  static const bool smoke = std::getenv("TQA_BENCH_SMOKE") != nullptr;
  return smoke;
}

inline double MinTime(double seconds) { return Smoke() ? 0.001 : seconds; }
inline benchmark::IterationCount Iterations(benchmark::IterationCount n) { return Smoke() ? 1 : n; }

}  // namespace tqabench
