// The calibration-free converters on a 2048x2048 frame beside memcpy of the same output
// bytes: the temperature-scale converter's whole-buffer form (uint16 Kelvin and float
// Kelvin into float Celsius) and its list form (every pixel, in a scattered order), and
// the RGB converter's channel and average over 24- and 48-bit frames. The ratio of the
// byte rates is the ratio to memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "checked.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/rgbconverter.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/temperatureconverter.h"

namespace {

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::STypedData;

// 4194304 pixels, which as float output make 16 MiB a round.
constexpr uint32_t kPixels = 2048 * 2048;

// Values from base to base + 149 in a scattered order. The step 7919 is 119 modulo 150 and shares
// no factor with 150, so all 150 values occur: base 250 starts 250, 369, 338. With base 0 they fit
// uint8_t; with base 250, read as Kelvin, they span about -23 to 126 Celsius. The product passes
// 32 bits on the larger frames, hence the size_t index.
template <class T>
std::vector<T> Frame(size_t n, uint32_t base) {
  std::vector<T> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<T>(base + (i * 7919) % 150);
  return v;
}

template <class C>
C Initialised(benchmark::State& state, EUnit base, ETempType baseScale, EUnit unit, ETempType scale) {
  // The records last only until this function returns, so it suits converters that take what they
  // need from them during Init.
  tqa::reduce::CReduceObjectArray objects;
  objects.GetSourceInfo(true)->baseUnit = base;
  C c;
  // A converter that does not take its units stops the benchmark before its loop.
  tqabench::Check(state, c.Init(base, baseScale, objects, unit, scale, 0), "Init");
  return c;
}

void SetOutputBytes(benchmark::State& state) {
  // Counts output bytes, 4 a pixel, whatever the input's width. The rates of all benchmarks here
  // can therefore be divided by that of BM_Memcpy directly. The cast comes first so that the
  // product is formed in 64 bits.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * sizeof(float));
}

// T sets the buffer's element and type tells the converter how to read it. Nothing ties the two
// together, so callers must pass a matching pair.
template <class T>
void BM_TemperatureWhole(benchmark::State& state, EDataType type) {
  auto c = Initialised<tqa::reduce::CTemperatureConverter>(state, EUnit::TemperatureFactory, ETempType::Kelvin,
                                                           EUnit::TemperatureFactory, ETempType::Celsius);
  std::vector<T> src = Frame<T>(kPixels, 250);
  // The vector zeroes its elements, so the output pages are already touched before the timing
  // starts.
  std::vector<float> dst(kPixels);
  std::vector<uint8_t> status(kPixels);
  for (auto _ : state) {
    // The library allows leaving the loop early only once an error has been reported on state, so
    // the break belongs to a failed check alone.
    if (!tqabench::Check(state,
                         c.BaseToOutput(STypedData(src.data(), type), STypedData(dst.data(), EDataType::Flt32),
                                        status.data(), kPixels),
                         "BaseToOutput"))
      break;
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetOutputBytes(state);
}

void BM_TemperatureList(benchmark::State& state) {
  auto c = Initialised<tqa::reduce::CTemperatureConverter>(state, EUnit::TemperatureFactory, ETempType::Kelvin,
                                                           EUnit::TemperatureFactory, ETempType::Celsius);
  std::vector<uint16_t> src = Frame<uint16_t>(kPixels, 250);
  // Row r moves to row r * 1031 % 2048: row 1 to 1031, row 2 to 14, so entry 4096 is 14 * 2048 =
  // 28672. As 1031 is odd, no two rows meet. Columns stay in order within a row.
  std::vector<uint32_t> list(kPixels);
  // Every pixel once, rows visited in a scattered order.
  for (uint32_t i = 0; i < kPixels; ++i) list[i] = ((i / 2048) * 1031 % 2048) * 2048 + i % 2048;
  std::vector<float> dst(kPixels);
  std::vector<uint8_t> status(kPixels);
  for (auto _ : state) {
    if (!tqabench::Check(state,
                         c.BaseToOutput(STypedData(src.data(), EDataType::UInt16), list.data(), kPixels,
                                        STypedData(dst.data(), EDataType::Flt32), status.data()),
                         "BaseToOutput"))
      break;
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetOutputBytes(state);
}

// One float comes out for each three input samples, so the source holds 3 * kPixels of T. Init is
// given RGB24 for both depths; the actual sample width reaches the converter through type. No
// status array is passed.
template <class T>
void BM_RGB(benchmark::State& state, EDataType type, EUnit unit) {
  auto c = Initialised<tqa::reduce::CRGBConverter>(state, EUnit::RGB24, ETempType::Celsius, unit, ETempType::Celsius);
  std::vector<T> src = Frame<T>(size_t{3} * kPixels, 0);
  std::vector<float> dst(kPixels);
  for (auto _ : state) {
    if (!tqabench::Check(state,
                         c.BaseToOutput(STypedData(src.data(), type), STypedData(dst.data(), EDataType::Flt32),
                                        nullptr, kPixels),
                         "BaseToOutput"))
      break;
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetOutputBytes(state);
}

// The yardstick: the same output size, loop and compiler barriers as the converters, with the
// conversion replaced by a plain copy.
void BM_Memcpy(benchmark::State& state) {
  std::vector<float> src = Frame<float>(kPixels, 250), dst(kPixels);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kPixels * sizeof(float));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetOutputBytes(state);
}

// These wrappers fix the pairs of element type and EDataType, and give the registration macros
// plain function names to work with.
void BM_TemperatureUInt16(benchmark::State& state) { BM_TemperatureWhole<uint16_t>(state, EDataType::UInt16); }
void BM_TemperatureFlt32(benchmark::State& state) { BM_TemperatureWhole<float>(state, EDataType::Flt32); }
void BM_RGB24(benchmark::State& state, EUnit unit) { BM_RGB<uint8_t>(state, EDataType::RGB24, unit); }
void BM_RGB48(benchmark::State& state, EUnit unit) { BM_RGB<uint16_t>(state, EDataType::RGB48, unit); }

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_TemperatureUInt16);
BENCHMARK(BM_TemperatureFlt32);
BENCHMARK(BM_TemperatureList);
// The second argument becomes part of the reported name, as in BM_RGB24/Green, and the third is
// passed on as unit.
BENCHMARK_CAPTURE(BM_RGB24, Green, EUnit::GreenChannel);
BENCHMARK_CAPTURE(BM_RGB24, Average, EUnit::RGBAverage);
BENCHMARK_CAPTURE(BM_RGB48, Average, EUnit::RGBAverage);
