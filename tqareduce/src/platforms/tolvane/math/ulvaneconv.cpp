#include "tqareduce/ulvaneconv.h"

#include <algorithm>
#include <cmath>

#include "convert/tempscale.h"
#include "convert/uncomputed.h"
#include "tqa/tempformulas.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/tolvanerecords.h"

namespace tqa::reduce {

namespace {

double ToScale(double kelvin, ETempType scale) noexcept {
  return ConvertTemperatureValue<double>(kelvin, ETempType::Kelvin, scale);
}

}  // namespace

void CUlvaneConv::SetUlvane(uint32_t model_, float A_, float B_, float C_, float D_, float E_, float F_,
                            uint16_t Underflow_, uint16_t Overflow_, float TMin_, float TMax_, float StreamP2_,
                            float IntTime_, float CameraTemp_) {
  model = model_;
  A = A_;
  B = B_;
  C = C_;
  D = D_;
  E = E_;
  F = F_;
  Underflow = Underflow_;
  Overflow = Overflow_;
  TMin = TMin_;
  TMax = TMax_;
  StreamP2 = StreamP2_;
  intTime = IntTime_ * 1e-6f;
  CameraTemp = CameraTemp_;

  float lower = 0.0f;
  float upper = 0.0f;
  uint8_t status = 0;
  if (!DLToTemp(static_cast<float>(Underflow), lower, status, ETempType::Kelvin, false)) lower = TMin;
  if (!DLToTemp(static_cast<float>(Overflow), upper, status, ETempType::Kelvin, false)) upper = TMax;
  maxValidTemp = std::min(upper, TMax);
  minValidTemp = std::max(lower, TMin);
}

void CUlvaneConv::SetUlvane(const std::shared_ptr<CTolvaneFactoryCalReduceObject>& cal) {
  if (!cal) return;
  SetUlvane(cal->TypeID, cal->A, cal->B, cal->C, cal->D, cal->E, cal->F, static_cast<uint16_t>(cal->Underflow),
            static_cast<uint16_t>(cal->Overflow), cal->TMin, cal->TMax, cal->StreamP2, cal->IntTime, cal->CameraTemp);
}

void CUlvaneConv::SetObjectParameters(float emissivity_, float reflectedTemp_, float transmission_,
                                      float atmosphereTemp_) {
  emissivity = emissivity_ == 0.0f ? 1.0f : emissivity_;
  reflectedTemp = reflectedTemp_;
  transmission = transmission_ == 0.0f ? 1.0f : transmission_;
  atmosphereTemp = atmosphereTemp_;
  uint8_t status = 0;
  if (!TempToDL(atmosphereTemp, atmosphereSignal, status, ETempType::Kelvin, false)) atmosphereSignal = 0.0f;
  if (!TempToDL(reflectedTemp, reflectedSignal, status, ETempType::Kelvin, false)) reflectedSignal = 0.0f;
}

void CUlvaneConv::SetObjectParameters(const std::shared_ptr<CObjectParametersReduceObject>& p) {
  if (!p) return;
  SetObjectParameters(p->emissivity, p->reflectedTemp, p->estAtmosphericTransmission, p->atmosphereTemp);
}

bool CUlvaneConv::CalibrationUsable() const noexcept {
  return (model == 2 || model == 3) && !(F < 0.0f) && !(F > 1.0f) && B != 0.0f;
}

bool CUlvaneConv::objectParametersAllowed() const noexcept {
  // No external optics in this model: a transmission of 1 at a finite temperature.
  return convert::CompensationAllowed(emissivity, transmission, 1.0, reflectedTemp, atmosphereTemp, 0.0);
}

double CUlvaneConv::Signal(double s) const noexcept {
  if (model == 2) return s + E;
  return double{StreamP2} * s * s + s + E;
}

bool CUlvaneConv::DLToTemp(float counts, float& temperature, uint8_t& status, ETempType scale,
                           bool applyObjectParameters) const {
  const float x = applyObjectParameters ? Corrected(counts) : counts;
  status = 0;
  temperature = 0.0f;
  if (!CalibrationUsable()) return false;
  const float den = intTime + D;
  if (!(den > 0.0f)) return false;
  const double s = double{x + C} / den / F;
  const double f = Signal(s);
  if (f <= 0.0) return false;
  const float t = static_cast<float>(ToScale(1.0 / (B * std::log(f) + A), scale));
  temperature = t;
  if (t < ToScale(minValidTemp, scale)) {
    status = kBelowRange;
  } else if (t > ToScale(maxValidTemp, scale)) {
    status = kAboveRange;
  }
  if (applyObjectParameters && !objectParametersAllowed()) status |= kInvalid;
  return true;
}

namespace {

// The range form's loop for one scale formula (Kelvin itself below 0) and one model, so
// that neither is chosen again per entry: a converter builds a 65536-entry table per
// preset with it. The formulas are the ones ConvertTemperatureValue applies.
template <int Formula>
double FromKelvin(double kelvin) noexcept {
  if constexpr (Formula < 0) {
    return kelvin;
  } else {
    return temperature::ApplyFormula<Formula, double>(kelvin);
  }
}

template <int Formula, bool Quadratic>
void RangeLoop(const CUlvaneConv& model, uint32_t first, uint32_t last, float den, double lowerLimit, double upperLimit,
               float* temperatures, uint8_t* status) noexcept {
  // A local copy: the outputs cannot alias it, so its fields stay in registers.
  const CUlvaneConv u = model;
  const uint8_t outside = u.objectParametersAllowed() ? 0 : CUlvaneConv::kInvalid;
  // The signals of a block first, in a loop without calls that the compiler can run
  // several lanes wide (each lane's operations are the same, so are its bits), then the
  // logarithms.
  constexpr uint32_t kBlock = 256;
  double fs[kBlock];
  for (uint32_t k = first; k <= last; ++k) {
    const uint32_t j = k - first;
    const uint32_t b = j % kBlock;
    if (b == 0) {
      const uint32_t n = std::min<uint32_t>(kBlock, last - k + 1);
      for (uint32_t i = 0; i < n; ++i) {
        const float x = u.Corrected(static_cast<float>(k + i));
        const double sig = (double{x} + u.C) / den / u.F;
        fs[i] = Quadratic ? double{u.StreamP2} * sig * sig + sig + u.E : sig + u.E;
      }
    }
    uint8_t bits = 0;
    if (k < u.Underflow) {
      bits = CUlvaneConv::kBelowRange;
    } else if (k > u.Overflow) {
      bits = CUlvaneConv::kAboveRange;
    }
    float t = 0.0f;
    const double f = fs[b];
    if (f > 0.0) {
      t = static_cast<float>(FromKelvin<Formula>(1.0 / (u.B * std::log(f) + u.A)));
      if (t < lowerLimit) {
        bits |= CUlvaneConv::kBelowRange;
      } else if (t > upperLimit) {
        bits |= CUlvaneConv::kAboveRange;
      }
    } else {
      // No temperature (the logarithm has no value there; the single form refuses the
      // count): the 0 written says so by its bits, below the range and invalid, so that
      // no host takes it for a measured value.
      bits |= CUlvaneConv::kBelowRange | CUlvaneConv::kInvalid;
    }
    temperatures[j] = t;
    if (status != nullptr) status[j] = static_cast<uint8_t>(bits | outside);
  }
}

using RangeFunction = void (*)(const CUlvaneConv&, uint32_t, uint32_t, float, double, double, float*, uint8_t*);

template <int Formula>
RangeFunction RangeFor(bool quadratic) noexcept {
  return quadratic ? &RangeLoop<Formula, true> : &RangeLoop<Formula, false>;
}

}  // namespace

bool CUlvaneConv::DLToTemp(uint16_t first, uint16_t last, float* temperatures, uint8_t* status,
                           ETempType scale) const {
  // Callers pass first <= last; a reversed range would count past the end of the
  // caller's arrays.
  if (temperatures == nullptr || last < first) return false;
  const double lowerLimit = ToScale(minValidTemp, scale);
  const double upperLimit = ToScale(maxValidTemp, scale);
  if (!CalibrationUsable()) return false;
  const float den = intTime + D;
  if (!(den > 0.0f)) return false;
  const bool quadratic = model == 3;
  RangeFunction loop = RangeFor<-1>(quadratic);
  switch (scale) {
    case ETempType::Celsius:
      loop = RangeFor<temperature::kKelvinToCelsius>(quadratic);
      break;
    case ETempType::Fahrenheit:
      loop = RangeFor<temperature::kKelvinToFahrenheit>(quadratic);
      break;
    case ETempType::Rankine:
      loop = RangeFor<temperature::kKelvinToRankine>(quadratic);
      break;
    default:
      break;
  }
  loop(*this, first, last, den, lowerLimit, upperLimit, temperatures, status);
  return true;
}

// y, the signal whose f is the temperature's h = exp((1/T - A) / B); false where the
// model or its quadratic refuses.
bool CUlvaneConv::InverseSignal(float temperature, ETempType scale, double& y) const noexcept {
  const float kelvin = static_cast<float>(ConvertTemperatureValue<double>(temperature, scale, ETempType::Kelvin));
  if (kelvin < 0.0f) return false;
  if (!CalibrationUsable()) return false;
  const double h = std::exp((double{1.0f / kelvin} - A) / B);
  if (model == 2) {
    y = h - E;
    return true;
  }
  if (1.0f - 4.0f * StreamP2 * E < 0.0f) return false;
  const float twoP2 = 2.0f * StreamP2;
  if (twoP2 == 0.0f) {
    y = h - E;
  } else {
    y = (std::sqrt(1.0 - (E - h) * 4.0 * StreamP2) - 1.0) / twoP2;
  }
  return true;
}

bool CUlvaneConv::TempToDL(float temperature, float& counts, uint8_t& status, ETempType scale,
                           bool applyObjectParameters) const {
  counts = 0.0f;
  status = 0;
  double y = 0.0;
  if (!InverseSignal(temperature, scale, y)) return false;
  const float den = intTime + D;
  if (!(den > 0.0f)) return false;
  float dl = static_cast<float>(F * y * den - C);
  if (applyObjectParameters) {
    const float tau = transmission;
    const float eps = emissivity;
    dl = tau * (eps * dl + (1.0f - eps) * reflectedSignal - atmosphereSignal) + atmosphereSignal;
  }
  counts = dl;
  return true;
}

bool CUlvaneConv::TempDLToIT(float temperature, ETempType scale, float counts, float& result) const {
  result = 0.0f;
  double y = 0.0;
  if (!InverseSignal(temperature, scale, y)) return false;
  result = static_cast<float>(((double{counts} + C) / (F * y) - D) * 1000000.0);
  return true;
}

}  // namespace tqa::reduce
