#include "tqareduce/zorvathconv.h"

#include <algorithm>
#include <cmath>

#include "convert/tempscale.h"
#include "convert/uncomputed.h"
#include "platforms/shared/planckforms.h"
#include "tqa/numcast.h"
#include "tqa/parallel.h"
#include "tqa/tempformulas.h"

namespace tqa::reduce {

// What every conversion path computes, once; the constants are copied into a value of
// their own so that a loop keeps them in registers whatever its stores alias.
struct ZorvathChain {
  struct SConstants {
    double O, G, Q, R, B, F, K1, K2;
    CZorvathConv::SLimits limits;
    uint8_t outside;  // kInvalid where the compensation lies outside the formula, else 0
  };

  static uint8_t Outside(const CZorvathConv& c) { return c.compensationAllowed() ? 0 : CZorvathConv::kInvalid; }

  static SConstants Constants(const CZorvathConv& c) {
    const SZorvathFactoryCal& f = c.factory_;
    return {f.O, f.G, f.Q, f.R, f.B, f.F, c.K1_, c.K2_, c.limits_, Outside(c)};
  }

  // The corrected signal of counts c by model 0, 1 or 2; the square is exact in 32 bits.
  template <int kModel>
  static double Corrected(const SConstants& k, uint32_t c) {
    if constexpr (kModel == 0) return static_cast<double>(c) + k.O;
    if constexpr (kModel == 1) return k.G * static_cast<double>(c) + k.O;
    return k.G * static_cast<double>(c) + k.O + k.Q * static_cast<double>(c * c);
  }

  // The forward clip in the precision of s; a replaced value is the limit in that
  // precision. Returns the status value.
  template <class T>
  static uint8_t Clip(const CZorvathConv::SLimits& l, T& s) {
    if (!(s <= l.innerLowSignal || s >= l.innerHighSignal)) return 0;
    if (s > l.outerHighSignal) {
      s = static_cast<T>(l.outerHighSignal);
      return 4;
    }
    if (s < l.outerLowSignal) {
      s = static_cast<T>(l.outerLowSignal);
      return 2;
    }
    return 1;
  }

  // The bits a temperature adds to its status: a clipped signal not above 0 (or NaN),
  // which a calibration limit whose own signal is not above 0 lets through, has no Planck
  // inverse, and the 0 K written is no measurement.
  template <class T>
  static uint8_t WithoutSignal(uint8_t status, T s) {
    return s > T(0) ? status : static_cast<uint8_t>(status | CZorvathConv::kBelowRange | CZorvathConv::kInvalid);
  }

  // The object signal before the clip, rounded to float; 0 for an unknown model.
  static float Unclipped(const CZorvathConv& c, const SConstants& k, uint32_t counts) {
    double x;
    switch (c.factory_.countsModel) {
      case 0:
        x = Corrected<0>(k, counts);
        break;
      case 1:
        x = Corrected<1>(k, counts);
        break;
      case 2:
        x = Corrected<2>(k, counts);
        break;
      default:
        return 0.0f;
    }
    return static_cast<float>(x * k.K1 - k.K2);
  }

  // Output steps of the bulk bodies.
  struct SObjectSignal {
    static float Write(const SConstants& k, double x, uint8_t& status) {
      float s = static_cast<float>(x * k.K1 - k.K2);
      status = Clip(k.limits, s);
      return s;
    }
  };
  // kFormula 0 keeps Kelvin.
  template <int kFormula>
  struct STemperature {
    static float Write(const SConstants& k, double x, uint8_t& status) {
      double s = x * k.K1 - k.K2;
      const uint8_t clip = Clip(k.limits, s);
      status = WithoutSignal(clip, s);
      const double kelvin = PlanckTemperature(s, k.R, k.B, k.F);
      if constexpr (kFormula == 0)
        return static_cast<float>(kelvin);
      else
        return static_cast<float>(temperature::ApplyFormula<kFormula>(kelvin));
    }
  };

  struct SRange {
    uint32_t first;
    uint32_t operator()(int64_t i) const { return first + static_cast<uint32_t>(i); }
  };
  struct SArray {
    const uint16_t* counts;
    uint32_t operator()(int64_t i) const { return counts[i]; }
  };

  template <int kModel, bool kStatus, class Output, class Counts>
  static void Loop(const SConstants& constants, Counts counts, float* out, uint8_t* status, uint32_t n) {
    // Captured by copy, as named ones would be: status only where the loop stores it.
    const auto chunk = [=, &constants](int64_t begin, int64_t end) {
      // Constants of the chunk's own, which no status byte store can alias: they stay
      // in registers.
      const SConstants k = constants;
      for (int64_t i = begin; i < end; ++i) {
        uint8_t flags;
        out[i] = Output::Write(k, Corrected<kModel>(k, counts(i)), flags);
        if constexpr (kStatus) status[i] = static_cast<uint8_t>(flags | k.outside);
      }
    };
    if (n == 1) {
      chunk(0, 1);
    } else if (n > 1) {
      tqa::parallel_for_chunks(0, n, chunk);
    }
  }

  template <class Output, class Counts>
  static void Run(const CZorvathConv& c, Counts counts, float* out, uint8_t* status, uint32_t n) {
    const SConstants k = Constants(c);
    const bool st = status != nullptr;
    switch (c.factory_.countsModel) {
      case 0:
        return st ? Loop<0, true, Output>(k, counts, out, status, n) : Loop<0, false, Output>(k, counts, out, status, n);
      case 1:
        return st ? Loop<1, true, Output>(k, counts, out, status, n) : Loop<1, false, Output>(k, counts, out, status, n);
      case 2:
        return st ? Loop<2, true, Output>(k, counts, out, status, n) : Loop<2, false, Output>(k, counts, out, status, n);
      default:
        return;
    }
  }

  template <class Counts>
  static void RunTemperature(const CZorvathConv& c, Counts counts, float* out, uint8_t* status, uint32_t n,
                             ETempType type) {
    using namespace temperature;
    switch (type) {
      case ETempType::Fahrenheit:
        return Run<STemperature<kKelvinToFahrenheit>>(c, counts, out, status, n);
      case ETempType::Kelvin:
        return Run<STemperature<0>>(c, counts, out, status, n);
      case ETempType::Rankine:
        return Run<STemperature<kKelvinToRankine>>(c, counts, out, status, n);
      default:
        return Run<STemperature<kKelvinToCelsius>>(c, counts, out, status, n);
    }
  }
};

namespace {

// Reversed ranges hold nothing.
uint32_t RangeLength(uint16_t first, uint16_t last) { return last < first ? 0u : uint32_t{last} - first + 1u; }

}  // namespace

CZorvathConv::CZorvathConv() = default;
CZorvathConv::CZorvathConv(const CZorvathConv&) = default;
CZorvathConv::CZorvathConv(CZorvathConv&&) noexcept = default;
CZorvathConv& CZorvathConv::operator=(const CZorvathConv&) = default;
CZorvathConv& CZorvathConv::operator=(CZorvathConv&&) noexcept = default;
CZorvathConv::~CZorvathConv() = default;

void CZorvathConv::Init(const CZorvathFactoryCalReduceObject& factory,
                        const CObjectParametersReduceObject& parameters) {
  factory_ = factory;
  ReInit(parameters);
  // The margins are computed in single precision, as the calibration's limits are stored.
  const float tmax = factory_.maxTemperature;
  const float tmin = factory_.minTemperature;
  const float above = static_cast<float>(std::fabs(static_cast<double>(tmax) - 273.15));
  const float below = static_cast<float>(std::fabs(static_cast<double>(tmin) - 273.15));
  const double R = factory_.R, B = factory_.B, F = factory_.F;
  limits_.innerHigh = tmax + std::max(2.0f, above / 50.0f);
  limits_.outerHigh = tmax + std::max(5.0f, above / 20.0f);
  limits_.innerLow = tmin - std::max(2.0f, below / 50.0f);
  limits_.outerLow = tmin - std::max(5.0f, below / 20.0f);
  limits_.innerHighSignal = PlanckSignalUnguarded(limits_.innerHigh, R, B, F);
  limits_.outerHighSignal = PlanckSignalUnguarded(limits_.outerHigh, R, B, F);
  limits_.innerLowSignal = PlanckSignalUnguarded(limits_.innerLow, R, B, F);
  limits_.outerLowSignal = PlanckSignalUnguarded(limits_.outerLow, R, B, F);
}

void CZorvathConv::ReInit(const CObjectParametersReduceObject& parameters) {
  parameters_ = parameters;
  if (parameters_.emissivity == 0.0f) parameters_.emissivity = 1.0f;
  const CObjectParametersReduceObject& p = parameters_;
  const SZorvathFactoryCal& f = factory_;
  // A given transmission (NaN included) is taken as it stands.
  usedAtmTao_ = p.estAtmosphericTransmission != 0.0f
                    ? double{p.estAtmosphericTransmission}
                    : AtmosphericTransmission(p.relativeHumidity, p.atmosphereTemp, p.distance, f.X, f.alpha1,
                                              f.alpha2, f.beta1, f.beta2);
  const double e = p.emissivity, te = p.extOpticsTransmission;
  const auto signal = [&f](double T) { return PlanckSignal(T, f.R, f.B, f.F); };
  K2_ = CompensationOffset(e, usedAtmTao_, te, signal(p.reflectedTemp), signal(p.atmosphereTemp),
                           signal(p.extOpticsTemp));
  // Not guarded: a zero product gives an infinite gain, which the conversions make defined.
  K1_ = 1.0 / (e * usedAtmTao_ * te);
}

bool CZorvathConv::compensationAllowed() const {
  const CObjectParametersReduceObject& p = parameters_;
  return convert::CompensationAllowed(p.emissivity, usedAtmTao_, p.extOpticsTransmission, p.reflectedTemp,
                                      p.atmosphereTemp, p.extOpticsTemp);
}

float CZorvathConv::SignalToObjectSignal(uint16_t counts, uint8_t* status) const {
  const ZorvathChain::SConstants k = ZorvathChain::Constants(*this);
  float s = ZorvathChain::Unclipped(*this, k, counts);
  const uint8_t flags = ZorvathChain::Clip(limits_, s);
  if (status) *status = static_cast<uint8_t>(flags | k.outside);
  return s;
}

uint16_t CZorvathConv::ObjectSignalToSignal(float objectSignal, uint8_t* status) const {
  float s = objectSignal;
  const uint8_t flags = ZorvathChain::Clip(limits_, s);
  if (status) *status = flags;
  const SZorvathFactoryCal& f = factory_;
  if (f.countsModel == 0 || f.countsModel == 1) {
    double x = (static_cast<double>(s) + K2_) / K1_;
    x = f.countsModel == 0 ? x - f.O : (x - f.O) / f.G;
    if (x > -1e18 && x < 1e18) x = x >= 0.0 ? x + 0.5 : x - 0.5;
    // Counts are the low 16 bits of the 32-bit truncation, defined for NaN and infinities.
    return num::low_bits<uint16_t>(num::trunc_i32(x));
  }
  if (f.countsModel != 2) return 0;
  // No closed inverse: the forward conversion is monotonic, so a binary search visits
  // the counts on both sides of s; the first nearest one found wins.
  const ZorvathChain::SConstants k = ZorvathChain::Constants(*this);
  const auto forward = [&](int32_t c) {
    float v = ZorvathChain::Unclipped(*this, k, static_cast<uint32_t>(c));
    ZorvathChain::Clip(limits_, v);
    return v;
  };
  int32_t best = 32768, lo = 0, hi = 65535, mid = 32768;
  float sBest = forward(best);
  while (lo <= hi) {
    const float sMid = forward(mid);
    if (std::fabs(sMid - s) < std::fabs(sBest - s)) {
      best = mid;
      sBest = sMid;
    }
    if (sMid <= s)
      lo = mid + 1;
    else
      hi = mid - 1;
    mid = (lo + hi) / 2;
  }
  return static_cast<uint16_t>(best);
}

float CZorvathConv::ObjectSignalToTemperature(float objectSignal, uint8_t*, ETempType type) const {
  double t = PlanckTemperature(objectSignal, factory_.R, factory_.B, factory_.F);
  ConvertTemperatureInPlace<double>(&t, 1, ETempType::Kelvin, type);
  return static_cast<float>(t);
}

float CZorvathConv::SignalToTemperature(uint16_t counts, uint8_t* status, ETempType type) const {
  uint8_t flags = 0;
  const float s = SignalToObjectSignal(counts, &flags);
  if (status) *status = ZorvathChain::WithoutSignal(flags, s);
  return ObjectSignalToTemperature(s, nullptr, type);
}

float CZorvathConv::TemperatureToObjectSignal(float temperature, uint8_t*, ETempType type) const {
  double t = temperature;
  ConvertTemperatureInPlace<double>(&t, 1, type, ETempType::Kelvin);
  return static_cast<float>(PlanckSignal(t, factory_.R, factory_.B, factory_.F));
}

uint16_t CZorvathConv::TemperatureToSignal(float temperature, uint8_t* status, ETempType type) const {
  return ObjectSignalToSignal(TemperatureToObjectSignal(temperature, nullptr, type), status);
}

void CZorvathConv::SignalToObjectSignal(uint16_t first, uint16_t last, float* out, uint8_t* status) const {
  ZorvathChain::Run<ZorvathChain::SObjectSignal>(*this, ZorvathChain::SRange{first}, out, status,
                                                 RangeLength(first, last));
}

void CZorvathConv::SignalToTemperature(uint16_t first, uint16_t last, float* out, uint8_t* status,
                                       ETempType type) const {
  ZorvathChain::RunTemperature(*this, ZorvathChain::SRange{first}, out, status, RangeLength(first, last), type);
}

void CZorvathConv::SignalToObjectSignal(const uint16_t* counts, float* out, uint8_t* status, uint32_t n) const {
  ZorvathChain::Run<ZorvathChain::SObjectSignal>(*this, ZorvathChain::SArray{counts}, out, status, n);
}

void CZorvathConv::SignalToTemperature(const uint16_t* counts, float* out, uint8_t* status, uint32_t n,
                                       ETempType type) const {
  ZorvathChain::RunTemperature(*this, ZorvathChain::SArray{counts}, out, status, n, type);
}

}  // namespace tqa::reduce
