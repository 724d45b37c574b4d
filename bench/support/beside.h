#pragma once
// A kernel measured beside its peer in the same run: the benchmark times the kernel, and
// then the peer runs as many times; the ratio of the two wall times becomes a counter of
// the benchmark, so the figure quoted for a kernel is the one its program printed.
//
//   tqabench::Beside(state, "vs_memcpy", tqabench::kRate, [&] { kernel(); }, [&] { memcpy(...); });
//
// kRate reports peer time / kernel time (1 = as fast as the peer, above 1 faster);
// kTime reports kernel time / peer time (1 = as slow as the peer, above 1 slower).
// A kernel or peer that returns bool says false where a call of it failed: the benchmark
// then stops with that error (its own, given through Check, or a plain one).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <type_traits>

#include "checked.h"

namespace tqabench {

enum RatioKind { kRate, kTime };

// f(), true for one that returns nothing; what names it where it fails.
template <class F>
bool RanWell(benchmark::State& state, F& f, const char* what) {
  if constexpr (std::is_same_v<std::invoke_result_t<F&>, bool>) {
    return Check(state, f(), what);
  } else {
    f();
    return true;
  }
}

template <class Kernel, class Peer>
void Beside(benchmark::State& state, const char* counter, RatioKind kind, Kernel&& kernel, Peer&& peer) {
  using Clock = std::chrono::steady_clock;
  // Both warmed up once outside the clocks, so neither pays first-touch page faults.
  if (!RanWell(state, kernel, "the measured call") || !RanWell(state, peer, "the peer")) return;
  const auto k0 = Clock::now();
  for (auto _ : state) {
    if (!RanWell(state, kernel, "the measured call")) return;
    benchmark::ClobberMemory();
  }
  const double kernelSeconds = std::chrono::duration<double>(Clock::now() - k0).count();
  const int64_t n = static_cast<int64_t>(state.iterations());
  const auto p0 = Clock::now();
  for (int64_t i = 0; i < n; ++i) {
    if (!RanWell(state, peer, "the peer")) return;
    benchmark::ClobberMemory();
  }
  const double peerSeconds = std::chrono::duration<double>(Clock::now() - p0).count();
  if (kernelSeconds > 0 && peerSeconds > 0) {
    state.counters[counter] = kind == kRate ? peerSeconds / kernelSeconds : kernelSeconds / peerSeconds;
  }
}

}  // namespace tqabench
