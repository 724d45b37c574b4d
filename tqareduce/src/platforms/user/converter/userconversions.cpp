// The conversions of the user-calibration converter: single values and runs by the
// radiometric steps, frames through the per-preset tables or the direct kernels, and the
// stack of object-parameter states.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "convert/tempscale.h"
#include "convert/uncomputed.h"
#include "kernels/params/paramkernels.h"
#include "platforms/user/converter/usertables.h"
#include "tqa/curvemath.h"
#include "tqa/numcast.h"
#include "tqareduce/lut.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/radiance.h"
#include "tqareduce/totemperature.h"
#include "tqareduce/userconverter.h"

namespace tqa::reduce {

namespace {

using usertables::kLastCount;
using usertables::LengthOf;

constexpr uint32_t kMaxElementType = 9;
// Status flags are or-ed into one byte, so a pixel without a temperature carries 0x22, below range
// and invalid together.
constexpr uint8_t kInvalid = 0x20;
constexpr uint8_t kBelowRange = 0x02;

// The band's Planck inverse takes the logarithm of 1 + c / L: a radiance that is not
// positive (or NaN) has no temperature there, whatever number the formula yields.
bool HasBandTemperature(double radiance) { return radiance > 0.0; }

// Reads every type other than Flt64 as float, so the caller must have made sure that the data is
// one of the two.
double ElementAt(STypedData d, std::size_t i) {
  return d.type == EDataType::Flt64 ? static_cast<const double*>(d.data)[i]
                                    : double{static_cast<const float*>(d.data)[i]};
}

bool TypesServed(STypedData a, STypedData b) {
  return static_cast<uint32_t>(a.type) <= kMaxElementType && static_cast<uint32_t>(b.type) <= kMaxElementType;
}

bool IsFloat(STypedData d) { return d.type == EDataType::Flt32 || d.type == EDataType::Flt64; }

// An empty vector gives a definite null, because data() of an empty vector may return some other
// pointer.
const double* StorageOf(const std::vector<double>& v) { return v.empty() ? nullptr : v.data(); }

// The table pair of every preset byte without a table of its own: quiet NaN, invalid.
struct SMissingTable {
  SMissingTable() : values(CUserConverter::kTableSize, std::numeric_limits<float>::quiet_NaN()),
                    status(CUserConverter::kTableSize, kInvalid) {}
  std::vector<float> values;
  std::vector<uint8_t> status;
};

// Built at the first call and then shared read-only by all converters, so pointers into it stay
// valid while conversions run.
const SMissingTable& MissingTable() {
  static const SMissingTable table;
  return table;
}

// Cuts the fraction and keeps the low 16 bits, so a value out of range wraps instead of stopping
// at the end: 70000.7 gives 70000 and then 4464.
uint16_t CountOf(double value) { return num::low_bits<uint16_t>(num::trunc_i32(value)); }

void FillZero(STypedData d, uint32_t count) {
  const size_t width = d.type == EDataType::Flt64 ? sizeof(double) : sizeof(float);
  // All-zero bytes are 0.0 in both float types. The byte count is formed in size_t so that a large
  // count does not overflow 32 bits.
  std::memset(d.data, 0, size_t{count} * width);
}

}  // namespace

// Turns a caller's preset into an index, with kFirstPreset standing for the converter's own first
// one. The result kNumPresets means there is no usable preset, and callers must test for it before
// indexing the per-preset arrays.
uint32_t CUserConverter::ResolvePreset(uint8_t preset) const {
  const uint32_t p = preset == kFirstPreset ? firstPreset : preset;
  return p < kNumPresets && pageValid[p] ? p : kNumPresets;
}

// Tries the methods in a fixed order: lookup table, polynomial, then the band's Planck inverse.
// RadianceOf and Temperatures follow the same order, and a change here must be made there too, or
// single values, runs and inverses would disagree. The output is left alone on failure.
bool CUserConverter::Temperature(double radiance, uint32_t p, double& temperature) const {
  if (BandStep() && !HasBandTemperature(radiance)) return false;
  if (useLookup) {
    // Clamped: a value outside the table takes its end entry, and only a table too short
    // to interpolate in gives no temperature.
    double t = 0.0;
    if (!ToTemperatureLookup(t, radiance, StorageOf(lookupRadiance[p]), StorageOf(lookupTemperature[p]),
                             LengthOf(lookupRadiance[p]), true, temperatureScale, tempType))
      return false;
    temperature = t;
    return true;
  }
  if (useTempPolynomial) {
    temperature =
        ToTemperatureCoeffs(radiance, StorageOf(tempCoefficients[p]), TempOrder(p), temperatureScale, tempType);
    return true;
  }
  temperature = ToTemperaturePlanck(radiance, bandHigh, bandLow, temperatureScale, tempType);
  return true;
}

// The run form of Temperature. A null list takes the source elements in turn, and then dst and src
// may be the same array, as the callers that convert in place rely on. With a list, the source is
// read at the listed positions and the results are written densely.
bool CUserConverter::Temperatures(STypedData dst, STypedData src, const uint32_t* list, uint32_t count,
                                  uint32_t p) const {
  const double* radiances = StorageOf(lookupRadiance[p]);
  const double* temperatures = StorageOf(lookupTemperature[p]);
  const double* ks = StorageOf(tempCoefficients[p]);
  if (list == nullptr) {
    if (useLookup)
      return ToTemperatureLookup(dst, src, count, radiances, temperatures, LengthOf(lookupRadiance[p]), true,
                                 temperatureScale, tempType);
    if (useTempPolynomial) return ToTemperatureCoeffs(dst, src, count, ks, TempOrder(p), temperatureScale, tempType);
    return ToTemperaturePlanck(dst, src, count, bandHigh, bandLow, temperatureScale, tempType);
  }
  if (useLookup)
    return ToTemperatureLookup(dst, src, list, count, radiances, temperatures, LengthOf(lookupRadiance[p]), true,
                               temperatureScale, tempType);
  if (useTempPolynomial)
    return ToTemperatureCoeffs(dst, src, list, count, ks, TempOrder(p), temperatureScale, tempType);
  return ToTemperaturePlanck(dst, src, list, count, bandHigh, bandLow, temperatureScale, tempType);
}

// The temperature scale matters only when the output is a temperature; a radiance result does not
// depend on it.
bool CUserConverter::OutsideFormula() const {
  return !convert::FactorAllowed(radianceScale) ||
         (unit == EUnit::TemperatureUser && !convert::FactorAllowed(temperatureScale));
}

bool CUserConverter::BandSlot(uint8_t s) const {
  // Tested before the arrays are indexed, because the slot number comes straight from a pixel's
  // preset byte.
  if (s >= params::kUserSlots) return false;
  return radiometric::ChooseMethod(temperatureParams[s], presets[s]) == radiometric::TemperatureMethod::kBandPlanck;
}

// Flags the pixels whose band step has no temperature to give. It must run before a temperature
// step that works in place, since that step overwrites the radiances tested here.
void CUserConverter::MarkWithoutTemperature(STypedData radiance, bool listedRadiance, const uint8_t* presets_,
                                            const uint32_t* indices, uint32_t count, uint32_t p,
                                            uint8_t* status) const {
  // Without preset bytes one method holds for the whole run, so nothing needs flagging unless that
  // method is the band step.
  if (status == nullptr || (presets_ == nullptr && !BandStep())) return;
  for (uint32_t i = 0; i < count; ++i) {
    // The preset byte is found at the pixel's own position, while status is dense. With indices
    // {7, 2} and i = 0, the preset is presets_[7] and the flag goes to status[0]; the radiance is
    // element 7 when listedRadiance is set, and element 0 otherwise.
    const std::size_t at = indices != nullptr ? std::size_t{indices[i]} : i;
    if (presets_ != nullptr ? !BandSlot(presets_[at]) : p >= kNumPresets) continue;
    if (!HasBandTemperature(ElementAt(radiance, listedRadiance ? at : i))) status[i] |= kBelowRange | kInvalid;
  }
}

// The inverse of Temperature, choosing among the same three methods in the same order. It fails
// only when the table lookup does.
bool CUserConverter::RadianceOf(float temperature, uint32_t p, float& radiance) const {
  if (useLookup) {
    double r = 0.0;
    if (!ToRadianceLookup(r, temperature, StorageOf(lookupRadiance[p]), StorageOf(lookupTemperature[p]),
                          LengthOf(lookupRadiance[p]), true, temperatureScale, tempType))
      return false;
    radiance = static_cast<float>(r);
    return true;
  }
  if (useTempPolynomial) {
    // The reverse polynomial takes Celsius, so a local copy is converted first. The scale is
    // applied to the polynomial's result, not to its argument.
    float celsius = temperature;
    ConvertTemperatureInPlace(&celsius, 1, tempType, ETempType::Celsius);
    radiance = static_cast<float>(PolyValue(celsius, reverseTempCoefficients[p]) * temperatureScale);
    return true;
  }
  radiance = static_cast<float>(ToRadiancePlanck(temperature, bandHigh, bandLow, temperatureScale, tempType));
  return true;
}

// Solves the linear orders directly and leaves the others, or a linear one with fewer than two
// coefficients, to the reverse polynomial. The result is neither rounded nor limited to the count
// range.
double CUserConverter::CountsOf(double radiance, uint32_t p) const {
  const std::vector<double>& k = coefficients[p];
  const double s = radianceScale;
  const double b = backgroundValue[p];
  if (k.size() >= 2) {
    switch (polyOrder[p]) {
      case 1:
        // With s = 2, k = {10, 4} and a radiance of 100 this gives (50 - 10) / 4 = 10 counts.
        return (radiance / s - k[0]) / k[1];
      case -1:
        // Here the offset comes off before the scale is divided out, so the same numbers give (90
        // / 2) / 4 = 11.25, plus the background. Order -2 below divides first and gives 10 plus
        // the background.
        return ((radiance - k[0]) / s) / k[1] + b;
      case -2:
        return (radiance / s - k[0]) / k[1] + b;
      default:
        break;
    }
  }
  return PolyValue(radiance / s, reverseCoefficients[p]);
}

float CUserConverter::RadianceOfCount(uint16_t count, uint32_t p) const {
  // This zero is the result for orders below -2, where the builder writes nothing. Using the range
  // builder for a single count keeps the value equal to the one a range over that count gets.
  float value = 0.0f;
  uint8_t flag = 0;
  CountsToRadiance(count, count, &value, &flag, false, 0.0, 0.0, 0.0, 0.0, StorageOf(coefficients[p]), polyOrder[p],
                   backgroundValue[p], radianceScale);
  return value;
}

bool CUserConverter::SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status, uint8_t preset) {
  const uint32_t p = ResolvePreset(preset);
  if (p >= kNumPresets || last < first) return false;
  // Negative orders involve the background, and a range of counts names no pixels, so the request
  // is refused when indices are needed.
  if (polyOrder[p] < 0 && indicesNeeded) return false;
  // Counted in 32 bits because the full range 0 to 65535 has 65536 entries, one more than uint16_t
  // can hold.
  const uint32_t n = uint32_t{last} - first + 1;
  // The builder writes nothing for orders below -2; the order rule gives 0, as the tables do.
  if (polyOrder[p] < -2) std::fill(output, output + n, 0.0f);
  CountsToRadiance(first, last, output, status, false, 0.0, 0.0, 0.0, 0.0, StorageOf(coefficients[p]), polyOrder[p],
                   backgroundValue[p], radianceScale);
  if (unit == EUnit::TemperatureUser) {
    const STypedData values(output, EDataType::Flt32);
    // Comes before the conversion because Temperatures replaces these radiances in the same array.
    MarkWithoutTemperature(values, false, nullptr, nullptr, n, p, status);
    // As the tables: under parameters outside the formula a refused step leaves no value.
    if (!Temperatures(values, values, nullptr, n, p)) {
      if (!OutsideFormula()) return false;
      std::fill(output, output + n, std::numeric_limits<float>::quiet_NaN());
    }
  }
  convert::MarkUncomputed(output, n, status, OutsideFormula());
  return true;
}

// Takes one count through radiance and, if wanted, on to temperature. Both outputs are written
// only at the end, so a refused conversion leaves the caller's values as they were.
bool CUserConverter::SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) {
  const uint32_t p = ResolvePreset(preset);
  if (p >= kNumPresets || baseUnit != EUnit::Counts) return false;
  float value = RadianceOfCount(signal, p);
  if (unit == EUnit::TemperatureUser) {
    double t = 0.0;
    if (!Temperature(value, p, t)) return false;
    value = static_cast<float>(t);
  }
  // Tested after the temperature step, so that a result which is not finite is refused whichever
  // step produced it.
  if (OutsideFormula() || !std::isfinite(value)) return false;
  output = value;
  status = 0;
  return true;
}

// Runs the steps backwards, from output to radiance to count. The count goes through CountOf, so a
// result beyond 65535 wraps and is not reported as a failure.
bool CUserConverter::OutputToSignal(float output, uint16_t& signal, uint8_t&, uint8_t preset) {
  const uint32_t p = ResolvePreset(preset);
  if (p >= kNumPresets || baseUnit != EUnit::Counts || OutsideFormula()) return false;
  float radiance = output;
  if (unit == EUnit::TemperatureUser && !RadianceOf(output, p, radiance)) return false;
  signal = CountOf(CountsOf(radiance, p));
  return true;
}

bool CUserConverter::BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) {
  // A stored count that is not finite indexes an entry no one computed from it.
  if (!convert::Finite(input)) return false;
  const uint32_t p = ResolvePreset(preset);
  if (p >= kNumPresets) return false;
  // With a radiance base the input already is the radiance, and just the temperature step can
  // remain.
  float value = input;
  if (baseUnit == EUnit::Counts) {
    // The stored count is truncated before use: an input of 12.9 is converted as count 12.
    value = RadianceOfCount(num::low_bits<uint16_t>(num::trunc_i32(input)), p);
    status = 0;
  }
  if (unit == EUnit::TemperatureUser) {
    double t = 0.0;
    if (!Temperature(value, p, t)) return false;
    value = static_cast<float>(t);
  }
  if (OutsideFormula() || !std::isfinite(value)) return false;
  output = value;
  return true;
}

bool CUserConverter::OutputToBase(float output, float& base, uint8_t&, uint8_t preset) {
  const uint32_t p = ResolvePreset(preset);
  if (p >= kNumPresets || OutsideFormula()) return false;
  float radiance = output;
  if (unit == EUnit::TemperatureUser && !RadianceOf(output, p, radiance)) return false;
  // Unlike OutputToSignal, this keeps the count as a float, with its fraction and without wrapping
  // at 16 bits.
  base = baseUnit == EUnit::Counts ? static_cast<float>(CountsOf(radiance, p)) : radiance;
  return true;
}

// Picks the preset whose range has its centre nearest to the value, whether or not the range
// contains it. With ranges 0 to 100 and 80 to 300, a value of 90 lies 40 from the first centre and
// 100 from the second, so the first wins.
uint8_t CUserConverter::GuessPresetFromOutput(float output) {
  float v = output;
  if (unit == EUnit::TemperatureUser) ConvertTemperatureInPlace(&v, 1, tempType, ETempType::Celsius);
  // Remains the answer when none of the ranges is valid.
  uint8_t best = firstPreset;
  double bestDistance = 0.0;
  bool found = false;
  for (uint8_t p = 0; p < 4; ++p) {
    if (!rangeValid[p]) continue;
    double centre = 0.0;
    if (unit == EUnit::TemperatureUser) {
      centre = (maxTemperature[p] + minTemperature[p]) * 0.5;
    } else if (unit == EUnit::RadianceUser) {
      centre = (maxRadiance[p] + minRadiance[p]) * 0.5;
    } else {
      centre = (maxCounts[p] + minCounts[p]) * 0.5;
    }
    const double distance = std::fabs(static_cast<double>(v) - centre);
    // The strict comparison keeps the lower preset on a tie: a value of 100 between centres 50 and
    // 150 goes to the earlier one.
    if (!found || distance < bestDistance) {
      best = p;
      bestDistance = distance;
      found = true;
    }
  }
  return best;
}

// Saves the current tables with their scales and starts a state for the new parameters.
// PopObjectParameters undoes it in reverse order, so the calls must be paired.
bool CUserConverter::PushObjectParameters(CObjectParametersReduceObject* parameters) {
  if (parameters == nullptr) return false;
  // The scales are stored in the state before it is moved away, because Pop restores them from
  // there.
  lut.radianceScale = radianceScale;
  lut.temperatureScale = temperatureScale;
  savedLuts.push_back(std::move(lut));
  if (spareLuts.empty()) {
    lut = SLutState();
  } else {
    // Takes over a state that an earlier Pop retired, so that whatever storage it holds can be
    // used again.
    lut = std::move(spareLuts.back());
    spareLuts.pop_back();
  }
  const float e = parameters->estAtmosphericTransmission;
  // A transmission of 0 is taken as 1, which also avoids the division below. Otherwise the scale
  // is the reciprocal: 0.5 gives 2. Either way the transmission used is written back to the
  // caller's object.
  if (e == 0.0f) {
    radianceScale = 1.0;
    parameters->atmosphericTransmission = 1.0f;
  } else {
    radianceScale = 1.0 / static_cast<double>(e);
    parameters->atmosphericTransmission = e;
  }
  temperatureScale = static_cast<double>(parameters->emissivity);
  // The slot kernels read the scales from commonParams, so both copies must change together or
  // per-pixel and plain conversions would differ.
  commonParams.radianceScale = radianceScale;
  commonParams.tempInputScale = temperatureScale;
  KeepCurrentTables();
  return true;
}

bool CUserConverter::PopObjectParameters() {
  if (savedLuts.empty()) return false;
  // The state being left goes to the spares for the next Push; the order matters because the
  // following line overwrites lut.
  spareLuts.push_back(std::move(lut));
  lut = std::move(savedLuts.back());
  savedLuts.pop_back();
  radianceScale = lut.radianceScale;
  temperatureScale = lut.temperatureScale;
  commonParams.radianceScale = radianceScale;
  commonParams.tempInputScale = temperatureScale;
  KeepCurrentTables();
  return true;
}

// Checks that the background images in use reach as far as the pixels to be converted. The kernels
// receive just a pointer to an image and could not notice a read past its end.
bool CUserConverter::BackgroundsCover(const uint32_t* list, uint32_t count, const bool* used) const {
  uint64_t reach = count;
  if (list != nullptr) {
    reach = 0;
    // The needed length is the highest index plus one, so a list {5, 900} needs 901 elements. The
    // sum is made in 64 bits because the largest 32-bit index would wrap to 0.
    for (uint32_t i = 0; i < count; ++i) reach = std::max<uint64_t>(reach, uint64_t{list[i]} + 1);
  }
  for (uint32_t p = 0; p < kNumPresets; ++p) {
    if (!used[p] || radianceParams[p].pixelBackground == nullptr) continue;
    if (reach > backgroundArray[p].size()) return false;
  }
  return true;
}

bool CUserConverter::DirectCounts(STypedData input, const uint8_t* presets_, const uint32_t* indices, uint32_t count,
                                  STypedData output, uint8_t* status) {
  const bool temperature = unit == EUnit::TemperatureUser;
  if (presets_ != nullptr) {
    const uint32_t slots = params::kUserSlots;
    const SRadianceParams* r = radianceParams.data();
    const STemperatureParams* t = temperatureParams.data();
    // The radiances go into the output array, dense even when the input is read through indices.
    // The later steps therefore treat the output as unlisted.
    const bool radiance = indices != nullptr
                              ? params::CountsToRadianceSlots(slots, input, output, presets_, indices, count, presets,
                                                              r, commonParams)
                              : params::CountsToRadianceSlots(slots, input, output, presets_, count, presets, r,
                                                              commonParams);
    if (!radiance || !temperature) return radiance;
    MarkWithoutTemperature(output, false, presets_, indices, count, kNumPresets, status);
    // The radiance rests in the destination's type before the temperature step, as the
    // tables and the plain path hold it: a float destination gives their bits exactly.
    if (indices == nullptr)
      return params::RadianceToTemperatureSlots(slots, output, output, presets_, count, presets, t, commonParams);
    std::vector<uint8_t> dense(count);
    // The output no longer follows pixel positions, so the preset bytes are gathered in its order:
    // indices {7, 2} give presets_[7] and presets_[2].
    for (uint32_t i = 0; i < count; ++i) dense[i] = presets_[indices[i]];
    return params::RadianceToTemperatureSlots(slots, output, output, dense.data(), count, presets, t, commonParams);
  }
  const uint32_t p = firstPreset;
  const double* k = StorageOf(coefficients[p]);
  const double* image = radianceParams[p].pixelBackground;
  bool radiance = true;
  // Orders below -2 yield radiance 0, as in the range form, and a temperature step still follows
  // if one is wanted.
  if (polyOrder[p] < -2) {
    FillZero(output, count);
  } else if (indices != nullptr) {
    // A background image is used if the preset has one, and its single background value otherwise.
    radiance = image != nullptr
                   ? ToRadiance(output, input, indices, count, k, polyOrder[p], image, radianceScale)
                   : ToRadiance(output, input, indices, count, k, polyOrder[p], backgroundValue[p], radianceScale);
  } else {
    radiance = image != nullptr ? ToRadiance(output, input, count, k, polyOrder[p], image, radianceScale)
                                : ToRadiance(output, input, count, k, polyOrder[p], backgroundValue[p], radianceScale);
  }
  if (!radiance || !temperature) return radiance;
  MarkWithoutTemperature(output, false, nullptr, nullptr, count, p, status);
  // The list is null because the indices were already applied when the radiances were written.
  return Temperatures(output, output, nullptr, count, p);
}

bool CUserConverter::DirectRadiance(STypedData input, const uint8_t* presets_, const uint32_t* indices,
                                    uint32_t count, STypedData output, uint8_t* status) {
  const uint32_t slots = params::kUserSlots;
  // Here the radiances are still in the input at their pixel positions, so they are read through
  // the indices, unlike in DirectCounts.
  if (presets_ != nullptr || unit == EUnit::TemperatureUser)
    MarkWithoutTemperature(input, true, presets_, indices, count, firstPreset, status);
  if (presets_ != nullptr) {
    if (indices != nullptr)
      return params::RadianceToTemperatureSlots(slots, input, output, presets_, indices, count, presets,
                                                temperatureParams.data(), commonParams);
    return params::RadianceToTemperatureSlots(slots, input, output, presets_, count, presets, temperatureParams.data(),
                                              commonParams);
  }
  if (unit == EUnit::TemperatureUser || indices != nullptr)
    return Temperatures(output, input, indices, count, firstPreset);
  return true;
}

// Converts a frame through per-preset tables where counts and the current settings allow it, and
// through the direct kernels otherwise. A null presets_ applies firstPreset to the whole frame,
// and a null indices takes the pixels in turn.
bool CUserConverter::BaseToOutput(STypedData input, const uint8_t* presets_, const uint32_t* indices, uint32_t count,
                                  STypedData output, uint8_t* status) {
  if (!TypesServed(input, output) || firstPreset >= kNumPresets) return false;
  const bool perPixel = presets_ != nullptr;
  if (baseUnit == EUnit::Counts && canUseLUT()) {
    if (perPixel) {
      // The tables of all presets in use are brought up to date before pointers to them are
      // collected, so one failure refuses the frame before a pixel is written.
      for (uint8_t p = 0; p < kNumPresets; ++p)
        if (presets[p] && !UpdateLUT(p)) return false;
      const SMissingTable& missing = MissingTable();
      const float* tables[kNumPresets];
      const uint8_t* statuses[kNumPresets];
      for (uint32_t p = 0; p < kNumPresets; ++p) {
        // A preset without a valid table gets the shared NaN table, so its pixels come out invalid
        // instead of reading through a null pointer.
        const bool own = presets[p] && lut.valid[p];
        tables[p] = own ? lut.values[p] : missing.values.data();
        statuses[p] = own ? lut.status[p] : missing.status.data();
      }
      const SPresetLUTs luts =
          PadPresetLUTs(tables, statuses, kNumPresets, missing.values.data(), missing.status.data());
      return indices != nullptr ? ApplyLUT(input, presets_, output, status, indices, count, luts.values.data(),
                                           luts.statuses.data(), 0, kLastCount)
                                : ApplyLUT(input, presets_, output, status, count, luts.values.data(),
                                           luts.statuses.data(), 0, kLastCount);
    }
    const uint8_t p = firstPreset;
    if (!UpdateLUT(p)) return false;
    return indices != nullptr
               ? ApplyLUT(input, output, status, indices, count, lut.values[p], lut.status[p], 0, kLastCount)
               : ApplyLUT(input, output, status, count, lut.values[p], lut.status[p], 0, kLastCount);
  }

  // The direct path: the kernels take float destinations only, and radiance as floats.
  if (!IsFloat(output)) return false;
  if (baseUnit == EUnit::Counts) {
    if (!perPixel && input.type == EDataType::UInt64) return false;
    // Limits the background check to the presets that this frame can use, so an unrelated preset's
    // short image does not refuse it.
    bool used[kNumPresets] = {};
    if (perPixel) {
      std::copy(std::begin(presets), std::end(presets), used);
    } else {
      used[firstPreset] = true;
    }
    if (!BackgroundsCover(indices, count, used)) return false;
  } else if (baseUnit == EUnit::RadianceUser) {
    if (!IsFloat(input)) return false;
  } else {
    return false;
  }
  // Cleared first because the marking below adds bits and would otherwise keep those of an earlier
  // frame.
  if (status != nullptr) std::memset(status, 0, count);
  // Past these tests the conversion stands, whatever the kernels report; but a kernel
  // that stops (the temperature lookup at a radiance that is not a number) leaves the
  // pixels after that one holding radiances, and which those are it does not say.
  const bool whole = baseUnit == EUnit::Counts ? DirectCounts(input, presets_, indices, count, output, status)
                                               : DirectRadiance(input, presets_, indices, count, output, status);
  // A stored count or radiance that is not finite may still give a finite result (a
  // polynomial's clamp, a truncation): no value is computed from it.
  convert::MarkStoredUncomputed(input, indices, output, count, status);
  // The whole frame is marked after a kernel stops, since the finished pixels cannot be told from
  // the unfinished ones.
  if (OutsideFormula() || !whole) convert::MarkUncomputed(output, count, status, true);
  return true;
}

// This and the two forms below pass null for what they lack, so all of them share the checks and
// the choice of path above.
bool CUserConverter::BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                  uint8_t* status) {
  return BaseToOutput(input, nullptr, indices, count, output, status);
}

bool CUserConverter::BaseToOutput(STypedData input, const uint8_t* presets_, STypedData output, uint8_t* status,
                                  uint32_t count) {
  return BaseToOutput(input, presets_, nullptr, count, output, status);
}

bool CUserConverter::BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) {
  return BaseToOutput(input, nullptr, nullptr, count, output, status);
}

}  // namespace tqa::reduce
