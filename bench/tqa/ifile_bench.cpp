// Bulk transfers of a memory file beside memcpy of the same bytes, and a byte-swapping
// array read beside a plain byte-swap loop over the same elements.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tqa/memfile.h"

namespace {

// Times 8 MiB transfers through a CMemFile against peers that do the same work on plain vectors.
// Setup happens before each loop: a patterned source is attached to the file for reading, or the
// file is sized for writing. The timed body then rewinds and moves the whole block. Throughput is
// iterations times kBytes in every benchmark, so the rates compare directly, also between the
// swapping pairs at each element width.
constexpr size_t kBytes = 8 << 20;

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // The cast keeps the low byte, so i = 7 gives 259 - 256 = 3. As 37 is odd, the values run
  // through all 256 bytes before repeating.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37);
  return v;
}

void BM_MemFileRead(benchmark::State& state) {
  std::vector<uint8_t> source = Pattern(kBytes), out(kBytes);
  tqa::CMemFile f;
  f.Attach(source.data(), source.size(), false);
  for (auto _ : state) {
    // Without the rewind, the second pass would start where the first one ended, with nothing left
    // to read.
    f.SeekToBegin();
    benchmark::DoNotOptimize(f.Read(out.data(), kBytes));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_MemFileWrite(benchmark::State& state) {
  std::vector<uint8_t> source = Pattern(kBytes);
  tqa::CMemFile f;
  // Sizing the file before the loop keeps its growth out of the timing; each pass overwrites the
  // same kBytes.
  f.SetSize(kBytes);
  for (auto _ : state) {
    f.SeekToBegin();
    benchmark::DoNotOptimize(f.Write(source.data(), kBytes));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> source = Pattern(kBytes), out(kBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), source.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

template <typename T>
void BM_ReadArraySwapped(benchmark::State& state) {
  std::vector<uint8_t> source = Pattern(kBytes);
  std::vector<T> out(kBytes / sizeof(T));
  tqa::CMemFile f;
  f.Attach(source.data(), source.size(), false);
  f.swapBytes = true;
  for (auto _ : state) {
    f.SeekToBegin();
    // ReadArray takes an element count and an element size: uint16_t gives 4,194,304 elements of 2
    // bytes, which is kBytes again.
    benchmark::DoNotOptimize(f.ReadArray(out.data(), static_cast<uint32_t>(out.size()), sizeof(T)));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

template <typename T>
T Swap(T v) {
  // T must be 2, 4 or 8 bytes wide, the sizes these branches cover. For uint16_t, 0x1234 becomes
  // 0x3412.
  if constexpr (sizeof(T) == 2) return __builtin_bswap16(v);
  if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
  if constexpr (sizeof(T) == 8) return __builtin_bswap64(v);
}

// The peer: copy the bytes out, then swap each element in a plain loop.
template <typename T>
void BM_CopyAndSwapLoop(benchmark::State& state) {
  std::vector<uint8_t> source = Pattern(kBytes);
  std::vector<T> out(kBytes / sizeof(T));
  for (auto _ : state) {
    // The copy also restores the source order on each pass; swapping in place alone would undo
    // itself every second time.
    std::memcpy(out.data(), source.data(), kBytes);
    for (T& v : out) v = Swap(v);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(BM_MemFileRead);
BENCHMARK(BM_MemFileWrite);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_ReadArraySwapped<uint16_t>);
BENCHMARK(BM_CopyAndSwapLoop<uint16_t>);
BENCHMARK(BM_ReadArraySwapped<uint32_t>);
BENCHMARK(BM_CopyAndSwapLoop<uint32_t>);
BENCHMARK(BM_ReadArraySwapped<uint64_t>);
BENCHMARK(BM_CopyAndSwapLoop<uint64_t>);
