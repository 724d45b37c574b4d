#pragma once
// A call a benchmark makes that fails stops the benchmark with the call's name: a
// failed call would otherwise be timed as if it had done its work.
//
//   for (auto _ : state)
//     if (!tqabench::Check(state, converter.BaseToOutput(in, out, status, n), "BaseToOutput")) break;
//
// Only the first failure is reported (Google Benchmark takes one error a run); code that
// checks in a helper returns false up to the loop, which breaks or returns.

#include <benchmark/benchmark.h>

#include <string>

namespace tqabench {

inline bool Check(benchmark::State& state, bool ok, const char* call) {
  if (!ok && !state.error_occurred()) state.SkipWithError((std::string(call) + " failed").c_str());
  return ok;
}

}  // namespace tqabench
