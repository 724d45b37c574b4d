/*
 * Converts camera counts to user-calibrated radiance or temperature, using the calibration record
 * found in the reduce objects. Init and Update both end in InitUpdateCommon, which copies each
 * available preset's polynomials, tables, ranges and background into members and then points the
 * parameter records at them. UpdateLUT builds a table of results per preset on demand, first as
 * radiances and then, for temperature output, converted in place. Each finished table keeps the
 * list of inputs it was built from, so a later update drops only the tables whose inputs changed.
 */
#include "tqareduce/userconverter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "base/startupsteps.h"
#include "convert/builtinconverters.h"
#include "convert/uncomputed.h"
#include "platforms/user/converter/usertables.h"
#include "tqa/decodelimits.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/radiance.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/totemperature.h"

namespace tqa::reduce {

namespace {

using EBackground = CRCalFile::EBackgroundType;
using usertables::kLastCount;
using usertables::LengthOf;

template <class T>
T* StorageOf(std::vector<T>& v) {
  // The data pointer of an empty vector need not be null, while ChooseMethod tests these pointers
  // for null to see whether a table or polynomial exists.
  return v.empty() ? nullptr : v.data();
}

}  // namespace

const SGuid CUserConverter::ID = convert::kBuiltinConverters[convert::kUser].id;

bool CUserConverter::Register() { return convert::RegisterBuiltin<CUserConverter>(convert::kUser); }

bool RegisterUserConverter() { return CUserConverter::Register(); }

// Appends to units without clearing it, and leaves it untouched on refusal. Base Counts adds
// Counts, RadianceUser and TemperatureUser; base RadianceUser adds only the last two, since
// radiance is not turned back into counts here.
bool CUserConverter::SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects) {
  if (baseUnit != EUnit::Counts && baseUnit != EUnit::RadianceUser) return false;
  if (!objects.HasObjectOfType(CRCalReduceObject::typeID, true)) return false;
  const auto record = objects.GetObjectOfType<CRCalReduceObject>(-1, false);
  if (!record || !record->calFile.HasCoefficients()) return false;
  if (baseUnit == EUnit::Counts) units.push_back(EUnit::Counts);
  units.insert(units.end(), {EUnit::RadianceUser, EUnit::TemperatureUser});
  return true;
}

CUserConverter::SLutState::SLutState(SLutState&& other) noexcept { *this = std::move(other); }

// Moving the owners keeps the buffers at their addresses, so the raw pointers can simply be
// copied. The source's pointers must then be nulled: UpdateLUT allocates only where a pointer is
// null, and would otherwise write into buffers the source no longer owns.
CUserConverter::SLutState& CUserConverter::SLutState::operator=(SLutState&& other) noexcept {
  if (this == &other) return *this;
  valueOwners = std::move(other.valueOwners);
  statusOwners = std::move(other.statusOwners);
  values = other.values;
  status = other.status;
  valid = other.valid;
  inputs = std::move(other.inputs);
  radianceScale = other.radianceScale;
  temperatureScale = other.temperatureScale;
  other.values.fill(nullptr);
  other.status.fill(nullptr);
  other.valid.fill(false);
  return *this;
}

CUserConverter::SLutState::~SLutState() = default;

CUserConverter::CUserConverter() = default;
CUserConverter::CUserConverter(CUserConverter&&) noexcept = default;
CUserConverter& CUserConverter::operator=(CUserConverter&&) noexcept = default;
CUserConverter::~CUserConverter() = default;

std::string CUserConverter::name() const { return convert::kBuiltinConverters[convert::kUser].name; }

SGuid CUserConverter::id() const { return ID; }

bool CUserConverter::canChangeObjectParameters() const { return true; }
// A table has one entry per counts value, so it cannot express a result that also depends on the
// pixel's position.
bool CUserConverter::canUseLUT() const { return !needIndicies(); }
bool CUserConverter::isReversable() const { return true; }

bool CUserConverter::Init(EUnit baseUnit_, ETempType baseTempType_, CReduceObjectArray& objects, EUnit unit_,
                          ETempType tempType_, uint32_t reserved) {
  // The short circuit matters: the calibration is read only after the base class has accepted the
  // call, and a missing calibration record still fails the whole call.
  return IConverter::Init(baseUnit_, baseTempType_, objects, unit_, tempType_, reserved) && InitUpdateCommon(objects);
}

bool CUserConverter::Update(CReduceObjectArray& objects, const bool* presets_, uint8_t count, uint32_t reserved) {
  return IConverter::Update(objects, presets_, count, reserved) && InitUpdateCommon(objects);
}

// Fills the scalar background and, for a file background, the per-pixel image of preset p. Returns
// false only when a zero image in place of an unreadable one would exceed the decode limit; the
// caller then marks the page invalid. An unknown kind is treated as none, with background 0.
bool CUserConverter::TakeBackground(CRCalFile& f, int p, uint16_t width, uint16_t height) {
  EBackground kind = EBackground::none;
  if (!f.GetBackgroundType(p, kind)) kind = EBackground::none;
  backgroundKind[p] = kind;
  if (kind == EBackground::value) {
    backgroundValue[p] = 0.0;
    f.GetBackgroundValue(p, backgroundValue[p]);
    return true;
  }
  if (kind != EBackground::file) {
    backgroundValue[p] = 0.0;
    return true;
  }
  // Set even if the image turns out to be unreadable, and never cleared here: one preset with a
  // file background is enough, and InitUpdateCommon resets the flag before its loop.
  indicesNeeded = true;
  const uint64_t n = uint64_t{width} * height;
  std::vector<double>& image = backgroundArray[p];
  unsigned crc = 0;
  if (f.GetBackgroundFileCRC(p, width, height, crc)) {
    // The image is held by the document already, so its doubles are bounded by it.
    if (backgroundLoaded[p] && crc == backgroundCrc[p] && image.size() == n) return true;
    if (f.GetBackgroundFile(p, width, height, image)) {
      backgroundLoaded[p] = true;
      backgroundCrc[p] = crc;
      backgroundZeroed[p] = false;
      // The mean stands in for the image where only one background fits, as in the lookup table.
      // An image of 10, 20, 30 and 40 gives 25.
      backgroundValue[p] = image.empty() ? 0.0 : std::accumulate(image.begin(), image.end(), 0.0) /
                                                     static_cast<double>(image.size());
      return true;
    }
  }
  backgroundValue[p] = 0.0;
  // The product is formed in 64 bits. The largest 16-bit frame, 65535 x 65535, would need about 34
  // GB of doubles.
  if (n * sizeof(double) > DecodedSizeLimit(0)) {
    // A source size the calibration never saw: no zero image of many gigabytes.
    std::vector<double>().swap(image);
    backgroundLoaded[p] = false;
    backgroundZeroed[p] = false;
    backgroundCrc[p] = 0;
    return false;
  }
  // An image already zeroed at the right size is kept, so repeated updates with an unreadable
  // background do not refill it.
  if (!backgroundZeroed[p] || image.size() != n) {
    image.assign(n, 0.0);
    backgroundLoaded[p] = false;
    backgroundCrc[p] = 0;
    backgroundZeroed[p] = true;
  }
  return true;
}

// Shared tail of Init and Update. The order is fixed: vectors are filled first, then the records
// take pointers into them, then the scales are set, and only then are the old tables checked
// against the new inputs.
bool CUserConverter::InitUpdateCommon(CReduceObjectArray& objects) {
  const auto parameters = objects.GetObjectParameters(false);
  rcal = objects.GetObjectOfType<CRCalReduceObject>(-1, false);
  const auto source = objects.GetSourceInfo(false);
  if (!rcal) return false;

  // Both flags start true and any available preset can clear them, so one method serves all
  // presets. If three presets have lookup entries and a fourth has one entry, none uses the
  // lookup.
  useLookup = true;
  useTempPolynomial = true;
  indicesNeeded = false;
  CRCalFile& f = rcal->calFile;
  const uint16_t width = source ? source->imageWidth : 0;
  const uint16_t height = source ? source->imageHeight : 0;
  const size_t pages = f.pageCount();

  for (uint32_t p = 0; p < kNumPresets; ++p) {
    pageValid[p] = false;
    rangeValid[p] = false;
    if (!presetAvailable[p]) continue;
    const int page = static_cast<int>(p);

    // A refit moves coefficients by far less than any tolerance would allow, so the
    // reverse polynomials follow every difference of the effective order or values.
    const int32_t oldOrder = polyOrder[p];
    const int32_t oldTempOrder = tempPolyOrder[p];
    const std::vector<double> oldCoefficients = coefficients[p];
    const std::vector<double> oldTempCoefficients = tempCoefficients[p];

    pageValid[p] = f.GetPolyOrder(page, polyOrder[p]);
    if (!pageValid[p]) polyOrder[p] = 0;
    f.GetCoefficients(page, coefficients[p]);
    if (!f.GetTempPolyOrder(page, tempPolyOrder[p])) tempPolyOrder[p] = 0;
    // A page without points has had nothing to fit: its polynomial is the default order
    // with zeros behind it, which would put every pixel at 0 degrees. Unless overridden it
    // counts as none, so the page falls to the band's Planck inverse.
    bool tempOverridden = false;
    f.GetTempCoeffsOverridden(page, tempOverridden);
    if (!tempOverridden && p < pages && f.page(p)->points.empty()) tempPolyOrder[p] = 0;
    f.GetTempCoefficients(page, tempCoefficients[p]);
    f.GetLookup(page, lookupRadiance[p], lookupTemperature[p]);

    if (p < pages) {
      const auto calPage = f.page(p);
      minTemperature[p] = calPage->minTemperature;
      maxTemperature[p] = calPage->maxTemperature;
      minRadiance[p] = calPage->minRadiance;
      maxRadiance[p] = calPage->maxRadiance;
      minCounts[p] = calPage->minCounts;
      maxCounts[p] = calPage->maxCounts;
      rangeValid[p] = true;
    }
    // An invalid page still gets its parameter records below; only the flag tells that it must not
    // be relied on.
    if (!TakeBackground(f, page, width, height)) pageValid[p] = false;
    f.GetBandpass(bandLow, bandHigh);

    // An old order of 0 counts as a change even when nothing differs, so the reverse polynomial is
    // computed again in that case.
    const bool radianceChanged =
        oldOrder == 0 || polyOrder[p] != oldOrder || coefficients[p] != oldCoefficients;
    const bool temperatureChanged =
        oldTempOrder == 0 || tempPolyOrder[p] != oldTempOrder || tempCoefficients[p] != oldTempCoefficients;
    if (radianceChanged) f.GetReverseCoefficients(page, reverseCoefficients[p]);
    if (temperatureChanged && p < pages) f.page(p)->CalcReverseTempCoefficients(reverseTempCoefficients[p]);

    // The table functions need two entries to interpolate between.
    if (lookupRadiance[p].size() < 2 || lookupTemperature[p].size() < lookupRadiance[p].size()) useLookup = false;
    if (tempPolyOrder[p] == 0) useTempPolynomial = false;

    const bool pixelBackground = backgroundKind[p] == EBackground::file;
    // The records hold raw pointers into this object's vectors. Anything that resizes those
    // vectors must rebuild the records afterwards, as this loop does on every pass.
    radianceParams[p] = {StorageOf(coefficients[p]), polyOrder[p], backgroundValue[p],
                         pixelBackground ? StorageOf(backgroundArray[p]) : nullptr};
    temperatureParams[p] = {StorageOf(lookupRadiance[p]), StorageOf(lookupTemperature[p]), LengthOf(lookupRadiance[p]),
                            StorageOf(tempCoefficients[p]), tempPolyOrder[p]};
  }

  radianceScale = 1.0;
  temperatureScale = 1.0;
  if (parameters) {
    const float e = parameters->estAtmosphericTransmission;
    // A transmission of 0 would make the reciprocal infinite, so the scale stays 1 and 1 is
    // reported back as the value in use. A transmission of 0.5 gives a radiance scale of 2.
    if (e == 0.0f) {
      parameters->atmosphericTransmission = 1.0f;
    } else {
      radianceScale = 1.0 / static_cast<double>(e);
      parameters->atmosphericTransmission = e;
    }
    temperatureScale = static_cast<double>(parameters->emissivity);
  }
  commonParams = {radianceScale, temperatureScale, tempType, bandHigh, bandLow};
  KeepCurrentTables();
  return true;
}

namespace {

// Comparing bits rather than doubles lets a NaN input equal itself; otherwise its table would be
// dropped on every update. In return, 0.0 and -0.0 count as different.
uint64_t BitsOf(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The leading length keeps neighbouring lists apart: {1}, {2, 3} and {1, 2}, {3} would otherwise
// flatten to the same sequence.
void Append(std::vector<uint64_t>& out, const std::vector<double>& values) {
  out.push_back(values.size());
  for (double v : values) out.push_back(BitsOf(v));
}

}  // namespace

// Lists everything the table of preset p depends on. A value newly read by UpdateLUT must be added
// here too, or a stale table would survive a change of it. Radiance tables stop before the
// temperature part, so a new emissivity leaves them valid.
void CUserConverter::TableInputs(uint32_t p, std::vector<uint64_t>& out) const {
  out.clear();
  out.push_back(static_cast<uint64_t>(unit));
  out.push_back(static_cast<uint64_t>(static_cast<uint32_t>(polyOrder[p])));
  out.push_back(BitsOf(radianceScale));
  out.push_back(BitsOf(backgroundValue[p]));
  Append(out, coefficients[p]);
  if (unit != EUnit::TemperatureUser) return;
  // The temperature step: its scale and method, and what that method reads.
  out.push_back(static_cast<uint64_t>(tempType));
  out.push_back(BitsOf(temperatureScale));
  // The tags 1, 2 and 3 keep tables of different methods from comparing equal. The branch order
  // gives the lookup precedence over the polynomial, and the band comes last.
  if (useLookup) {
    out.push_back(1);
    Append(out, lookupRadiance[p]);
    Append(out, lookupTemperature[p]);
  } else if (useTempPolynomial) {
    out.push_back(2);
    out.push_back(static_cast<uint64_t>(static_cast<uint32_t>(TempOrder(p))));
    Append(out, tempCoefficients[p]);
  } else {
    out.push_back(3);
    out.push_back(BitsOf(bandHigh));
    out.push_back(BitsOf(bandLow));
  }
}

// Only clears flags; buffers stay allocated and UpdateLUT refills them on the next use. Tables
// that are already invalid are skipped, since their stored inputs no longer matter.
void CUserConverter::KeepCurrentTables() {
  for (uint32_t p = 0; p < kNumPresets; ++p) {
    if (!lut.valid[p]) continue;
    TableInputs(p, inputScratch_);
    if (inputScratch_ != lut.inputs[p]) lut.valid[p] = false;
  }
}

// Guards against reading past the coefficients. Order 3 needs four of them; with only three the
// result is -1. A negative order needs none and is returned unchanged.
int32_t CUserConverter::TempOrder(uint32_t p) const {
  const int32_t order = tempPolyOrder[p];
  const size_t needed = order >= 0 ? static_cast<size_t>(order) + 1 : 0;
  return tempCoefficients[p].size() < needed ? -1 : order;
}

// Returns true at once for a valid table and also for a preset out of range, so true alone does
// not prove that a table exists. False means the temperature step refused and the table stays
// invalid.
bool CUserConverter::UpdateLUT(uint8_t preset) {
  if (preset >= kNumPresets || lut.valid[preset]) return true;
  const uint32_t p = preset;
  if (lut.values[p] == nullptr) {
    lut.valueOwners[p] = std::make_unique<float[]>(kTableSize);
    lut.values[p] = lut.valueOwners[p].get();
  }
  if (lut.status[p] == nullptr) {
    lut.statusOwners[p] = std::make_unique<uint8_t[]>(kTableSize);
    lut.status[p] = lut.statusOwners[p].get();
  }
  float* values = lut.values[p];
  // The builder writes nothing for such orders; the order rule gives 0.
  if (polyOrder[p] < -2) std::fill(values, values + kTableSize, 0.0f);
  CountsToRadiance(0, kLastCount, values, lut.status[p], false, 0.0, 0.0, 0.0, 0.0, StorageOf(coefficients[p]),
                   polyOrder[p], backgroundValue[p], radianceScale);
  // A table whose temperature step refuses (a preset without lookup entries) would hold
  // radiances: it stays invalid, and the next use tries again.
  if (unit == EUnit::TemperatureUser) {
    // Source and destination are the same buffer, so the marking has to come first, while the
    // entries are still radiances.
    const STypedData table(values, EDataType::Flt32);
    MarkWithoutTemperature(table, false, nullptr, nullptr, kTableSize, p, lut.status[p]);
    if (!Temperatures(table, table, nullptr, kTableSize, p)) {
      // Parameters outside the formula can leave the step nothing to work from (a NaN
      // emissivity for the lookup): the table stands, flagged, with no value in it.
      if (!OutsideFormula()) return false;
      std::fill(values, values + kTableSize, std::numeric_limits<float>::quiet_NaN());
    }
  }
  convert::MarkUncomputed(values, kTableSize, lut.status[p], OutsideFormula());
  // Recorded only once the table is complete, so KeepCurrentTables compares against what the
  // entries were really built from.
  TableInputs(p, lut.inputs[p]);
  lut.valid[p] = true;
  return true;
}

}  // namespace tqa::reduce
