// ConvertArray uint16 <-> float beside memcpy, at a camera frame (640 x 512) and a large
// image (4096 x 4096). Each conversion's counter vs_memcpy is its rate over that of memcpy
// of its destination's bytes, measured right after it; bytes processed are the source's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "beside.h"
#include "tqa/convertarray.h"

namespace {

template <class D, class S>
void BM_Convert(benchmark::State& state, tqa::EDataType dt, tqa::EDataType st) {
  const auto n = static_cast<size_t>(state.range(0) * state.range(1));
  std::vector<S> src(n);
  for (size_t i = 0; i < n; ++i) src[i] = static_cast<S>(i % 60000);
  std::vector<D> dst(n);
  // The peer copies the destination's bytes: the stores bound a widening conversion.
  std::vector<D> copy(n, D{1}), copied(n);
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kRate,
      [&] {
        tqa::ConvertArray({dst.data(), dt}, {src.data(), st}, static_cast<uint32_t>(n));
        benchmark::DoNotOptimize(dst.data());
      },
      [&] {
        std::memcpy(copied.data(), copy.data(), n * sizeof(D));
        benchmark::DoNotOptimize(copied.data());
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * sizeof(S)));
}

template <class S>
void BM_Memcpy(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0) * state.range(1));
  std::vector<S> src(n, S{1});
  std::vector<S> dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n * sizeof(S));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * sizeof(S)));
}

void BM_U16ToF32(benchmark::State& state) {
  BM_Convert<float, uint16_t>(state, tqa::EDataType::Flt32, tqa::EDataType::UInt16);
}
void BM_F32ToU16(benchmark::State& state) {
  BM_Convert<uint16_t, float>(state, tqa::EDataType::UInt16, tqa::EDataType::Flt32);
}

// Other widening pairs, whose stores bound them likewise.
void BM_U8ToF32(benchmark::State& state) {
  BM_Convert<float, uint8_t>(state, tqa::EDataType::Flt32, tqa::EDataType::UInt8);
}
void BM_U16ToF64(benchmark::State& state) {
  BM_Convert<double, uint16_t>(state, tqa::EDataType::Flt64, tqa::EDataType::UInt16);
}
void BM_I32ToF64(benchmark::State& state) {
  BM_Convert<double, int32_t>(state, tqa::EDataType::Flt64, tqa::EDataType::Int32);
}
void BM_U32ToF64(benchmark::State& state) {
  BM_Convert<double, uint32_t>(state, tqa::EDataType::Flt64, tqa::EDataType::UInt32);
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 512})->Args({4096, 4096}); }

BENCHMARK(BM_U16ToF32)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Memcpy, uint16_t)->Apply(Sizes);
BENCHMARK(BM_F32ToU16)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Memcpy, float)->Apply(Sizes);
BENCHMARK(BM_U8ToF32)->Apply(Sizes);
BENCHMARK(BM_U16ToF64)->Apply(Sizes);
BENCHMARK(BM_I32ToF64)->Apply(Sizes);
BENCHMARK(BM_U32ToF64)->Apply(Sizes);

}  // namespace
