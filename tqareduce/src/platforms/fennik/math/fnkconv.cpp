/*
 * Does the arithmetic between counts, radiance and temperature for one factory calibration and one
 * set of object parameters. Init copies the calibration, derives the clip limits and fits a
 * reverse polynomial when needed; ReInit, which Init calls too, derives the transmission factor
 * and the background radiance. Forward, a count runs through the polynomial, the factor and the
 * clip, and for temperature on through emissivity, background and the inverse of Planck's law.
 * Backward, the same steps are undone, with a search over counts where the polynomial has no
 * closed inverse. The bulk forms run the forward path through the same templates, so a change to a
 * step has to be made with both paths in mind.
 */
#include "tqareduce/fnkconv.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "convert/tempscale.h"
#include "convert/uncomputed.h"
#include "platforms/shared/planckforms.h"
#include "tqa/curvemath.h"
#include "tqa/numcast.h"
#include "tqa/parallel.h"

namespace tqa::reduce {

namespace {

// The polynomial families, one body each in the bulk forms.
enum class ECase { Order0, Order1, Order2, Order3, Order4, General, Background1, Background2, None };

ECase CaseOf(int32_t order) noexcept {
  switch (order) {
    case 0: return ECase::Order0;
    case 1: return ECase::Order1;
    case 2: return ECase::Order2;
    case 3: return ECase::Order3;
    case 4: return ECase::Order4;
    case 5:
    case 6: return ECase::General;
    case -1: return ECase::Background1;
    case -2: return ECase::Background2;
    // Below -2 there is no radiance; above 6 the record's seven coefficients end.
    default: return ECase::None;
  }
}

// The polynomial of counts s without the transmission factor, lowest power first, the
// powers formed in double (s^2 exact for every 16-bit count, s^3 = s^2 s, s^4 = s^3 s).
template <ECase C>
inline double Poly(const SFennikFactoryCal& cal, double s) noexcept {
  const double* c = cal.coeff;
  if constexpr (C == ECase::Order0) {
    // Order 0 takes the count itself as the radiance and reads no coefficient.
    return s;
  } else if constexpr (C == ECase::Order1) {
    return c[0] + c[1] * s;
  } else if constexpr (C == ECase::Order2) {
    return c[0] + c[1] * s + c[2] * (s * s);
  } else if constexpr (C == ECase::Order3 || C == ECase::Order4) {
    const double s2 = s * s;
    const double s3 = s2 * s;
    const double v = c[0] + c[1] * s + c[2] * s2 + c[3] * s3;
    if constexpr (C == ECase::Order3) return v;
    else return v + c[4] * (s3 * s);
  } else {
    double v = 0.0;
    // pow(s, 0) is 1 for s = 0 as well, so c[0] counts at a zero count too.
    for (int32_t p = 0; p <= cal.polyOrder; ++p) v += c[p] * std::pow(s, p);
    return v;
  }
}

// The radiance of counts c before the clip, rounded to float.
template <ECase C>
inline float Radiance(const SFennikFactoryCal& cal, double k, uint32_t c) noexcept {
  const double s = c;
  // The two background forms differ in what k scales. With s = 1100, bgValue = 1000, coeff = {10,
  // 0.5} and k = 2 the first gives 100 * 0.5 * 2 + 10 = 110, the second (50 + 10) * 2 = 120.
  if constexpr (C == ECase::Background1) {
    return static_cast<float>((s - cal.bgValue) * cal.coeff[1] * k + cal.coeff[0]);
  } else if constexpr (C == ECase::Background2) {
    return static_cast<float>(((s - cal.bgValue) * cal.coeff[1] + cal.coeff[0]) * k);
  } else if constexpr (C == ECase::None) {
    return 0.0f;
  } else {
    return static_cast<float>(Poly<C>(cal, s) * k);
  }
}

// Calls f with the case as a compile-time constant.
template <class F>
inline decltype(auto) WithCase(ECase c, F&& f) {
  switch (c) {
    case ECase::Order0: return f(std::integral_constant<ECase, ECase::Order0>{});
    case ECase::Order1: return f(std::integral_constant<ECase, ECase::Order1>{});
    case ECase::Order2: return f(std::integral_constant<ECase, ECase::Order2>{});
    case ECase::Order3: return f(std::integral_constant<ECase, ECase::Order3>{});
    case ECase::Order4: return f(std::integral_constant<ECase, ECase::Order4>{});
    case ECase::General: return f(std::integral_constant<ECase, ECase::General>{});
    case ECase::Background1: return f(std::integral_constant<ECase, ECase::Background1>{});
    case ECase::Background2: return f(std::integral_constant<ECase, ECase::Background2>{});
    default: return f(std::integral_constant<ECase, ECase::None>{});
  }
}

// Rounded half away from zero where the value is well inside the 64-bit range, then cut
// through a signed 32-bit integer to its low 16 bits; NaN, infinities and values beyond
// 2^31 give the bits of integer indefinite (0).
uint16_t CutToCounts(double x) noexcept {
  if (x > -1e18 && x < 1e18) x = x >= 0 ? x + 0.5 : x - 0.5;
  // The result wraps and does not saturate: 65537.2 becomes 1 and -3 becomes 65533. Inverse
  // therefore treats the value as an estimate where it searches.
  return static_cast<uint16_t>(static_cast<uint32_t>(num::trunc_i32(x)) & 0xFFFFu);
}

// A limit of the calibrated range in Kelvin, in single precision: the temperature plus
// 273.15 and a margin of |temperature| / divisor, at least least.
double Limit(float celsius, float divisor, float least, bool high) noexcept {
  const float base = static_cast<float>(static_cast<double>(celsius) + 273.15);
  float margin = std::fabs(celsius) / divisor;
  // The minimum keeps a margin for temperatures near 0 °C, where |temperature| / divisor all but
  // vanishes.
  if (margin < least) margin = least;
  return static_cast<double>(high ? base + margin : base - margin);
}

// The forward clip: status 0 strictly inside the inner limits, else 1 with the value
// kept, or 2 and 4 with the value replaced by the outer limit it passed.
inline uint8_t ClipBetween(float& radiance, double innerLow, double innerHigh, double outerLow,
                           double outerHigh) noexcept {
  const double v = radiance;
  // NaN fails both comparisons and leaves here unchanged with status 0. With inner limits 10 and
  // 90 and outer limits 5 and 95, a radiance of 50 gives 0, 92 gives 1 and stays 92, and 99 gives
  // 4 and becomes 95.
  if (!(v <= innerLow || v >= innerHigh)) return 0;
  if (v > outerHigh) {
    radiance = static_cast<float>(outerHigh);
    return 4;
  }
  if (v < outerLow) {
    radiance = static_cast<float>(outerLow);
    return 2;
  }
  return 1;
}

// The bits of a temperature whose signal (radiance / e - background) is not above 0 (or
// NaN): Planck's law has no temperature there, and the 0 K written is no measurement.
inline uint8_t WithoutSignal(uint8_t status, double signal) noexcept {
  // Adds bits to those of the clip and removes none. The test is written so that NaN lands on the
  // flagged side.
  return signal > 0.0 ? status : static_cast<uint8_t>(status | CFnkConv::kBelowRange | CFnkConv::kInvalid);
}

}  // namespace

CFnkConv::CFnkConv() = default;
CFnkConv::CFnkConv(const CFnkConv&) = default;
CFnkConv::CFnkConv(CFnkConv&&) noexcept = default;
CFnkConv& CFnkConv::operator=(const CFnkConv&) = default;
CFnkConv& CFnkConv::operator=(CFnkConv&&) noexcept = default;
CFnkConv::~CFnkConv() = default;

void CFnkConv::Init(const CFennikFactoryCalReduceObject& calibration, const CObjectParametersReduceObject& parameters) {
  // Compared before calibration_ is overwritten below; afterwards both sides would be equal and
  // the refit would be skipped.
  bool changed = calibration.polyOrder != calibration_.polyOrder;
  for (int i = 0; i < 7; ++i) changed = changed || calibration.coeff[i] != calibration_.coeff[i];
  // The table stays with the caller's record: the math never reads it.
  calibration_ = calibration.CopyWithoutTable();
  // Has to follow the assignment above: ReInit reads the Planck and atmosphere constants from
  // calibration_.
  ReInit(parameters);

  const double R = calibration_.R, B = calibration_.B, F = calibration_.F;
  // For a range of -20 to 120 °C the upper limits are 393.15 + 2.4 = 395.55 K and 393.15 + 6 =
  // 399.15 K. At the lower end the minimum margins of 2 and 5 apply, giving 251.15 K and 248.15 K.
  innerHigh_ = Limit(calibration_.maxTemp, 50.0f, 2.0f, true);
  outerHigh_ = Limit(calibration_.maxTemp, 20.0f, 5.0f, true);
  innerLow_ = Limit(calibration_.minTemp, 50.0f, 2.0f, false);
  outerLow_ = Limit(calibration_.minTemp, 20.0f, 5.0f, false);
  // The clip compares radiances, so the four limits are converted once here and not for each
  // count. They depend on the calibration alone, which is why ReInit leaves them as they are.
  innerHighRadiance_ = PlanckSignalUnguarded(innerHigh_, R, B, F);
  outerHighRadiance_ = PlanckSignalUnguarded(outerHigh_, R, B, F);
  innerLowRadiance_ = PlanckSignalUnguarded(innerLow_, R, B, F);
  outerLowRadiance_ = PlanckSignalUnguarded(outerLow_, R, B, F);

  // The reverse polynomial only starts the search of RadianceToSignal; refitted when the
  // forward polynomial changed, over n + 4 counts of the calibrated range.
  const int32_t n = calibration_.polyOrder;
  // The orders below 2 are inverted in closed form by Inverse and need no fit.
  if (!changed || n < 2 || n > 6) return;
  const int32_t low = calibration_.minCounts, high = calibration_.maxCounts;
  // For order 2 and counts 1000 to 13000 the step is 12000 / 5 = 2400, which samples 1000, 3400,
  // 5800, 8200, 10600 and 13000: n + 4 = 6 points. The upper end is sampled by itself because the
  // integer division may fall short of it.
  const int32_t step = (high - low) / (n + 3);
  std::vector<double> radiances, counts;
  const auto sample = [&](int32_t c) {
    const double s = c;
    // Sampled without the transmission factor, so the fit outlives a change of object parameters;
    // Inverse divides by the factor before it uses the fit. WithCase compiles Poly for the
    // background cases as well, but n is 2 to 6 here.
    radiances.push_back(WithCase(CaseOf(n), [&](auto k) { return Poly<decltype(k)::value>(calibration_, s); }));
    counts.push_back(s);
  };
  sample(low);
  for (int32_t i = 1; i <= n + 2; ++i) sample(low + i * step);
  sample(high);
  std::vector<double> fitted;
  // Radiance is the variable and the count the fitted value, which makes the result an approximate
  // inverse of the forward polynomial.
  LinearLeastSquareFit(radiances, counts, n, fitted);
  for (size_t i = 0; i < fitted.size() && i < 7; ++i) reverse_[i] = fitted[i];
}

// Recomputes what depends on the object parameters, namely the transmission, background_ and
// factor_, and leaves the calibration and its limits alone. It can run again and again on an
// object that Init has prepared.
void CFnkConv::ReInit(const CObjectParametersReduceObject& parameters) {
  parameters_ = parameters;
  // SignalOf divides by the emissivity. Only an exact 0 is replaced; other values stay as given
  // and are left to temperatureAllowed.
  if (parameters_.emissivity == 0.0f) parameters_.emissivity = 1.0f;
  const SFennikFactoryCal& c = calibration_;
  const double e = parameters_.emissivity;
  const double tauExt = parameters_.extOpticsTransmission;
  // An estimate other than 0 (NaN too) is the transmission, unchecked.
  double tau = parameters_.estAtmosphericTransmission;
  if (!(parameters_.estAtmosphericTransmission != 0.0f)) {
    tau = AtmosphericTransmission(parameters_.relativeHumidity, parameters_.atmosphereTemp, parameters_.distance,
                                  c.atmX, c.atmA1, c.atmA2, c.atmB1, c.atmB2);
  }
  usedTransmission_ = tau;
  const auto planck = [&c](double T) { return PlanckSignal(T, c.R, c.B, c.F); };
  // Each term is already divided by the emissivity and the transmissions, because SignalOf
  // subtracts the sum after it has divided by the emissivity. With e = 0.8 and a reflected Planck
  // signal of 100 this one is 100 * 0.2 / 0.8 = 25. The conditions let a term drop to 0 where its
  // divisor is not positive.
  const double reflected = e > 0 ? planck(parameters_.reflectedTemp) * (1 - e) / e : 0.0;
  const double atmosphere = e > 0 && tau > 0 ? planck(parameters_.atmosphereTemp) * (1 - tau) / (tau * e) : 0.0;
  const double optics = e > 0 && tau > 0 && tauExt > 0 && tauExt < 1
                            ? planck(parameters_.extOpticsTemp) * (1 - tauExt) / (tauExt * tau * e)
                            : 0.0;
  background_ = atmosphere + reflected + optics;
  // Undoes the losses on the way to the sensor: transmissions of 0.9 for the optics and 0.8 for
  // the air give 1 / 0.72, about 1.389.
  factor_ = 1 / (tauExt * tau);
}

bool CFnkConv::radianceAllowed() const noexcept {
  // Radiance depends on the object parameters through factor_ alone, so the two transmissions are
  // enough. The temperature check adds the emissivity and the three temperatures that enter
  // background_.
  return convert::FactorAllowed(usedTransmission_) && convert::FactorAllowed(parameters_.extOpticsTransmission);
}

bool CFnkConv::temperatureAllowed() const noexcept {
  const CObjectParametersReduceObject& p = parameters_;
  return convert::CompensationAllowed(p.emissivity, usedTransmission_, p.extOpticsTransmission, p.reflectedTemp,
                                      p.atmosphereTemp, p.extOpticsTemp);
}

uint8_t CFnkConv::Clip(float& radiance) const noexcept {
  return ClipBetween(radiance, innerLowRadiance_, innerHighRadiance_, outerLowRadiance_, outerHighRadiance_);
}

float CFnkConv::RawRadiance(uint32_t counts) const noexcept {
  return WithCase(CaseOf(calibration_.polyOrder),
                  [&](auto k) { return Radiance<decltype(k)::value>(calibration_, factor_, counts); });
}

double CFnkConv::SignalOf(float radiance) const noexcept {
  // Divided in float and widened afterwards, as in SBulk::Run, so that both paths test the same
  // signal in WithoutSignal.
  const float perEmissivity = radiance / parameters_.emissivity;
  return static_cast<double>(perEmissivity) - background_;
}

double CFnkConv::KelvinOf(float radiance) const noexcept {
  return PlanckTemperature(SignalOf(radiance), calibration_.R, calibration_.B, calibration_.F);
}

float CFnkConv::SignalToRadiance(uint16_t counts, uint8_t* status) const {
  float radiance = RawRadiance(counts);
  const uint8_t s = Clip(radiance);
  // The radiance is returned even when the parameters are not allowed; the status bit is the only
  // sign of it, so a caller that passes null gives that up.
  if (status != nullptr) *status = static_cast<uint8_t>(s | (radianceAllowed() ? 0 : kInvalid));
  return radiance;
}

uint16_t CFnkConv::Inverse(float radiance) const {
  const double L = radiance;
  const double k = factor_;
  const double* c = calibration_.coeff;
  const int32_t n = calibration_.polyOrder;
  switch (n) {
    case 0: return CutToCounts(L / k);
    case 1: return CutToCounts((L / k - c[0]) / c[1]);
    // Undoes the first background form: the offset comes off before the division by k. In the
    // example at Radiance, (110 - 10) / 2 / 0.5 + 1000 gives 1100 again. Case -2 divides by k
    // first: (120 / 2 - 10) / 0.5 + 1000 = 1100.
    case -1: return CutToCounts((L - c[0]) / k / c[1] + calibration_.bgValue);
    case -2: return CutToCounts((L / k - c[0]) / c[1] + calibration_.bgValue);
    default: break;
  }
  // Orders for which Radiance gives a constant 0 have nothing to invert.
  if (n < 2 || n > 6) return 0;
  // The radiance without the transmission factor, which is the variable the reverse polynomial was
  // fitted in.
  const float f = static_cast<float>(L / k);
  const double* r = reverse_;
  double x = 0.0;
  if (n <= 4) {
    const float f2 = f * f;
    const float f3 = f2 * f;
    const float f4 = f3 * f;
    x = r[0] + r[1] * static_cast<double>(f) + r[2] * static_cast<double>(f2);
    if (n >= 3) x = x + r[3] * static_cast<double>(f3) + r[4] * static_cast<double>(f4);
  } else {
    for (int32_t p = 0; p <= n; ++p) x += r[p] * std::pow(static_cast<double>(f), p);
  }
  const uint16_t estimate = CutToCounts(x);
  // A bisection over the 14-bit range that keeps the closest count seen, the estimate
  // first: on a curve that rises with counts it visits the two counts around the target.
  const float target = static_cast<float>(static_cast<double>(f) * k);
  uint16_t best = estimate;
  float bestRadiance = SignalToRadiance(estimate, nullptr);
  // An estimate above 16383 stays a candidate in best, but the search itself starts at the upper
  // end of its range.
  int32_t lo = 0, hi = 16383, mid = std::min<int32_t>(estimate, 16383);
  while (lo <= hi) {
    const float t = SignalToRadiance(static_cast<uint16_t>(mid), nullptr);
    // Strictly closer, so the earliest of equally close counts stays. An exact hit sends the
    // search upward, yet it remains best because no later difference is below 0.
    if (std::fabs(bestRadiance - target) > std::fabs(t - target)) {
      best = static_cast<uint16_t>(mid);
      bestRadiance = t;
    }
    // Both branches leave mid out of the next range, so the loop ends whatever the curve looks
    // like; from any starting point it takes at most 15 rounds.
    if (t > target) hi = mid - 1;
    else lo = mid + 1;
    mid = (lo + hi) / 2;
  }
  return best;
}

uint16_t CFnkConv::RadianceToSignal(float radiance, uint8_t* status) const {
  // Clip changes the local radiance, so Inverse looks for the clipped value: far above the range
  // the result is a count for the outer limit, with status 4. Whether the parameters are allowed
  // is not reported here; the caller has to ask.
  const uint8_t s = Clip(radiance);
  const uint16_t counts = Inverse(radiance);
  if (status != nullptr) *status = s;
  return counts;
}

float CFnkConv::RadianceToTemperature(float radiance, uint8_t*, ETempType unit) const {
  // Rounded to float in Kelvin before the unit changes, while SBulk::Run changes the unit in
  // double and rounds last.
  const float kelvin = static_cast<float>(KelvinOf(radiance));
  return ConvertTemperatureValue<float>(kelvin, ETempType::Kelvin, unit);
}

float CFnkConv::SignalToTemperature(uint16_t counts, uint8_t* status, ETempType unit) const {
  uint8_t s = 0;
  // The radiance comes back clipped, and both the signal test and the temperature use that value.
  // Bits set for the radiance are carried over into the temperature's status.
  const float radiance = SignalToRadiance(counts, &s);
  if (status != nullptr)
    *status = static_cast<uint8_t>(WithoutSignal(s, SignalOf(radiance)) | (temperatureAllowed() ? 0 : kInvalid));
  return RadianceToTemperature(radiance, nullptr, unit);
}

float CFnkConv::TemperatureToRadiance(float temperature, uint8_t*, ETempType unit) const {
  const float kelvin = ConvertTemperatureValue<float>(temperature, unit, ETempType::Kelvin);
  const SFennikFactoryCal& c = calibration_;
  // SignalOf in reverse: the background is added first, then the emissivity multiplied in. A
  // signal of 100 with background 25 and emissivity 0.8 gives a radiance of 100, and 100 / 0.8 -
  // 25 leads back to 100.
  return static_cast<float>((PlanckSignal(kelvin, c.R, c.B, c.F) + background_) *
                            static_cast<double>(parameters_.emissivity));
}

uint16_t CFnkConv::TemperatureToSignal(float temperature, uint8_t* status, ETempType unit) const {
  return RadianceToSignal(TemperatureToRadiance(temperature, nullptr, unit), status);
}

// ---- bulk forms ----

struct CFnkConv::SBulk {
  struct SRange {
    uint32_t from;
    uint32_t operator()(int64_t i) const noexcept { return from + static_cast<uint32_t>(i); }
  };
  struct SArray {
    const uint16_t* counts;
    uint32_t operator()(int64_t i) const noexcept { return counts[i]; }
  };
  // Everything a body reads, copied into each chunk's locals: status stores may alias
  // any memory, so values read through the object would be reloaded for every element.
  struct SValues {
    SFennikFactoryCal cal;
    double k, innerLow, innerHigh, outerLow, outerHigh, background, floor;
    float e;
    uint8_t outside;  // kInvalid where the parameters lie outside the formula, else 0
  };

  template <ECase C, bool Status, bool Temperature, ETempType Unit, class Counts>
  static void Run(const CFnkConv& m, Counts counts, float* out, uint8_t* status, uint32_t n) {
    // The initializers have to follow the order of the fields in SValues: the limits are all
    // double, so a swapped pair would compile. The parameter check is done once, since its outcome
    // is the same for every element.
    const SValues values{m.calibration_,        m.factor_,          m.innerLowRadiance_,
                         m.innerHighRadiance_,  m.outerLowRadiance_, m.outerHighRadiance_,
                         m.background_,         PlanckFloor(m.calibration_.F), m.parameters_.emissivity,
                         (Temperature ? m.temperatureAllowed() : m.radianceAllowed()) ? uint8_t{0} : kInvalid};
    // Each index writes its own out and status elements only, which lets the chunks run side by
    // side.
    const auto chunk = [=](int64_t begin, int64_t end) {
      const SValues v = values;
      for (int64_t i = begin; i < end; ++i) {
        float radiance = Radiance<C>(v.cal, v.k, counts(i));
        const uint8_t s = ClipBetween(radiance, v.innerLow, v.innerHigh, v.outerLow, v.outerHigh);
        if constexpr (Temperature) {
          // Must stay the same expression as SignalOf; the clipped radiance goes in here as well.
          const double signal = static_cast<double>(radiance / v.e) - v.background;
          if constexpr (Status) status[i] = static_cast<uint8_t>(WithoutSignal(s, signal) | v.outside);
          const double kelvin = PlanckTemperatureFloored(signal, v.cal.R, v.cal.B, v.cal.F, v.floor);
          if constexpr (Unit == ETempType::Kelvin) out[i] = static_cast<float>(kelvin);
          else if constexpr (Unit == ETempType::Fahrenheit) out[i] = static_cast<float>(kelvin * 1.8 - 459.67);
          else if constexpr (Unit == ETempType::Rankine) out[i] = static_cast<float>(kelvin * 1.8);
          else out[i] = static_cast<float>(kelvin - 273.15);  // Celsius, and any other value
        } else {
          if constexpr (Status) status[i] = static_cast<uint8_t>(s | v.outside);
          out[i] = radiance;
        }
      }
    };
    // A single element is computed in place, without going through the parallel loop.
    if (n == 1) chunk(0, 1);
    else tqa::parallel_for_chunks(0, n, chunk);
  }

  template <bool Temperature, class Counts>
  static void Dispatch(const CFnkConv& m, Counts counts, float* out, uint8_t* status, uint32_t n, ETempType unit) {
    const ECase c = CaseOf(m.calibration_.polyOrder);
    // With no elements or an order outside -2 to 6, out and status are left as they were.
    if (c == ECase::None || n == 0) return;
    WithCase(c, [&](auto k) {
      constexpr ECase K = decltype(k)::value;
      // WithCase compiles this body for None too; the test keeps Run from being instantiated for
      // it.
      if constexpr (K != ECase::None) {
        const auto run = [&](auto unit) {
          constexpr ETempType U = decltype(unit)::value;
          // A null status selects the version without status stores, so the loop needs no null
          // test.
          if (status != nullptr) Run<K, true, Temperature, U>(m, counts, out, status, n);
          else Run<K, false, Temperature, U>(m, counts, out, status, n);
        };
        using U = ETempType;
        // Radiance has no temperature unit, so one instantiation under Kelvin serves it.
        if constexpr (!Temperature) run(std::integral_constant<U, U::Kelvin>{});
        else if (unit == U::Kelvin) run(std::integral_constant<U, U::Kelvin>{});
        else if (unit == U::Fahrenheit) run(std::integral_constant<U, U::Fahrenheit>{});
        else if (unit == U::Rankine) run(std::integral_constant<U, U::Rankine>{});
        else run(std::integral_constant<U, U::Celsius>{});
      }
    });
  }
};

void CFnkConv::SignalToRadiance(uint16_t from, uint16_t to, float* out, uint8_t* status) const {
  if (from > to) return;
  // Both ends are included. The number is formed in 32 bits because 0 to 65535 makes 65536
  // entries, which 16 bits cannot hold.
  SBulk::Dispatch<false>(*this, SBulk::SRange{from}, out, status, uint32_t{to} - from + 1, ETempType::Kelvin);
}

void CFnkConv::SignalToTemperature(uint16_t from, uint16_t to, float* out, uint8_t* status, ETempType unit) const {
  if (from > to) return;
  SBulk::Dispatch<true>(*this, SBulk::SRange{from}, out, status, uint32_t{to} - from + 1, unit);
}

void CFnkConv::SignalToRadiance(const uint16_t* counts, float* out, uint8_t* status, uint32_t n) const {
  // out[i] and status[i] belong to counts[i], so the counts may come in any order and repeat.
  SBulk::Dispatch<false>(*this, SBulk::SArray{counts}, out, status, n, ETempType::Kelvin);
}

void CFnkConv::SignalToTemperature(const uint16_t* counts, float* out, uint8_t* status, uint32_t n,
                                   ETempType unit) const {
  SBulk::Dispatch<true>(*this, SBulk::SArray{counts}, out, status, n, unit);
}

}  // namespace tqa::reduce
