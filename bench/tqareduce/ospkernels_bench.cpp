// The member object-signal and radiance kernels, uint16 image values into float with
// status bytes over a 640 x 512 frame (a typical calibrated object: adjustment and
// clipping on), measured beside memcpy of the bytes the kernel writes (4 value and 1
// status bytes a pixel, from a source of that size) and beside a plain loop of the same
// chain written without the class. Counters: vs_memcpy = memcpy time / kernel time, vs_plain = plain time / kernel
// time (1 = as fast as the peer).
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

constexpr size_t kPixels = 640 * 512;

std::unique_ptr<tqa::reduce::COspMeasConv> Typical() { return ospfixture::TypicalConv(); }

// The chain as a host would write it for this one pair of types: the object signal, or
// with coefficients coef its radiance ((c2 s) s) + ((c1 s) + c0).
template <bool kRadiance>
[[gnu::noinline]] void PlainLoop(const uint16_t* in, float* out, uint8_t* status, size_t n, double gain,
                                 double offset, double lo, double hi, double clipMin, double clipMax, double K1,
                                 double K2, const double* coef = nullptr) {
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
    if constexpr (kRadiance) {
      out[i] = static_cast<float>((coef[2] * s) * s + (coef[1] * s + coef[0]));
    } else {
      out[i] = static_cast<float>(s);
    }
    status[i] = st;
  }
}

// The fixture's radiance coefficients, which the class keeps to itself, from the radiance
// of three object signals (near enough for a peer loop).
void Coefficients(const tqa::reduce::COspMeasConv& conv, double (&c)[3]) {
  double s[3], r[3];
  const unsigned short values[3] = {2000, 8000, 14000};
  for (int i = 0; i < 3; ++i) {
    s[i] = conv.imgToObjectSignal(values[i], nullptr);
    r[i] = conv.imgToRad(values[i], nullptr);
  }
  const double d01 = (r[1] - r[0]) / (s[1] - s[0]), d12 = (r[2] - r[1]) / (s[2] - s[1]);
  c[2] = (d12 - d01) / (s[2] - s[0]);
  c[1] = d01 - c[2] * (s[0] + s[1]);
  c[0] = r[0] - c[1] * s[0] - c[2] * s[0] * s[0];
}

struct SFrame {
  std::unique_ptr<tqa::reduce::COspMeasConv> c = Typical();
  std::vector<uint16_t> in = std::vector<uint16_t>(kPixels);
  std::vector<float> out = std::vector<float>(kPixels);
  std::vector<uint8_t> status = std::vector<uint8_t>(kPixels);
  SFrame() {
    std::mt19937 rng(79);
    for (uint16_t& v : in) v = static_cast<uint16_t>(rng() % 16500);
  }
  // The object-signal kernel, or the radiance kernel.
  template <bool kRadiance = false>
  void Kernel() {
    const tqa::STypedData dst(out.data(), tqa::EDataType::Flt32), src(in.data(), tqa::EDataType::UInt16);
    if constexpr (kRadiance) {
      c->imgToRad(dst, src, status.data(), kPixels);
    } else {
      c->imgToObjectSignal(dst, src, status.data(), kPixels);
    }
    benchmark::DoNotOptimize(out.data());
  }
};

template <bool kRadiance>
void BM_MemberVsMemcpy(benchmark::State& state) {
  SFrame f;
  std::vector<uint8_t> copyFrom(kPixels * 5, 1), copyTo(kPixels * 5);
  tqabench::Beside(state, "vs_memcpy", tqabench::kRate, [&] { f.Kernel<kRadiance>(); }, [&] {
    std::memcpy(copyTo.data(), copyFrom.data(), copyTo.size());
    benchmark::DoNotOptimize(copyTo.data());
  });
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPixels));
}

template <bool kRadiance>
void BM_MemberVsPlainLoop(benchmark::State& state) {
  SFrame f;
  std::vector<float> out(kPixels);
  std::vector<uint8_t> status(kPixels);
  // The plain loop's limits: the accurate range taken as the clip range.
  const double clipMax = f.c->getPowOverflow(), clipMin = f.c->getPowUnderflow();
  double c[3];
  Coefficients(*f.c, c);
  tqabench::Beside(state, "vs_plain", tqabench::kRate, [&] { f.Kernel<kRadiance>(); }, [&] {
    PlainLoop<kRadiance>(f.in.data(), out.data(), status.data(), kPixels, 1.1f, 50.0f, clipMin, clipMax, clipMin,
                         clipMax, f.c->getK1(), f.c->getK2(), c);
    benchmark::DoNotOptimize(out.data());
  });
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPixels));
}

}  // namespace

BENCHMARK(BM_MemberVsMemcpy<false>)->Name("BM_MemberVsMemcpy")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemberVsPlainLoop<false>)->Name("BM_MemberVsPlainLoop")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemberVsMemcpy<true>)->Name("BM_RadianceMemberVsMemcpy")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemberVsPlainLoop<true>)->Name("BM_RadianceMemberVsPlainLoop")->Unit(benchmark::kMicrosecond);
