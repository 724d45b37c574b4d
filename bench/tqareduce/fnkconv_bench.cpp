// The Fennik measurement class's range temperature form over counts 0 to 16,383 (one
// converter table fill): at four threads beside one thread, and at one thread beside a
// plain loop of the same formula (order-2 polynomial, clip, Planck inverse).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "beside.h"
#include "tqa/parallel.h"
#include "tqareduce/fnkconv.h"

namespace {

using tqa::reduce::CFennikFactoryCalReduceObject;
using tqa::reduce::CFnkConv;
using tqa::reduce::CObjectParametersReduceObject;

// Shared by the class and the plain loop, which must work from equal numbers for their results to
// match.
CFennikFactoryCalReduceObject Calibration() {
  CFennikFactoryCalReduceObject c;
  c.polyOrder = 2;
  c.coeff[0] = 45;
  c.coeff[1] = 0.024;
  c.coeff[2] = 1e-7;
  c.R = 15000;
  c.B = 1400;
  c.F = 1;
  c.atmX = 1.9;
  c.atmA1 = 0.0066;
  c.atmA2 = 0.0126;
  c.atmB1 = -0.0023;
  c.atmB2 = -0.0067;
  c.minTemp = -20;
  c.maxTemp = 120;
  c.maxCounts = 16383;
  return c;
}

CFnkConv Converter() {
  CFnkConv m;
  CObjectParametersReduceObject p;
  p.emissivity = 0.9f;
  p.distance = 10;
  m.Init(Calibration(), p);
  return m;
}

// Both sides fill all 16,384 entries of the same buffers and differ only in the thread count set
// just before.
void BM_TableFillFourThreads(benchmark::State& state) {
  const CFnkConv m = Converter();
  std::vector<float> out(16384);
  std::vector<uint8_t> status(16384);
  tqabench::Beside(
      state, "speedup_vs_1_thread", tqabench::kRate,
      [&] {
        tqa::set_parallel_concurrency(4);
        m.SignalToTemperature(0, 16383, out.data(), status.data(), tqa::ETempType::Celsius);
      },
      [&] {
        tqa::set_parallel_concurrency(1);
        m.SignalToTemperature(0, 16383, out.data(), status.data(), tqa::ETempType::Celsius);
      });
  tqa::set_parallel_concurrency(0);
}

// The formula written out once, without the class's dispatch.
void PlainLoop(const CFennikFactoryCalReduceObject& c, double k, double bg, float e, const double limits[4],
               float* out, uint8_t* status) {
  // Lower bound for the logarithm's argument. With F = 1 it is 1.0002, so the logarithm stays
  // above zero and T can't exceed about 7.0 million kelvin, even for a huge S.
  const double floor = c.F <= 1 ? 1.0002 : c.F * 1.0002;
  for (uint32_t i = 0; i < 16384; ++i) {
    const double s = i;
    // The rounding to float here and the widening back below are part of the result. The caller
    // compares bit for bit, so changing a type or the order of operations can break the match.
    float L = static_cast<float>((c.coeff[0] + c.coeff[1] * s + c.coeff[2] * (s * s)) * k);
    const double v = L;
    uint8_t st = 0;
    // limits holds the inner low and high radiance, then the outer low and high. Between inner and
    // outer the value is kept with status 1; beyond the outer ones it is clipped with status 2 or
    // 4.
    if (v <= limits[0] || v >= limits[1]) {
      if (v > limits[3]) L = static_cast<float>(limits[3]), st = 4;
      else if (v < limits[2]) L = static_cast<float>(limits[2]), st = 2;
      else st = 1;
    }
    status[i] = st;
    const double S = static_cast<double>(L / e) - bg;
    // A signal at or below the background gives 0 K, written as -273.15, and avoids dividing by
    // zero.
    const double T = S <= 0 ? 0.0 : c.B / std::log(std::max(c.R / S + c.F, floor));
    out[i] = static_cast<float>(T - 273.15);
  }
}

void BM_OneThreadBesidePlainLoop(benchmark::State& state) {
  const CFnkConv m = Converter();
  const CFennikFactoryCalReduceObject c = Calibration();
  // Radiance at a range end widened by |t| / d degrees, but at least by least. For 120 degrees the
  // inner limit is 120 / 50 = 2.4 above and the outer 120 / 20 = 6. For -20 the quotients 0.4 and
  // 1 are too small, so the margins are 2 and 5.
  const auto limit = [&c](float t, float d, float least, bool high) {
    const float base = static_cast<float>(static_cast<double>(t) + 273.15);
    const float margin = std::max(std::fabs(t) / d, least);
    const double T = high ? base + margin : base - margin;
    // The inverse of the temperature formula in PlainLoop.
    return c.R / (std::exp(c.B / T) - c.F);
  };
  const double limits[4] = {limit(c.minTemp, 50, 2, false), limit(c.maxTemp, 50, 2, true),
                            limit(c.minTemp, 20, 5, false), limit(c.maxTemp, 20, 5, true)};
  std::vector<float> out(16384), plain(16384);
  std::vector<uint8_t> status(16384), plainStatus(16384);
  // The plain loop uses one thread, so the class gets one as well.
  tqa::set_parallel_concurrency(1);
  tqabench::Beside(
      state, "vs_plain_loop", tqabench::kRate,
      [&] { m.SignalToTemperature(0, 16383, out.data(), status.data(), tqa::ETempType::Celsius); },
      [&] {
        // These factors come ready from the converter; the loop doesn't time their calculation.
        PlainLoop(c, m.transmissionFactor(), m.backgroundRadiance(), m.objectParameters().emissivity, limits,
                  plain.data(), plainStatus.data());
      });
  tqa::set_parallel_concurrency(0);
  // Exact equality on purpose: a ratio against a loop with other results would mean nothing.
  if (out != plain || status != plainStatus) state.SkipWithError("the plain loop computes something else");
}

}  // namespace

BENCHMARK(BM_TableFillFourThreads)->UseRealTime();
BENCHMARK(BM_OneThreadBesidePlainLoop);
