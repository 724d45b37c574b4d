#include "tqareduce/brevixmeasconv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "convert/uncomputed.h"
#include "platforms/shared/planckforms.h"
#include "tqa/numcast.h"
#include "tqa/tempformulas.h"

namespace tqa::reduce {

namespace {

// Below this the non-linear response has no inverse worth taking.
constexpr double kSmallestDivisor = 1e-4;

constexpr uint8_t kInvalid = 32;
constexpr uint8_t kAbove = 4;
constexpr uint8_t kBelow = 2;
constexpr uint8_t kOutsideRange = 1;

// Counts and offsets are 32-bit integers of the camera's records: their sums
// and differences wrap as two's complement, which is what every stored file was
// converted with (a signed overflow would be undefined here).
inline int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrappingSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

SAdjustParams DefaultAdjustment() {
  SAdjustParams a = {};
  a.gain = 1.0f;
  a.lowCount = 1;
  a.highCount = 65534;
  return a;
}

template <class Record>
void Take(Record &into, const Record *from) {
  if (from)
    std::memcpy(&into, from, sizeof into);
  else
    std::memset(&into, 0, sizeof into);
}

}  // namespace

// The per-value steps, written once for the single-value, range and array forms
// and inline so that a loop over them keeps the object's constants in
// registers.
struct BrevixChain {
  static void RecomputeIfValid(CMeasConv &c) {
    if (!c.objValid_) return;
    c.doUpdateCalcConst();
    c.doUpdateUflwOflw();
  }

  // The power of a count already within 1 to 65535. kLinear: the response is
  // known to be linear (the loops test that once, outside).
  template <bool kLinear = false>
  static double Power(const CMeasConv &c, int32_t count) {
    const SAdjustParams &a = c.adjust_;
    if (kLinear || a.nonLinear == 0)
      return static_cast<double>(WrappingAdd(count, a.countOffset)) * static_cast<double>(a.gain);
    const int32_t d = WrappingSub(count, a.nonLinearRef);
    const double q = 1.0 - static_cast<double>(static_cast<float>(d) * a.nonLinearCoef);
    if (a.nonLinearCoef > 0.0f && q < kSmallestDivisor) return kPowerTop;
    return static_cast<double>(d) * static_cast<double>(a.gain) / q + static_cast<double>(a.countOffset);
  }

  // The power of any count: 0 is invalid and has power 0, others are taken
  // within 1 to 65535.
  static double CountPower(const CMeasConv &c, long count) {
    if (count == 0) return 0.0;
    return Power(c, static_cast<int32_t>(std::clamp(count, 1L, 65535L)));
  }

  static double Clip(const CMeasConv &c, double p, uint8_t &status) {
    if (c.clipOn_ && (p <= c.lowLimit_ || p >= c.highLimit_)) {
      if (p > c.clipMax_) {
        status |= kAbove;
        return c.clipMax_;
      }
      if (p < c.clipMin_) {
        status |= kBelow;
        return c.clipMin_;
      }
      status |= kOutsideRange;
    }
    return p;
  }

  // Clipping as the radiance search sees it: without flags, and the larger of
  // the power and the clip minimum below the range.
  static double SearchClip(const CMeasConv &c, double p) {
    if (c.clipOn_ && (p <= c.lowLimit_ || p >= c.highLimit_))
      return p > c.clipMax_ ? c.clipMax_ : std::max(p, c.clipMin_);
    return p;
  }

  static double Signal(const CMeasConv &c, double p) { return p * c.K1_ - c.K2_; }

  // The bit every value of a compensation outside the formula carries: what such object
  // parameters give, finite or not, measures nothing.
  static uint8_t Outside(const CMeasConv &c) { return c.compensationAllowed() ? 0 : kInvalid; }

  // The bits a temperature adds to its status: an object signal not above 0 (or NaN) has
  // no Planck inverse, and the 0 K written is no measurement.
  static uint8_t TemperatureFlags(double s) { return s > 0.0 ? 0 : kBelow | kInvalid; }

  static double Kelvin(const CMeasConv &c, double s) {
    return PlanckTemperature(s, static_cast<double>(c.cal_.R), static_cast<double>(c.cal_.B),
                             static_cast<double>(c.cal_.F));
  }

  // The object signal of a count of the range and array forms: clipped and
  // flagged with a status array, the plain power's without.
  template <bool kStatus, bool kLinear = false>
  static double CountSignal(const CMeasConv &c, int32_t count, uint8_t &status) {
    if (count == 0) {
      if constexpr (kStatus) {
        status = kInvalid;
        return Signal(c, Clip(c, 0.0, status));
      }
      return Signal(c, 0.0);
    }
    const double p = Power<kLinear>(c, count);
    if constexpr (kStatus) return Signal(c, Clip(c, p, status));
    return Signal(c, p);
  }

  // A float count truncated toward zero (the x86 conversion: NaN and values
  // beyond 32 bits give INT32_MIN) and taken within 1 to 65535; 0 stays 0,
  // invalid.
  static int32_t FloatCount(float v, uint8_t &status) {
    const int32_t t = num::trunc_i32(v);
    if (t > 65535) {
      status = kAbove;
      return 65535;
    }
    if (t < 0) {
      status = kBelow;
      return 1;
    }
    status = 0;
    return t;
  }
};

namespace {

// What the range and array forms write per value: the object signal, the
// radiance, or the temperature on one of the four scales.
struct SToSignal {
  static constexpr bool kWrites = true;
  static constexpr bool kTemperature = false;
  float operator()(const CMeasConv &, double s) const { return static_cast<float>(s); }
};
struct SToRadiance {
  static constexpr bool kWrites = true;
  static constexpr bool kTemperature = false;
  float operator()(const CMeasConv &, double s) const { return static_cast<float>(s / CMeasConv::kSignalPerRadiance); }
};
template <int kFormula>
struct SToTemperature {
  static constexpr bool kWrites = kFormula >= 0;
  static constexpr bool kTemperature = true;
  float operator()(const CMeasConv &c, double s) const {
    const double kelvin = BrevixChain::Kelvin(c, s);
    if constexpr (kFormula > 0) return static_cast<float>(temperature::ApplyFormula<kFormula>(kelvin));
    return static_cast<float>(kelvin);
  }
};

// Counts from a range, from uint16 counts, or from float counts (truncated,
// with their own flags).
struct SRangeCounts {
  uint32_t from;
  int32_t operator()(uint32_t i, uint8_t &status) const {
    status = 0;
    return static_cast<int32_t>(from + i);
  }
};
struct SWordCounts {
  const unsigned short *counts;
  int32_t operator()(uint32_t i, uint8_t &status) const {
    status = 0;
    return counts[i];
  }
};
struct SFloatCounts {
  const float *counts;
  int32_t operator()(uint32_t i, uint8_t &status) const { return BrevixChain::FloatCount(counts[i], status); }
};

// Without a status array: no clipping, four values a round.
template <bool kLinear, class Counts, class Output>
void Unrolled(const CMeasConv &object, const Counts &counts, float *out, uint32_t n, const Output &output) {
  // A copy of its own, which no store into out can alias: its constants stay in
  // registers.
  const CMeasConv c = object;
  uint8_t unused = 0;
  const auto one = [&](uint32_t i) {
    out[i] = output(c, BrevixChain::CountSignal<false, kLinear>(c, counts(i, unused), unused));
  };
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    one(i);
    one(i + 1);
    one(i + 2);
    one(i + 3);
  }
  for (; i < n; ++i) one(i);
}

template <class Counts, class Output>
void Convert(const CMeasConv &c, const Counts &counts, float *out, unsigned char *status, uint32_t n,
             const Output &output) {
  if (status != nullptr) {
    const uint8_t outside = BrevixChain::Outside(c);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t flags = 0;
      const int32_t count = counts(i, flags);
      const double s = BrevixChain::CountSignal<true>(c, count, flags);
      if constexpr (Output::kWrites) out[i] = output(c, s);
      if constexpr (Output::kTemperature) flags |= BrevixChain::TemperatureFlags(s);
      status[i] = static_cast<uint8_t>(flags | outside);
    }
    return;
  }
  if constexpr (Output::kWrites) {
    if (c.AdjPar()->nonLinear == 0)
      Unrolled<true>(c, counts, out, n, output);
    else
      Unrolled<false>(c, counts, out, n, output);
  }
}

// The temperature forms choose their formula once per call; a scale outside 0
// to 3 writes no value.
template <class Counts>
void ConvertTemperatures(const CMeasConv &c, const Counts &counts, float *out, unsigned char *status, uint32_t n,
                         ETempType scale) {
  using namespace temperature;
  switch (scale) {
    case ETempType::Kelvin:
      return Convert(c, counts, out, status, n, SToTemperature<0>{});
    case ETempType::Celsius:
      return Convert(c, counts, out, status, n, SToTemperature<kKelvinToCelsius>{});
    case ETempType::Fahrenheit:
      return Convert(c, counts, out, status, n, SToTemperature<kKelvinToFahrenheit>{});
    case ETempType::Rankine:
      return Convert(c, counts, out, status, n, SToTemperature<kKelvinToRankine>{});
    default:
      return Convert(c, counts, out, status, n, SToTemperature<-1>{});
  }
}

uint32_t RangeLength(unsigned short from, unsigned short to) { return to < from ? 0u : uint32_t{to} - from + 1u; }

}  // namespace

CMeasConv::CMeasConv(const SAdjustParams *adjust, const SObjectParams *object, const SCalibParams *cal) {
  init(adjust, object, cal);
}

void CMeasConv::init(const SAdjustParams *adjust, const SObjectParams *object, const SCalibParams *cal) {
  clipOn_ = true;
  K1_ = K2_ = usedAtmTao_ = clipMax_ = 0.0;
  measAmbObjSig_ = -1.0;
  adjust_ = adjust ? *adjust : DefaultAdjustment();
  Take(object_, object);
  objValid_ = object != nullptr;
  Take(cal_, cal);
  calValid_ = cal != nullptr;
  BrevixChain::RecomputeIfValid(*this);
}

void CMeasConv::setAdjPar(const SAdjustParams *adjust) {
  // A null record takes the defaults a null one gives at construction.
  adjust_ = adjust ? *adjust : DefaultAdjustment();
  BrevixChain::RecomputeIfValid(*this);
}

void CMeasConv::setObjPar(const SObjectParams *object) {
  Take(object_, object);
  objValid_ = object != nullptr;
  if (object) BrevixChain::RecomputeIfValid(*this);
}

void CMeasConv::setCalibPar(const SCalibParams *cal) {
  Take(cal_, cal);
  calValid_ = cal != nullptr;
  if (cal) BrevixChain::RecomputeIfValid(*this);
}

bool CMeasConv::setClipOn(bool on) {
  clipOn_ = on;
  BrevixChain::RecomputeIfValid(*this);
  return true;
}

void CMeasConv::setDefObjPar() {
  SObjectParams d = {};
  d.emissivity = 1.0f;
  d.reflectedTemp = 293.15f;
  d.atmosphereTemp = 293.15f;
  d.extOpticsTemp = 293.15f;
  d.extOpticsTransmission = 1.0f;
  object_ = d;
  objValid_ = true;
  BrevixChain::RecomputeIfValid(*this);
}

double CMeasConv::setMeasAmbObjSig(double signal) {
  const double previous = measAmbObjSig_;
  measAmbObjSig_ = signal;
  return previous;
}

bool CMeasConv::getObjPar(SObjectParams &out) const {
  if (!objValid_) return false;
  out = object_;
  return true;
}

bool CMeasConv::sameAs(const CMeasConv& o) const {
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  return same(usedAtmTao_, o.usedAtmTao_) && same(K1_, o.K1_) && same(K2_, o.K2_) &&
         std::memcmp(&adjust_, &o.adjust_, sizeof adjust_) == 0 && objValid_ == o.objValid_ &&
         std::memcmp(&object_, &o.object_, sizeof object_) == 0 && calValid_ == o.calValid_ &&
         std::memcmp(&cal_, &o.cal_, sizeof cal_) == 0 && clipOn_ == o.clipOn_ &&
         same(clipHighCand_, o.clipHighCand_) && same(highCand_, o.highCand_) && same(lowCand_, o.lowCand_) &&
         same(clipLowCand_, o.clipLowCand_) && same(clipMax_, o.clipMax_) && same(clipMin_, o.clipMin_) &&
         same(highLimit_, o.highLimit_) && same(lowLimit_, o.lowLimit_) && same(measAmbObjSig_, o.measAmbObjSig_);
}

bool CMeasConv::compensationAllowed() const {
  if (!objValid_) return true;
  return convert::CompensationAllowed(object_.emissivity, usedAtmTao_, object_.extOpticsTransmission,
                                      object_.reflectedTemp, object_.atmosphereTemp, object_.extOpticsTemp);
}

double CMeasConv::doCalcAtmTao() const {
  // The camera rounds the Celsius temperature and takes the root of the
  // distance in single precision.
  const float celsius = static_cast<float>(static_cast<double>(object_.atmosphereTemp) - 273.15);
  const float root = std::sqrt(object_.distance);
  return AtmosphericTransmissionAtRootCelsius(object_.relativeHumidity, celsius, root, cal_.atmX, cal_.atmAlpha1,
                                              cal_.atmAlpha2, cal_.atmBeta1, cal_.atmBeta2);
}

double CMeasConv::doCalcK1() const {
  return CompensationGain(object_.emissivity, usedAtmTao_, object_.extOpticsTransmission);
}

double CMeasConv::doCalcK2(double reflected, double atmosphere, double extOptics) const {
  return CompensationOffset(object_.emissivity, usedAtmTao_, object_.extOpticsTransmission, reflected, atmosphere,
                            extOptics);
}

void CMeasConv::doUpdateCalcConst() {
  usedAtmTao_ = object_.atmTransmission > 0.0f ? static_cast<double>(object_.atmTransmission) : doCalcAtmTao();
  K1_ = doCalcK1();
  double reflected = measAmbObjSig_, atmosphere = measAmbObjSig_, extOptics = measAmbObjSig_;
  if (!(measAmbObjSig_ > 0.0)) {
    reflected = tempToObjSig(object_.reflectedTemp);
    atmosphere = tempToObjSig(object_.atmosphereTemp);
    extOptics = tempToObjSig(object_.extOpticsTemp);
  }
  K2_ = doCalcK2(reflected, atmosphere, extOptics);
  const SLimitCandidates c =
      LimitCandidates(calValid_ && clipOn_, K1_, K2_, tempToObjSig(cal_.clipTempHigh), tempToObjSig(cal_.rangeTempHigh),
                      tempToObjSig(cal_.rangeTempLow), tempToObjSig(cal_.clipTempLow));
  clipHighCand_ = c.clipHigh;
  highCand_ = c.high;
  lowCand_ = c.low;
  clipLowCand_ = c.clipLow;
}

void CMeasConv::doUpdateUflwOflw() {
  const SClipLimits l =
      ClipLimits(clipOn_, K1_, K2_, tempToObjSig(1e9), {clipHighCand_, highCand_, lowCand_, clipLowCand_},
                 imgToPow(adjust_.highCount), imgToPow(adjust_.lowCount));
  clipMax_ = l.clipMax;
  clipMin_ = l.clipMin;
  highLimit_ = l.high;
  lowLimit_ = l.low;
}

double CMeasConv::imgToPow(long count) const { return BrevixChain::CountPower(*this, count); }

unsigned short CMeasConv::powToImg(double power) const { return powToImg(power, adjust_.countOffset, adjust_.gain); }

unsigned short CMeasConv::powToImg(double power, long countOffset, double gain) const {
  if (power == 0.0) return 0;
  int32_t count = 1;
  if (adjust_.nonLinear == 0) {
    if (gain <= 0.0) return 1;
    count = num::trunc_i32(power / gain - static_cast<double>(countOffset) + 0.5);
  } else {
    const double above = power - static_cast<double>(countOffset);
    const double k = static_cast<double>(adjust_.nonLinearCoef) * above + gain;
    if (k < kSmallestDivisor) return 1;
    count = WrappingAdd(num::trunc_i32(above / k), adjust_.nonLinearRef);
  }
  return static_cast<unsigned short>(std::clamp(count, 1, 65535));
}

double CMeasConv::powToObjSig(double power) const { return BrevixChain::Signal(*this, power); }

double CMeasConv::objSigToPow(double signal) const { return K1_ > 0.0 ? (signal + K2_) / K1_ : kPowerTop; }

double CMeasConv::clipPow(double power, unsigned char *status) const {
  uint8_t flags = 0;
  const double p = BrevixChain::Clip(*this, power, flags);
  if (status) *status = flags;
  return p;
}

double CMeasConv::imgToObjectSignal(long count, unsigned char *status) const {
  const double s = BrevixChain::Signal(*this, clipPow(imgToPow(count), status));
  if (status) *status |= BrevixChain::Outside(*this);
  return s;
}

unsigned short CMeasConv::objSigToImg(double signal) const { return powToImg(objSigToPow(signal)); }

double CMeasConv::imgToRadiance(long count, unsigned char *status) const {
  return objSigToRad(imgToObjectSignal(count, status));
}

double CMeasConv::objSigToRad(double signal) const { return signal / kSignalPerRadiance; }

double CMeasConv::radToObjSig(double radiance) const {
  const auto r = [this](int32_t count) {
    return (K1_ * BrevixChain::SearchClip(*this, imgToPow(count)) - K2_) / kSignalPerRadiance;
  };
  const int32_t guess = powToImg(K1_ > 0.0 ? (radiance * kSignalPerRadiance + K2_) / K1_ : kPowerTop);
  int32_t best = guess, lo = 0, hi = 65535, mid = guess;
  while (lo <= hi) {
    const double atMid = r(mid);
    // Ties keep the earlier probe.
    if (std::abs(r(best) - radiance) > std::abs(atMid - radiance)) best = mid;
    if (atMid > radiance)
      hi = mid - 1;
    else
      lo = mid + 1;
    mid = (lo + hi) / 2;
  }
  return BrevixChain::SearchClip(*this, imgToPow(best)) * K1_ - K2_;
}

unsigned short CMeasConv::radToImg(double radiance) const { return objSigToImg(radToObjSig(radiance)); }

double CMeasConv::imgToTemp(long count, unsigned char *status) const {
  const double s = imgToObjectSignal(count, status);
  if (status) *status |= BrevixChain::TemperatureFlags(s);
  return objSigToTemp(s);
}

double CMeasConv::objSigToTemp(double signal) const { return BrevixChain::Kelvin(*this, signal); }

double CMeasConv::tempToObjSig(double kelvin) const {
  return PlanckSignal(kelvin, static_cast<double>(cal_.R), static_cast<double>(cal_.B), static_cast<double>(cal_.F));
}

unsigned short CMeasConv::tempToImg(double kelvin) const { return objSigToImg(tempToObjSig(kelvin)); }

void CMeasConv::imgToObjectSignal(unsigned short from, unsigned short to, float *out, unsigned char *status) const {
  Convert(*this, SRangeCounts{from}, out, status, RangeLength(from, to), SToSignal{});
}

void CMeasConv::imgToRadiance(unsigned short from, unsigned short to, float *out, unsigned char *status) const {
  Convert(*this, SRangeCounts{from}, out, status, RangeLength(from, to), SToRadiance{});
}

void CMeasConv::imgToTemp(unsigned short from, unsigned short to, float *out, unsigned char *status,
                          ETempType scale) const {
  ConvertTemperatures(*this, SRangeCounts{from}, out, status, RangeLength(from, to), scale);
}

void CMeasConv::imgToObjectSignal(float *out, float *counts, unsigned char *status, unsigned int n) const {
  Convert(*this, SFloatCounts{counts}, out, status, n, SToSignal{});
}

void CMeasConv::imgToObjectSignal(float *out, unsigned short *counts, unsigned char *status, unsigned int n) const {
  Convert(*this, SWordCounts{counts}, out, status, n, SToSignal{});
}

void CMeasConv::imgToRadiance(float *out, float *counts, unsigned char *status, unsigned int n) const {
  Convert(*this, SFloatCounts{counts}, out, status, n, SToRadiance{});
}

void CMeasConv::imgToRadiance(float *out, unsigned short *counts, unsigned char *status, unsigned int n) const {
  Convert(*this, SWordCounts{counts}, out, status, n, SToRadiance{});
}

void CMeasConv::imgToTemp(float *out, float *counts, unsigned char *status, unsigned int n, ETempType scale) const {
  ConvertTemperatures(*this, SFloatCounts{counts}, out, status, n, scale);
}

void CMeasConv::imgToTemp(float *out, unsigned short *counts, unsigned char *status, unsigned int n,
                          ETempType scale) const {
  ConvertTemperatures(*this, SWordCounts{counts}, out, status, n, scale);
}

}  // namespace tqa::reduce
