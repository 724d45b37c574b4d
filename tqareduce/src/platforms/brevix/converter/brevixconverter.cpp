#include "tqareduce/brevixconverter.h"

#include <algorithm>
#include <cstring>

#include "base/startupsteps.h"
#include "convert/builtinconverters.h"
#include "convert/tablestates.h"
#include "convert/tempscale.h"
#include "convert/uncomputed.h"
#include "tqa/numcast.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/lut.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::reduce {

namespace {

constexpr uint32_t kLastElementType = 9;
// The invalid bit, which a temperature without a Planck inverse carries.
constexpr uint8_t kNoTemperature = 32;

SObjectParams ObjectParamsOf(const CObjectParametersReduceObject* r) {
  // The defaults a recording without object parameters is measured with.
  const CObjectParametersReduceObject defaults;
  const CObjectParametersReduceObject& p = r ? *r : defaults;
  SObjectParams o = {};
  o.emissivity = p.emissivity;
  o.distance = p.distance;
  o.reflectedTemp = p.reflectedTemp;
  o.atmosphereTemp = p.atmosphereTemp;
  o.extOpticsTemp = p.extOpticsTemp;
  o.extOpticsTransmission = p.extOpticsTransmission;
  o.atmTransmission = r ? p.estAtmosphericTransmission : 0.0f;
  o.relativeHumidity = p.relativeHumidity;
  return o;
}

// The measurement object's range form of the output unit; false for other units. The
// object flags every value of a compensation outside the formula; any value that is not
// finite is flagged here, so that the tables and the range form carry the bit.
bool ConvertRange(const CMeasConv& conv, EUnit unit, ETempType scale, uint16_t first, uint16_t last, float* values,
                  uint8_t* status) {
  switch (unit) {
    case EUnit::TemperatureFactory:
      conv.imgToTemp(first, last, values, status, scale);
      break;
    case EUnit::RadianceFactory:
      conv.imgToRadiance(first, last, values, status);
      break;
    case EUnit::ObjectSignal:
      conv.imgToObjectSignal(first, last, values, status);
      break;
    default:
      return false;
  }
  convert::MarkUncomputed(values, uint32_t{last} - first + 1, status, false);
  return true;
}

}  // namespace

const SGuid CBrevixConverter::ID = convert::kBuiltinConverters[convert::kBrevix].id;

bool CBrevixConverter::Register() { return convert::RegisterBuiltin<CBrevixConverter>(convert::kBrevix); }

bool RegisterBrevixConverter() { return CBrevixConverter::Register(); }

bool CBrevixConverter::SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects) {
  if (baseUnit != EUnit::Counts) return false;
  const auto cal = objects.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(0, 0, false);
  if (!cal || !cal->valid) return false;
  units.insert(units.end(), {EUnit::Counts, EUnit::RadianceFactory, EUnit::ObjectSignal, EUnit::TemperatureFactory});
  return true;
}

CBrevixConverter::CBrevixConverter() = default;
CBrevixConverter::CBrevixConverter(CBrevixConverter&& other) noexcept = default;
CBrevixConverter& CBrevixConverter::operator=(CBrevixConverter&& other) noexcept = default;
// Members go in reverse order: the spare states, the saved ones, then the current one.
CBrevixConverter::~CBrevixConverter() = default;

std::string CBrevixConverter::name() const { return convert::kBuiltinConverters[convert::kBrevix].name; }
SGuid CBrevixConverter::id() const { return ID; }
bool CBrevixConverter::canChangeObjectParameters() const { return true; }
bool CBrevixConverter::canUseLUT() const { return true; }
bool CBrevixConverter::isReversable() const { return true; }

bool CBrevixConverter::Init(EUnit baseUnit_, ETempType baseTempType_, CReduceObjectArray& objects, EUnit unit_,
                            ETempType tempType_, uint32_t reserved) {
  if (!IConverter::Init(baseUnit_, baseTempType_, objects, unit_, tempType_, reserved)) return false;
  // The tables hold values in the unit and scale they were filled for, which Init may
  // change; the measurement object alone does not tell.
  current_.valid = false;
  for (SState& s : saved_) s.valid = false;
  return InitUpdateCommon(objects);
}

bool CBrevixConverter::Update(CReduceObjectArray& objects, const bool* presets_, uint8_t count, uint32_t reserved) {
  if (!IConverter::Update(objects, presets_, count, reserved)) return false;
  return InitUpdateCommon(objects);
}

bool CBrevixConverter::InitUpdateCommon(CReduceObjectArray& objects) {
  const auto params = objects.GetObjectOfTypeForStream<CObjectParametersReduceObject>(0, -1, false);
  const auto cal = objects.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(0, 0, false);
  if (!cal || !cal->valid) return false;
  SAdjustParams adjust = {};
  adjust.countOffset = cal->countOffset;
  adjust.gain = cal->gain;
  adjust.lowCount = cal->lowCount;
  adjust.highCount = cal->highCount;
  adjust.nonLinear = static_cast<int16_t>(cal->nonLinear);
  adjust.nonLinearCoef = cal->nonLinearCoef;
  adjust.nonLinearRef = cal->nonLinearRef;
  const SObjectParams object = ObjectParamsOf(params.get());
  SCalibParams calib = {};
  calib.R = cal->R;
  calib.B = cal->B;
  calib.F = cal->F;
  calib.atmAlpha1 = cal->atmAlpha1;
  calib.atmAlpha2 = cal->atmAlpha2;
  calib.atmBeta1 = cal->atmBeta1;
  calib.atmBeta2 = cal->atmBeta2;
  calib.atmX = cal->atmX;
  calib.clipTempHigh = cal->clipTempHigh;
  calib.clipTempLow = cal->clipTempLow;
  calib.rangeTempHigh = cal->rangeTempHigh;
  calib.rangeTempLow = cal->rangeTempLow;
  calib.additionalTemp1 = cal->additionalTemp1;
  calib.additionalTemp2 = cal->additionalTemp2;
  CMeasConv next = current_.conv;
  next.init(&adjust, &object, &calib);
  // Update runs for every frame: a measurement object that comes out as it was keeps its
  // tables, which then hold exactly what a refill would write.
  current_.valid = current_.valid && next.sameAs(current_.conv);
  current_.conv = next;
  if (params) params->atmosphericTransmission = static_cast<float>(current_.conv.getUsedAtmTao());
  return true;
}

bool CBrevixConverter::UpdateLUT() {
  return convert::FillTables(current_, [this](const CMeasConv& conv, float* values, uint8_t* status) {
    return ConvertRange(conv, unit, tempType, 0, 65535, values, status);
  });
}

bool CBrevixConverter::PresetUsable(uint8_t& preset) const {
  if (preset == kFirstPreset) preset = firstPreset;
  // Only eight presets have availability flags.
  return preset < kNumPresets && presetAvailable[preset];
}

bool CBrevixConverter::SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status, uint8_t preset) {
  if (!PresetUsable(preset) || last < first || output == nullptr) return false;
  return convert::TableRange(
      current_, first, last, output, status, [this](const CMeasConv&, float*, uint8_t*) { return UpdateLUT(); },
      [this](const CMeasConv& conv, uint16_t from, uint16_t to, float* values, uint8_t* flags) {
        return ConvertRange(conv, unit, tempType, from, to, values, flags);
      });
}

bool CBrevixConverter::SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) {
  if (!PresetUsable(preset)) return false;
  const CMeasConv& c = current_.conv;
  // A compensation outside the formula gives no value to hand out.
  if (!c.compensationAllowed()) return false;
  switch (unit) {
    case EUnit::TemperatureFactory: {
      uint8_t flags = 0;
      double t = c.imgToTemp(signal, &flags);
      // A count whose object signal has no Planck inverse has no temperature to hand out.
      if ((flags & kNoTemperature) != 0) return false;
      ConvertTemperatureInPlace<double>(&t, 1, ETempType::Kelvin, tempType);
      output = static_cast<float>(t);
      status = flags;
      return true;
    }
    case EUnit::RadianceFactory:
      output = static_cast<float>(c.imgToRadiance(signal, &status));
      return true;
    case EUnit::ObjectSignal:
      output = static_cast<float>(c.imgToObjectSignal(signal, &status));
      return true;
    default:
      return false;
  }
}

bool CBrevixConverter::OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t preset) {
  if (!PresetUsable(preset) || !current_.conv.compensationAllowed()) return false;
  status = 0;
  const CMeasConv& c = current_.conv;
  switch (unit) {
    case EUnit::TemperatureFactory: {
      float kelvin = output;
      ConvertTemperatureInPlace<float>(&kelvin, 1, tempType, ETempType::Kelvin);
      signal = c.tempToImg(kelvin);
      return true;
    }
    case EUnit::RadianceFactory:
      signal = c.radToImg(output);
      return true;
    case EUnit::ObjectSignal:
      signal = c.objSigToImg(output);
      return true;
    default:
      return false;
  }
}

bool CBrevixConverter::BaseToOutput(STypedData input, const uint8_t*, const uint32_t* indices, uint32_t count,
                                    STypedData output, uint8_t* status) {
  return BaseToOutput(input, indices, count, output, status);
}

bool CBrevixConverter::BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                    uint8_t* status) {
  if (static_cast<uint32_t>(input.type) > kLastElementType || static_cast<uint32_t>(output.type) > kLastElementType)
    return false;
  if (!UpdateLUT()) return false;
  return ApplyLUT(input, output, status, indices, count, current_.values.get(), current_.status.get(), 0, 65535);
}

bool CBrevixConverter::BaseToOutput(STypedData input, const uint8_t*, STypedData output, uint8_t* status,
                                    uint32_t count) {
  return BaseToOutput(input, output, status, count);
}

bool CBrevixConverter::BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) {
  if (static_cast<uint32_t>(input.type) > kLastElementType || static_cast<uint32_t>(output.type) > kLastElementType)
    return false;
  if (!UpdateLUT()) return false;
  return ApplyLUT(input, output, status, count, current_.values.get(), current_.status.get(), 0, 65535);
}

bool CBrevixConverter::BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) {
  // A stored count that is not finite indexes an entry no one computed from it.
  if (!convert::Finite(input)) return false;
  return SignalToOutput(num::low_bits<uint16_t>(num::trunc_i32(input)), output, status, preset);
}

bool CBrevixConverter::OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) {
  uint16_t signal = 0;
  if (!OutputToSignal(output, signal, status, preset)) return false;
  base = static_cast<float>(signal);
  return true;
}

bool CBrevixConverter::PushObjectParameters(CObjectParametersReduceObject* parameters) {
  if (parameters == nullptr) return false;
  convert::PushState(current_, saved_, spare_);
  SObjectParams o = {};
  // Before a first Init there are no object parameters to keep: the defaults a recording
  // without them gets.
  if (!current_.conv.getObjPar(o)) o = ObjectParamsOf(nullptr);
  o.emissivity = parameters->emissivity;
  o.distance = parameters->distance;
  current_.conv.setObjPar(&o);
  current_.valid = false;
  return true;
}

bool CBrevixConverter::PopObjectParameters() { return convert::PopState(current_, saved_, spare_); }

}  // namespace tqa::reduce
