// The three lookups of the Ospren measurement class, uint16 image values into float with
// status bytes at 640 x 512 and 4096 x 4096, each beside memcpy of the bytes it moves (2
// read, 4 value and 1 status bytes a pixel); and updateLUT beside the member temperature
// kernel over the 16,384 counts. Counters: vs_memcpy = memcpy time / lookup time (1 = as
// fast as memcpy), vs_kernel = fill time / kernel time (1 = as slow as the kernel).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../../tests/support/ospcal.h"
#include "beside.h"
#include "tqareduce/ospmeasconv.h"

namespace {

using tqa::EDataType;
using tqa::STypedData;

struct SFrame {
  std::unique_ptr<tqa::reduce::COspMeasConv> c = ospfixture::TypicalConv();
  size_t n;
  std::vector<uint16_t> in;
  std::vector<float> out;
  std::vector<uint8_t> status;
  explicit SFrame(size_t pixels) : n(pixels), in(pixels), out(pixels), status(pixels) {
    c->updateLUT();
    std::mt19937 rng(79);
    for (uint16_t& v : in) v = static_cast<uint16_t>(rng() % 16500);
  }
  STypedData Dst() { return {out.data(), EDataType::Flt32}; }
  STypedData Src() { return {in.data(), EDataType::UInt16}; }
};

template <int kLookup>
void BM_LookupVsMemcpy(benchmark::State& state) {
  SFrame f(static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)));
  std::vector<uint8_t> copyFrom(f.n * 7, 1), copyTo(f.n * 7);
  const auto n = static_cast<unsigned>(f.n);
  tqabench::Beside(state, "vs_memcpy", tqabench::kRate, [&] {
    if constexpr (kLookup == 0) f.c->imgToObjectSignalLUT(f.Dst(), f.Src(), f.status.data(), n);
    if constexpr (kLookup == 1) f.c->imgToRadLUT(f.Dst(), f.Src(), f.status.data(), n);
    if constexpr (kLookup == 2) f.c->imgToTempLUT(f.Dst(), f.Src(), f.status.data(), n, tqa::ETempType::Kelvin);
    benchmark::DoNotOptimize(f.out.data());
  }, [&] {
    std::memcpy(copyTo.data(), copyFrom.data(), copyTo.size());
    benchmark::DoNotOptimize(copyTo.data());
  });
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.n));
}

void BM_UpdateLUTVsTemperatureKernel(benchmark::State& state) {
  SFrame f(tqa::reduce::COspMeasConv::kTableSize);
  for (size_t k = 0; k < f.n; ++k) f.in[k] = static_cast<uint16_t>(k);
  tqabench::Beside(state, "vs_kernel", tqabench::kTime, [&] {
    f.c->updateLUT();
    benchmark::ClobberMemory();
  }, [&] {
    f.c->imgToTemp(f.Dst(), f.Src(), f.status.data(), static_cast<unsigned>(f.n), tqa::ETempType::Celsius);
    benchmark::DoNotOptimize(f.out.data());
  });
}

}  // namespace

BENCHMARK(BM_LookupVsMemcpy<0>)->Name("ObjectSignalLUT")->Args({640, 512})->Args({4096, 4096})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupVsMemcpy<1>)->Name("RadLUT")->Args({640, 512})->Args({4096, 4096})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupVsMemcpy<2>)->Name("TempLUT")->Args({640, 512})->Args({4096, 4096})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateLUTVsTemperatureKernel)->Unit(benchmark::kMicrosecond);
