/*
 * Converts image values to power, object signal, radiance and temperature, and back, with the
 * settings one object holds. The setters for parameter blocks and clipping store their input and
 * then, once object parameters exist, recompute K1_ and K2_ first and the clipping limits from
 * them second. Forward conversions pass the object to the OspChain steps; the inverse ones undo
 * those steps here in reverse order: compensation, adjustment, drift. The radiance curves are
 * separate state, fitted by InitRad and kept with the R, B and F they belong to.
 */
#include "tqareduce/ospmeasconv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/tempscale.h"
#include "ospchain.h"
#include "platforms/shared/planckforms.h"
#include "platforms/shared/radiancefit.h"
#include "tqa/numcast.h"
#include "tqareduce/units.h"

namespace tqa::reduce {

namespace {

constexpr double kLargestImageValue = 65535.0;

// A null source clears the block to zero bytes, so an absent adjustment or drift block has mode 0
// and its step does not apply. The bytes are copied whole, so Block must be trivially copyable.
template <class Block>
void Take(Block& into, const Block* from) {
  if (from)
    std::memcpy(&into, from, sizeof into);
  else
    std::memset(&into, 0, sizeof into);
}

// An image value from a power: rounded, converted as the x86 does (NaN and values beyond
// 32 bits give INT32_MIN) and compared as unsigned.
uint32_t AsImageWord(double rounded) { return static_cast<uint32_t>(num::trunc_i32(rounded)); }

}  // namespace

// The constants and limits follow every change of a block, once object parameters exist.
void OspChain::RecomputeIfValid(COspMeasConv& c) {
  if (c.objValid_ == 0) return;
  // The order matters: the limits are built from K1_, K2_ and the four candidates that
  // doUpdateCalcConst stores.
  c.doUpdateCalcConst();
  c.doUpdateUflwOflw();
}

COspMeasConv::COspMeasConv(const _adjust_par_t* adjust, const _tdrift_par_t* drift, const _object_par_t* object,
                           const _cal_param_t* cal) {
  for (unsigned i = 0; i < kTableSize; ++i) index_[i] = static_cast<uint16_t>(i);
  // Must be cleared before init, which can call InitRad, and that reads the flag first.
  fitValid_ = 0;
  init(adjust, drift, object, cal, true);
}

void COspMeasConv::init(const _adjust_par_t* adjust, const _tdrift_par_t* drift, const _object_par_t* object,
                        const _cal_param_t* cal, bool clip) {
  // Gain 1 and offset 0 leave a value unchanged, so a drift mode of 1 has no effect until
  // UpdateFromTempSens accepts a set of readings.
  driftGain_ = 1.0;
  driftOffset_ = 0.0;
  clipOn_ = clip ? 1 : 0;
  // Not positive, so doUpdateCalcConst takes the ambient signals from the object's three
  // temperatures.
  measAmbObjSig_ = -1.0;
  K1_ = K2_ = usedAtmTao_ = 0.0;
  clipMax_ = 0.0;
  Take(adjust_, adjust);
  Take(drift_, drift);
  Take(object_, object);
  objValid_ = object ? 1 : 0;
  Take(cal_, cal);
  calValid_ = cal ? 1 : 0;
  // Runs after all four blocks and both validity flags are stored, because the recomputation reads
  // every one of the calibration, object, adjustment and drift settings.
  OspChain::RecomputeIfValid(*this);
  // Curves that do not fit leave radianceFitted() false, and the radiance conversions are
  // refused by the converter; temperatures do not need them.
  if (calValid_ != 0) (void)InitRad(cal_.R, cal_.B, cal_.F);
}

void COspMeasConv::setAdjPar(const _adjust_par_t* adjust) {
  Take(adjust_, adjust);
  OspChain::RecomputeIfValid(*this);
}

void COspMeasConv::setObjPar(const _object_par_t* object) {
  Take(object_, object);
  objValid_ = object ? 1 : 0;
  OspChain::RecomputeIfValid(*this);
}

void COspMeasConv::setCalibPar(const _cal_param_t* cal) {
  Take(cal_, cal);
  calValid_ = cal ? 1 : 0;
  if (calValid_ != 0) OspChain::RecomputeIfValid(*this);
}

bool COspMeasConv::setClipOn(bool on) {
  clipOn_ = on ? 1 : 0;
  OspChain::RecomputeIfValid(*this);
  return true;
}

// Fields not set here stay 0. With atmTransmission at 0 the recomputation calculates the
// transmission through doCalcAtmTao, for a distance of 0.
void COspMeasConv::setDefObjPar() {
  _object_par_t defaults = {};
  defaults.emissivity = 1.0f;
  defaults.reflectedTemp = 293.15f;
  defaults.atmosphereTemp = 293.15f;
  defaults.extOpticsTemp = 293.15f;
  defaults.extOpticsTransmission = 1.0f;
  object_ = defaults;
  objValid_ = 1;
  OspChain::RecomputeIfValid(*this);
}

// Stores the signal without recomputing: K2_ takes it up at the next change that runs
// doUpdateCalcConst. The previous value is returned so that a caller can put it back.
double COspMeasConv::setMeasAmbObjSig(double signal) {
  const double previous = measAmbObjSig_;
  measAmbObjSig_ = signal;
  return previous;
}

bool COspMeasConv::getObjPar(_object_par_t& out) const {
  if (objValid_ == 0) return false;
  out = object_;
  return true;
}

double COspMeasConv::doCalcAtmTao() const {
  // The camera takes the root of the distance in single precision.
  const double root = static_cast<double>(std::sqrt(object_.distance));
  return AtmosphericTransmissionAtRoot(object_.relativeHumidity, object_.atmosphereTemp, root, cal_.atmX,
                                       cal_.atmAlpha1, cal_.atmAlpha2, cal_.atmBeta1, cal_.atmBeta2);
}

double COspMeasConv::doCalcK1() const {
  return CompensationGain(object_.emissivity, usedAtmTao_, object_.extOpticsTransmission);
}

double COspMeasConv::doCalcK2(double reflected, double atmosphere, double extOptics) const {
  return CompensationOffset(object_.emissivity, usedAtmTao_, object_.extOpticsTransmission, reflected, atmosphere,
                            extOptics);
}

void COspMeasConv::doUpdateCalcConst() {
  // A positive transmission given by the caller wins; 0, a negative value or NaN selects the
  // calculated one. It must be set before doCalcK1 and doCalcK2, which both read usedAtmTao_.
  usedAtmTao_ = object_.atmTransmission > 0.0f ? static_cast<double>(object_.atmTransmission) : doCalcAtmTao();
  K1_ = doCalcK1();
  double reflected = measAmbObjSig_, atmosphere = measAmbObjSig_, extOptics = measAmbObjSig_;
  // Written as a negation so that NaN also falls back to the object's temperatures. A positive
  // measured signal stands for all three sources at once.
  if (!(measAmbObjSig_ > 0.0)) {
    reflected = tempToObjSig(object_.reflectedTemp);
    atmosphere = tempToObjSig(object_.atmosphereTemp);
    extOptics = tempToObjSig(object_.extOpticsTemp);
  }
  K2_ = doCalcK2(reflected, atmosphere, extOptics);
  const SLimitCandidates c = LimitCandidates(calValid_ != 0 && clipOn_ != 0, K1_, K2_, tempToObjSig(cal_.clipTempHigh),
                                             tempToObjSig(cal_.rangeTempHigh), tempToObjSig(cal_.rangeTempLow),
                                             tempToObjSig(cal_.clipTempLow));
  clipHighCand_ = c.clipHigh;
  highCand_ = c.high;
  lowCand_ = c.low;
  clipLowCand_ = c.clipLow;
}

// Turns the candidates into the limits Clip compares with. The top image value goes through the
// same drift and adjustment as a pixel, since Clip sees corrected powers: with both steps off,
// 65535 gives power 65535.
void COspMeasConv::doUpdateUflwOflw() {
  const SClipLimits l = ClipLimits(clipOn_ != 0, K1_, K2_, tempToObjSig(1e9),
                                   {clipHighCand_, highCand_, lowCand_, clipLowCand_},
                                   OspChain::Correct(*this, kLargestImageValue), -HUGE_VAL);
  clipMax_ = l.clipMax;
  clipMin_ = l.clipMin;
  highLimit_ = l.high;
  lowLimit_ = l.low;
}

void COspMeasConv::UpdateFromTempSens(const _imageinfo_t* info) {
  if (calValid_ == 0 || drift_.mode != 1) return;
  // Reset before the checks, so that null info or unusable readings leave no correction from
  // earlier ones behind.
  driftGain_ = 1.0;
  driftOffset_ = 0.0;
  if (!info) return;
  // Single precision throughout, as the camera computes it.
  const float T1 = info->frontPanelTemp, T2 = info->airGapTemp, T3 = info->dewarTemp;
  // At T1 equal to driftGainRef the exponential is 1, the bracket 0, and c is driftGain0.
  const float c = cal_.driftGain0 + cal_.driftGain1 * (1.0f - std::exp((T1 - cal_.driftGainRef) * cal_.driftGainRate));
  // c is a divisor below, and T1 and T2 divide driftB in Pd. The negated test also refuses NaN.
  if (!(c > 0.0f && T1 > 0.0f && T2 > 0.0f)) return;
  const auto Pd = [this](float T) { return drift_.driftR / (std::exp(drift_.driftB / T) - drift_.driftF); };
  // The terms are summed from left to right in single precision; regrouping them can change the
  // rounding and so the last bits of the offset.
  const float offset = drift_.offsetA - drift_.airGapWeight * Pd(T2) + drift_.offsetB -
                       drift_.frontPanelWeight * Pd(T1) + drift_.offsetC + drift_.dewarSlope * (T3 - drift_.dewarRef);
  driftGain_ = 1.0f / c;
  driftOffset_ = offset;
}

bool COspMeasConv::InitRad(double R, double B, double F) {
  // The same three constants reuse the fit. NaN equals nothing, so a NaN constant never matches.
  if (fitValid_ != 0 && fitR_ == R && fitB_ == B && fitF_ == F) return true;
  // The curves of another calibration are no fit of this one.
  fitValid_ = 0;
  if (calValid_ == 0) return false;
  double forward[3], reverse[3];
  // The limits as whole degrees through the x86 conversion, so that a NaN limit is refused.
  if (!FitRadianceCurves(RadianceFitDegrees(cal_.calTempMin), RadianceFitDegrees(cal_.calTempMax), R, B, F, 3.0, 5.0,
                         forward, reverse))
    return false;
  // The fit goes to local arrays first, so a refused one does not touch c_ and d_. c_ takes signal
  // to radiance, d_ radiance to signal in radToImg.
  std::copy(forward, forward + 3, c_);
  std::copy(reverse, reverse + 3, d_);
  fitR_ = R;
  fitB_ = B;
  fitF_ = F;
  fitValid_ = 1;
  return true;
}

bool COspMeasConv::compensationAllowed() const { return OspChain::CompensationAllowed(*this); }

// The clamp turns 0 into 1, so this form has no invalid value: -5 gives the power of 1, and 70000
// that of 65535.
double COspMeasConv::imgToPow(long value) const {
  return OspChain::Correct(*this, static_cast<double>(std::clamp(value, 1L, 65535L)));
}

// Power -1 is the mark Power gives image value 0, so it maps back to 0. Otherwise adjustment is
// undone before drift, the reverse of Correct: with adjustment gain 2 and offset 10, value 100 has
// power (100 - 10) x 2 = 180, and 180 / 2 + 10 is 100 again.
unsigned short COspMeasConv::powToImg(double power) const {
  if (power == -1.0) return 0;
  double p = power;
  if (adjust_.mode == 2) p = p / static_cast<double>(adjust_.gain) + static_cast<double>(adjust_.offset);
  if (drift_.mode == 1) p = (p - driftOffset_) / driftGain_;
  // Adding 0.5 and truncating rounds: 100.4 gives 100. A result of 0 is raised to 1, while NaN or
  // a negative word is huge as unsigned and ends at 65535.
  const uint32_t word = AsImageWord(p + 0.5);
  return static_cast<unsigned short>(std::clamp<uint32_t>(word, 1u, 65535u));
}

double COspMeasConv::powToObjSig(double power) const { return OspChain::Signal(*this, power); }

// Inverse of Signal: with K1_ 2 and K2_ 30, power 100 gives signal 170, and (170 + 30) / 2 is 100.
// A gain that is not positive, NaN included, gives kPowerTop.
double COspMeasConv::objSigToPow(double signal) const { return K1_ > 0.0 ? (signal + K2_) / K1_ : kPowerTop; }

double COspMeasConv::clipPow(double power, int* code) const {
  uint8_t status = 0;
  const double p = OspChain::Clip(*this, power, status);
  if (code) *code = OspChain::Code(status);
  return p;
}

// Value 0 is accepted here: it carries power -1 through clipping and compensation and sets status
// 32, plus 2 if clipping raises that power. The long form clamps 0 to 1 instead.
double COspMeasConv::imgToObjectSignal(unsigned short value, unsigned char* status) const {
  uint8_t flags = 0;
  const double s = OspChain::ObjectSignal(*this, value, flags);
  if (status) *status = flags;
  return s;
}

double COspMeasConv::imgToObjectSignal(long value, int* code) const {
  uint8_t flags = 0;
  const double s = OspChain::ObjectSignal(*this, static_cast<uint32_t>(std::clamp(value, 1L, 65535L)), flags);
  if (code) *code = OspChain::Code(flags);
  return s;
}

unsigned short COspMeasConv::objectSignalToImg(double signal, unsigned char* status) const {
  uint8_t flags = 0;
  unsigned short value = 0;
  double p = kPowerTop;
  bool invalid = false;
  if (K1_ > 0.0) {
    p = (signal + K2_) / K1_;
    // Tested before adjustment and drift are undone, because only the power itself carries the
    // mark.
    invalid = p == -1.0;
  }
  if (invalid) {
    flags = OspChain::kInvalid;
  } else {
    if (adjust_.mode == 2) p = p / static_cast<double>(adjust_.gain) + static_cast<double>(adjust_.offset);
    if (drift_.mode == 1) p = (p - driftOffset_) / driftGain_;
    // 65535.4 rounds to 65535 without a flag, and 65535.5 to 65536, which is lowered with flag 4.
    // 0.4 rounds to 0 and becomes 1 with flag 2. NaN and negative results are large as unsigned
    // and take the upper branch.
    const uint32_t word = AsImageWord(std::round(p));
    if (word > 65535u) {
      value = 65535;
      flags = OspChain::kLowered;
    } else if (word == 0) {
      value = 1;
      flags = OspChain::kRaised;
    } else {
      value = static_cast<unsigned short>(word);
    }
  }
  if (status) *status = flags;
  return value;
}

double COspMeasConv::imgToRad(unsigned short value, unsigned char* status) const {
  return OspChain::Radiance(*this, imgToObjectSignal(value, status));
}

// Uses the reverse curve, so InitRad must have succeeded for the current calibration first.
unsigned short COspMeasConv::radToImg(double radiance, unsigned char* status) const {
  return objectSignalToImg(d_[0] + d_[1] * radiance + d_[2] * (radiance * radiance), status);
}

double COspMeasConv::imgToTemp(unsigned short value, unsigned char* status, ETempType scale) const {
  uint8_t flags = 0;
  const double s = OspChain::ObjectSignal(*this, value, flags);
  // The flags come from the signal, not the scaled result: a signal of -3 gives 0 K, which reads
  // -273.15 in Celsius, and adds 34 to the status.
  if (status) *status = static_cast<uint8_t>(flags | osp::TemperatureFlags(s));
  return OspChain::ToScale(OspChain::Kelvin(*this, s), scale);
}

double COspMeasConv::imgToTemp(long value, int* code) const {
  return OspChain::Kelvin(*this, imgToObjectSignal(value, code));
}

unsigned short COspMeasConv::tempToImg(double kelvin) const {
  return powToImg(K1_ > 0.0 ? (tempToObjSig(kelvin) + K2_) / K1_ : kPowerTop);
}

unsigned short COspMeasConv::tempToImg(double value, unsigned char* status, ETempType scale) const {
  // tempToObjSig takes Kelvin, so the value is converted from its scale first.
  return objectSignalToImg(tempToObjSig(ConvertTemperatureValue<double>(value, scale, ETempType::Kelvin)), status);
}

double COspMeasConv::objSigToTemp(double signal) const { return OspChain::Kelvin(*this, signal); }

double COspMeasConv::tempToObjSig(double kelvin) const { return PlanckSignal(kelvin, cal_.R, cal_.B, cal_.F); }

float COspMeasConv::tempToRad(float celsius) const {
  return static_cast<float>(Radiance(celsius, 3.0, 5.0, 1.0));
}

namespace {

// The range forms: one value of the chain per image value, from..to inclusive.
template <class Value>
void OverRange(unsigned short from, unsigned short to, float* out, unsigned char* status, Value value) {
  if (to < from) return;
  // The counter is wider than the bounds: with to at 65535 a 16-bit one would wrap to 0 and the
  // loop would not end. From 10 to 12 fills entries 0 to 2, so out, and status if given, need to -
  // from + 1 entries.
  for (uint32_t v = from; v <= to; ++v) {
    uint8_t flags = 0;
    out[v - from] = static_cast<float>(value(v, flags));
    if (status) status[v - from] = flags;
  }
}

}  // namespace

void COspMeasConv::imgToObjectSignal(unsigned short from, unsigned short to, float* out, unsigned char* status) const {
  OverRange(from, to, out, status, [this](uint32_t v, uint8_t& flags) { return OspChain::ObjectSignal(*this, v, flags); });
}

void COspMeasConv::imgToRad(unsigned short from, unsigned short to, float* out, unsigned char* status) const {
  OverRange(from, to, out, status, [this](uint32_t v, uint8_t& flags) {
    return OspChain::Radiance(*this, OspChain::ObjectSignal(*this, v, flags));
  });
}

void COspMeasConv::imgToTemp(unsigned short from, unsigned short to, float* out, unsigned char* status,
                             ETempType scale) const {
  OverRange(from, to, out, status, [this, scale](uint32_t v, uint8_t& flags) {
    const double s = OspChain::ObjectSignal(*this, v, flags);
    // Flags are added inside the lambda because OverRange stores them after the value is computed.
    flags = static_cast<uint8_t>(flags | osp::TemperatureFlags(s));
    return OspChain::ToScale(OspChain::Kelvin(*this, s), scale);
  });
}

}  // namespace tqa::reduce
