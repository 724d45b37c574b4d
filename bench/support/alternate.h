#pragma once
// The kit and its peers measured in turn, one call of each per round, so that other work
// on a shared machine slows them alike. The benchmark's manual time is the kit's; for each
// peer a counter gives the kit's time over the peer's (1: as fast, above 1 slower).
//
//   tqabench::Alternate(state, [&] { kit(); }, {{"x_pread", [&] { pread(...); }}});
//
// Register with ->UseManualTime().

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tqabench {

struct SPeer {
  std::string counter;
  std::function<void()> run;
};

template <class Kit>
void Alternate(benchmark::State& state, Kit&& kit, std::vector<SPeer> peers) {
  using Clock = std::chrono::steady_clock;
  // One warm-up round outside the clocks: first-touch page faults and table builds.
  kit();
  for (SPeer& p : peers) p.run();
  double kitSeconds = 0;
  std::vector<double> peerSeconds(peers.size(), 0.0);
  for (auto _ : state) {
    const auto k0 = Clock::now();
    kit();
    benchmark::ClobberMemory();
    const double k = std::chrono::duration<double>(Clock::now() - k0).count();
    kitSeconds += k;
    state.SetIterationTime(k);
    for (size_t i = 0; i < peers.size(); ++i) {
      const auto p0 = Clock::now();
      peers[i].run();
      benchmark::ClobberMemory();
      peerSeconds[i] += std::chrono::duration<double>(Clock::now() - p0).count();
    }
  }
  for (size_t i = 0; i < peers.size(); ++i)
    if (kitSeconds > 0 && peerSeconds[i] > 0) state.counters[peers[i].counter] = kitSeconds / peerSeconds[i];
}

}  // namespace tqabench
