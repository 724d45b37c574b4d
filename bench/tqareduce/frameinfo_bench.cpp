// Filling the frame info record's named entries the way the frame filters do, one frame
// after another: Clear, then 50 Add calls of named entries. Every Add checks the four
// reserved names and scans the list for its name (ASCII case ignored), so a frame costs
// about 50 * 25 name comparisons. Beside it the same 50 entries pushed onto a
// std::vector without any look-up, the limit for a list that keeps its entries as text.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "tqareduce/frameinfo.h"

namespace {

constexpr int kEntries = 50;
constexpr int kFrames = 100000;

struct SSource {
  std::vector<std::string> names, values, units, types;
  SSource() {
    for (int i = 0; i < kEntries; ++i) {
      names.push_back(fmt::format("SensorField{:02}", i));
      values.push_back(fmt::format("{}", 20.0 + i * 0.25));
      units.push_back(i % 2 ? "C" : "us");
      types.push_back(i % 3 ? "float" : "int");
    }
  }
};

const SSource& Source() {
  static const SSource source;
  return source;
}

void BM_FrameInfoAdd(benchmark::State& state) {
  const SSource& s = Source();
  tqa::reduce::CFrameInfoExtra extra;
  for (auto _ : state) {
    extra.Clear();
    for (int i = 0; i < kEntries; ++i) extra.Add(s.names[i], s.values[i], s.units[i], s.types[i]);
    benchmark::DoNotOptimize(extra.nValues());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_VectorPushBack(benchmark::State& state) {
  const SSource& s = Source();
  std::vector<tqa::reduce::CFrameInfoExtra::SEntry> entries;
  for (auto _ : state) {
    entries.clear();
    for (int i = 0; i < kEntries; ++i) entries.push_back({s.names[i], s.values[i], s.units[i], s.types[i], ""});
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

}  // namespace

// One iteration is one frame.
BENCHMARK(BM_VectorPushBack)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameInfoAdd)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
