// The member temperature kernel, uint16 image values into float Kelvin with status bytes
// over a 640 x 512 frame (a typical calibrated object: adjustment and clipping on),
// measured beside a plain loop of the same chain written without the class and beside
// memcpy of the bytes the kernel moves (2 read, 4 value and 1 status bytes a pixel).
// Counters: vs_plain = plain time / kernel time, vs_memcpy = memcpy time / kernel time
// (1 = as fast as the peer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../../tests/support/ospcal.h"
#include "beside.h"
#include "tqareduce/ospmeasconv.h"

namespace {

constexpr size_t kPixels = 640 * 512;

// The chain as a host would write it for this one pair of types, in Kelvin.
[[gnu::noinline]] void PlainLoop(const uint16_t* in, float* out, uint8_t* status, size_t n, double gain,
                                 double offset, double lo, double hi, double clipMin, double clipMax, double K1,
                                 double K2, double R, double B, double F) {
  const double floor = F <= 1.0 ? 1.0002 : F * 1.0002;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = in[i] >= 16383 ? 16383u : in[i];
    uint8_t st = c == 0 ? 32 : 0;
    double x = c == 0 ? -1.0 : (c - offset) * gain;
    if (x <= lo || x >= hi) {
      if (x > clipMax) {
        x = clipMax;
        st |= 4;
      } else if (x < clipMin) {
        x = clipMin;
        st |= 2;
      } else {
        st |= 1;
      }
    }
    const double s = x * K1 - K2;
    double T = 0.0;
    if (s > 0.0) T = B / std::log(std::max(R / s + F, floor));
    out[i] = static_cast<float>(T);
    status[i] = st;
  }
}

struct SFrame {
  std::unique_ptr<tqa::reduce::COspMeasConv> c = ospfixture::TypicalConv();
  std::vector<uint16_t> in = std::vector<uint16_t>(kPixels);
  std::vector<float> out = std::vector<float>(kPixels);
  std::vector<uint8_t> status = std::vector<uint8_t>(kPixels);
  SFrame() {
    std::mt19937 rng(79);
    for (uint16_t& v : in) v = static_cast<uint16_t>(rng() % 16500);
  }
  void Kernel() {
    c->imgToTemp(tqa::STypedData(out.data(), tqa::EDataType::Flt32), tqa::STypedData(in.data(), tqa::EDataType::UInt16),
                 status.data(), kPixels, tqa::ETempType::Kelvin);
    benchmark::DoNotOptimize(out.data());
  }
};

void BM_MemberVsPlainLoop(benchmark::State& state) {
  SFrame f;
  std::vector<float> out(kPixels);
  std::vector<uint8_t> status(kPixels);
  const double clipMax = f.c->getPowOverflow(), clipMin = f.c->getPowUnderflow();
  const _cal_param_t* cal = f.c->CalibPar();
  tqabench::Beside(state, "vs_plain", tqabench::kRate, [&] { f.Kernel(); }, [&] {
    PlainLoop(f.in.data(), out.data(), status.data(), kPixels, 1.1f, 50.0f, clipMin, clipMax, clipMin, clipMax,
              f.c->getK1(), f.c->getK2(), cal->R, cal->B, cal->F);
    benchmark::DoNotOptimize(out.data());
  });
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPixels));
}

void BM_MemberVsMemcpy(benchmark::State& state) {
  SFrame f;
  std::vector<uint8_t> copyFrom(kPixels * 7, 1), copyTo(kPixels * 7);
  tqabench::Beside(state, "vs_memcpy", tqabench::kRate, [&] { f.Kernel(); }, [&] {
    std::memcpy(copyTo.data(), copyFrom.data(), copyTo.size());
    benchmark::DoNotOptimize(copyTo.data());
  });
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPixels));
}

}  // namespace

BENCHMARK(BM_MemberVsPlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemberVsMemcpy)->Unit(benchmark::kMicrosecond);
