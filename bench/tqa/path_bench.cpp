// WildcardMatch beside its limit (one case-folding pass over the same name) and beside
// the C library's fnmatch on file-name patterns and on a backtracking-hostile pattern.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <string>

#include "tqa/path.h"

namespace {

const std::string kHostile = "*a*a*a*a*a*b";

// The floor: every character of the name looked at once, folded and compared.
void BM_FoldScan(benchmark::State& state) {
  const std::string name(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    size_t hits = 0;
    for (char c : name) hits += ((c >= 'A' && c <= 'Z') ? c + 32 : c) == 'b';
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WildcardHostile(benchmark::State& state) {
  const std::string name(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(tqa::path::WildcardMatch(kHostile, name));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WildcardHostileWide(benchmark::State& state) {
  const std::wstring pattern(kHostile.begin(), kHostile.end());
  const std::wstring name(static_cast<size_t>(state.range(0)), L'a');
  for (auto _ : state) benchmark::DoNotOptimize(tqa::path::WildcardMatch(pattern, name));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The C library on a short name of the same pattern.
void BM_FnmatchHostile(benchmark::State& state) {
  const std::string name(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(fnmatch(kHostile.c_str(), name.c_str(), FNM_CASEFOLD));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WildcardFilename(benchmark::State& state) {
  const std::string name = "Recording_2026-12-15_0001.SEQ";
  for (auto _ : state) benchmark::DoNotOptimize(tqa::path::WildcardMatch("*.seq|*.csq", name));
}

void BM_FnmatchFilename(benchmark::State& state) {
  const std::string name = "Recording_2026-12-15_0001.SEQ";
  for (auto _ : state) {
    benchmark::DoNotOptimize(fnmatch("*.seq", name.c_str(), FNM_CASEFOLD) == 0 ||
                             fnmatch("*.csq", name.c_str(), FNM_CASEFOLD) == 0);
  }
}

}  // namespace

BENCHMARK(BM_FoldScan)->Arg(100000);
BENCHMARK(BM_WildcardHostile)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WildcardHostileWide)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WildcardHostile)->Arg(40);
BENCHMARK(BM_FnmatchHostile)->Arg(40);
BENCHMARK(BM_WildcardFilename);
BENCHMARK(BM_FnmatchFilename);
