// Counts to radiance over typed data, each beside its limit or peer in the same run:
//   plain uint16 -> float, orders 1 and 2, at 640 x 512 and 4096 x 4096, beside memcpy
//     of the bytes the conversion moves (2 read and 4 written a pixel): vs_memcpy =
//     memcpy time / kernel time (goal 0.5 or more);
//   the listed form over a 10 % index list, beside a plain gather loop of the same
//     formula written here: vs_gather = loop time / kernel time (goal 0.8 or more);
//   the 65,536-entry table of each order from -2 to 6 (time per table; vs_memcpy of the
//     table's 256 KiB for scale);
//   the clamping form (uint16 -> float, order 1, 640 x 512, with 0.1 % and with 1 % of
//     the results out of range, spread at random: the argument in thousandths), beside
//     the plain form (vs_plain, goal 0.8 or more) and beside memcpy of the same bytes
//     (vs_memcpy, goal 0.4 or more);
//   the selector form (four parameter sets of order 1) beside the plain form (vs_plain).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "beside.h"
#include "checked.h"
#include "tqareduce/radiance.h"

namespace {

const double kCoeffs[] = {-20.5, 0.0125, -1.5e-7, 2.5e-12, -1e-17, 3e-23, 1e-28};

std::vector<uint16_t> Counts(size_t n) {
  std::mt19937 rng(13);
  std::vector<uint16_t> v(n);
  for (auto& e : v) e = static_cast<uint16_t>(rng());
  return v;
}

void BM_Plain(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
  const int order = static_cast<int>(state.range(2));
  std::vector<uint16_t> src = Counts(n);
  std::vector<float> dst(n);
  std::vector<unsigned char> from(n * 6, 1), to(n * 6);
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kRate,
      [&] {
        const bool ok = tqa::reduce::ToRadiance({dst.data(), tqa::EDataType::Flt32},
                                                {src.data(), tqa::EDataType::UInt16}, static_cast<uint32_t>(n),
                                                kCoeffs, order, 0.0, 1.5);
        benchmark::DoNotOptimize(dst.data());
        return tqabench::Check(state, ok, "ToRadiance");
      },
      [&] {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * 6));
}
BENCHMARK(BM_Plain)->Args({640, 512, 1})->Args({640, 512, 2})->Args({4096, 4096, 1})->Args({4096, 4096, 2});

[[gnu::noinline]] void PlainGather(float* dst, const uint16_t* src, const uint32_t* idx, uint32_t n, const double* c,
                                   double b, double s) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(((src[idx[i]] - b) * c[1] + c[0]) * s);
}

void BM_Listed(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
  std::vector<uint16_t> src = Counts(n);
  std::mt19937 rng(17);
  std::vector<uint32_t> idx;
  for (uint32_t i = 0; i < n; ++i)
    if (rng() % 10 == 0) idx.push_back(i);
  std::vector<float> dst(idx.size()), peer(idx.size());
  const uint32_t m = static_cast<uint32_t>(idx.size());
  tqabench::Beside(
      state, "vs_gather", tqabench::kRate,
      [&] {
        const bool ok = tqa::reduce::ToRadiance({dst.data(), tqa::EDataType::Flt32},
                                                {src.data(), tqa::EDataType::UInt16}, idx.data(), m, kCoeffs, -2,
                                                100.0, 1.5);
        benchmark::DoNotOptimize(dst.data());
        return tqabench::Check(state, ok, "ToRadiance");
      },
      [&] {
        PlainGather(peer.data(), src.data(), idx.data(), m, kCoeffs, 100.0, 1.5);
        benchmark::DoNotOptimize(peer.data());
      });
}
BENCHMARK(BM_Listed)->Args({640, 512})->Args({4096, 4096});

void BM_Table(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  std::vector<float> table(65536);
  std::vector<unsigned char> from(65536 * 4, 1), to(65536 * 4);
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kRate,
      [&] {
        tqa::reduce::CountsToRadiance(0, 65535, table.data(), nullptr, false, 0, 0, 0, 0, kCoeffs, order, 100.0, 1.5);
        benchmark::DoNotOptimize(table.data());
      },
      [&] {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
      });
}
BENCHMARK(BM_Table)->DenseRange(-2, 6);

// The frame of the clamping and selector comparisons: 640 x 512 counts, order 1.
struct Frame {
  static constexpr size_t kPixels = 640 * 512;
  std::vector<uint16_t> src = Counts(kPixels);
  std::vector<float> dst = std::vector<float>(kPixels);
  std::vector<uint8_t> flags = std::vector<uint8_t>(kPixels);
  double low, high;

  // Limits that put `thousandths` of the uniform counts out of range, half at each end.
  explicit Frame(int64_t thousandths = 0) {
    const double edge = 65536.0 * static_cast<double>(thousandths) / 2000.0;
    low = (edge * kCoeffs[1] + kCoeffs[0]) * 1.5;
    high = ((65536.0 - edge) * kCoeffs[1] + kCoeffs[0]) * 1.5;
  }

  bool Plain(benchmark::State& state) {
    const bool ok = tqa::reduce::ToRadiance({dst.data(), tqa::EDataType::Flt32}, {src.data(), tqa::EDataType::UInt16},
                                            static_cast<uint32_t>(kPixels), kCoeffs, 1, 0.0, 1.5);
    benchmark::DoNotOptimize(dst.data());
    return tqabench::Check(state, ok, "ToRadiance");
  }
  bool Clamped(benchmark::State& state) {
    const bool ok = tqa::reduce::ToRadiance({dst.data(), tqa::EDataType::Flt32}, {src.data(), tqa::EDataType::UInt16},
                                            flags.data(), static_cast<uint32_t>(kPixels), low, high, low, high,
                                            kCoeffs, 1, 0.0, 1.5);
    benchmark::DoNotOptimize(dst.data());
    return tqabench::Check(state, ok, "ToRadiance");
  }
};

void BM_ClampedBesidePlain(benchmark::State& state) {
  Frame f(state.range(0));
  tqabench::Beside(state, "vs_plain", tqabench::kRate, [&] { return f.Clamped(state); },
                   [&] { return f.Plain(state); });
}
BENCHMARK(BM_ClampedBesidePlain)->Arg(1)->Arg(10);

void BM_ClampedBesideMemcpy(benchmark::State& state) {
  Frame f(state.range(0));
  std::vector<unsigned char> from(Frame::kPixels * 6, 1), to(Frame::kPixels * 6);
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kRate, [&] { return f.Clamped(state); },
      [&] {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
      });
}
BENCHMARK(BM_ClampedBesideMemcpy)->Arg(1)->Arg(10);

void BM_SelectorBesidePlain(benchmark::State& state) {
  Frame f;
  std::mt19937 rng(19);
  std::vector<uint8_t> selectors(Frame::kPixels);
  for (auto& v : selectors) v = static_cast<uint8_t>(rng() % 4);
  const double* const coeffs[] = {kCoeffs, kCoeffs, kCoeffs, kCoeffs};
  const int orders[] = {1, 1, 1, 1};
  const double backgrounds[] = {0, 0, 0, 0}, scales[] = {1.5, 1.25, 1.0, 0.75};
  tqabench::Beside(
      state, "vs_plain", tqabench::kRate,
      [&] {
        const bool ok = tqa::reduce::ToRadiance({f.dst.data(), tqa::EDataType::Flt32},
                                                {f.src.data(), tqa::EDataType::UInt16}, selectors.data(),
                                                static_cast<uint32_t>(Frame::kPixels), coeffs, orders, backgrounds,
                                                scales);
        benchmark::DoNotOptimize(f.dst.data());
        return tqabench::Check(state, ok, "ToRadiance");
      },
      [&] { return f.Plain(state); });
}
BENCHMARK(BM_SelectorBesidePlain);

}  // namespace
