// Calibration pages and points: copying, the point list, the page settings and the point
// setters with the recomputations each one triggers.

#include <algorithm>
#include <memory>
#include <vector>

#include "tqa/rcalfile.h"

namespace tqa {

using SCalPage = CRCalFile::SCalPage;
using SCalPoint = CRCalFile::SCalPoint;

// ---- points ----------------------------------------------------------------------------------

SCalPoint::SCalPoint(std::weak_ptr<SCalPage> page) : page_(std::move(page)) {}

SCalPoint::~SCalPoint() = default;

// Copies the values, the calculated radiance_ included, but leaves page_ alone, so the point stays
// bound to its own page. The fields are assigned directly and nothing is recomputed, which lets
// SCalPage::CopyFrom reproduce a page as it stands.
void SCalPoint::CopyFrom(const SCalPoint& src) {
  temperature_ = src.temperature_;
  emissivity_ = src.emissivity_;
  area_ = src.area_;
  distance_ = src.distance_;
  measurement_ = src.measurement_;
  reflectedRadianceType_ = src.reflectedRadianceType_;
  reflectedEmissivity_ = src.reflectedEmissivity_;
  reflectedTemperature_ = src.reflectedTemperature_;
  reflectedRadiance_ = src.reflectedRadiance_;
  enabled_ = src.enabled_;
  radiance_ = src.radiance_;
}

// Null once the page is gone, since a point holds its page only weakly. The setters below test for
// this and then change nothing.
std::shared_ptr<SCalPage> SCalPoint::page() const { return page_.lock(); }

void SCalPoint::setTemperature(double value, bool update) {
  // This pointer also keeps the page alive until the steps at the end of the setter have run.
  const auto p = page();
  // Exact comparison: a NaN on either side always counts as a change.
  if (!p || value == temperature_) return;
  // With update false only the field changes. Radiance, point order, coefficients and range keep
  // their old state until a recomputation is started elsewhere, which suits several changes in a
  // row.
  temperature_ = value;
  if (!update) return;
  // The same sequence as in AddPoint: the point itself first, then the sort, then coefficients and
  // range, which therefore work on the list in its final order. The other setters leave the order
  // alone and call Update(true) instead.
  Update(false);
  p->SortPoints();
  p->UpdateCoeffs();
  p->UpdateRange();
}

void SCalPoint::setEmissivity(double value, bool update) {
  if (!page() || value == emissivity_) return;
  emissivity_ = value;
  if (update) Update(true);
}

void SCalPoint::setMeasurement(double value, bool update) {
  if (!page() || value == measurement_) return;
  measurement_ = value;
  if (update) Update(true);
}

void SCalPoint::setEnabled(bool value, bool update) {
  if (!page() || value == enabled_) return;
  enabled_ = value;
  if (update) Update(true);
}

// Only the type changes; a constant, temperature or emissivity stored earlier stays in its field.
// Unlike the value setters there is no test for an unchanged state, so each call with update set
// recomputes.
void SCalPoint::SetReflectedRadianceNone(bool update) {
  if (!page()) return;
  reflectedRadianceType_ = EReflectedRadianceType::none;
  if (update) Update(true);
}

void SCalPoint::SetReflectedRadianceConstant(double value, bool update) {
  if (!page()) return;
  // Value and type are both in place before Update runs, so it never sees the new type with the
  // old value.
  reflectedRadiance_ = value;
  reflectedRadianceType_ = EReflectedRadianceType::constant;
  if (update) Update(true);
}

void SCalPoint::SetReflectedRadianceCalculate(double temperature, double emissivity, bool update) {
  if (!page()) return;
  // Only the inputs are stored here; reflectedRadiance_ is not written by this setter itself.
  reflectedTemperature_ = temperature;
  reflectedEmissivity_ = emissivity;
  reflectedRadianceType_ = EReflectedRadianceType::calculate;
  if (update) Update(true);
}

// ---- pages -----------------------------------------------------------------------------------

SCalPage::SCalPage(CRCalFile* owner_) : owner(owner_) {}

SCalPage::~SCalPage() = default;

// The page must already be owned by a shared_ptr: otherwise weak_from_this() is empty and the
// setters of the new point do nothing. The point is not in the list yet; the caller fills it and
// appends it.
std::shared_ptr<SCalPoint> SCalPage::NewPoint() { return std::make_shared<SCalPoint>(weak_from_this()); }

// Takes over settings and stored results without recomputing, so the copy shows the same
// coefficients, lookup table and limits as the source. The owner stays as it is.
void SCalPage::CopyFrom(const SCalPage& src) {
  // Needed for correctness, not only speed: points.clear() would empty the source before the loop
  // reads it.
  if (&src == this) return;
  radiance = src.radiance;
  areaUnits = src.areaUnits;
  distanceUnits = src.distanceUnits;
  points.clear();
  for (const auto& p : src.points) {
    // Each point is made anew for this page. Sharing the source's pointers would leave them bound
    // to the other page, and edits would show in both.
    auto copy = NewPoint();
    copy->CopyFrom(*p);
    points.push_back(std::move(copy));
  }
  checkCounts = src.checkCounts;
  checkRadiance = src.checkRadiance;
  checkLookup = src.checkLookup;
  checkTemperature = src.checkTemperature;
  polyOrder_ = src.polyOrder_;
  tempPolyOrder_ = src.tempPolyOrder_;
  lookupStart_ = src.lookupStart_;
  lookupEnd_ = src.lookupEnd_;
  lookupDelta_ = src.lookupDelta_;
  lookupEmissivity_ = src.lookupEmissivity_;
  lookupRadiance_ = src.lookupRadiance_;
  lookupTemperature_ = src.lookupTemperature_;
  coeffs_ = src.coeffs_;
  tempCoeffs_ = src.tempCoeffs_;
  coeffsR2_ = src.coeffsR2_;
  tempCoeffsR2_ = src.tempCoeffsR2_;
  coeffsOverrideValid = src.coeffsOverrideValid;
  overridePolyOrder = src.overridePolyOrder;
  overrideCoeffs = src.overrideCoeffs;
  tempCoeffsOverrideValid = src.tempCoeffsOverrideValid;
  overrideTempPolyOrder = src.overrideTempPolyOrder;
  overrideTempCoeffs = src.overrideTempCoeffs;
  tpfact = src.tpfact;
  tpfactValid = src.tpfactValid;
  backgroundType = src.backgroundType;
  backgroundValue = src.backgroundValue;
  backgroundFiles = src.backgroundFiles;
  rbfEnabled_ = src.rbfEnabled_;
  rbfR_ = src.rbfR_;
  rbfB_ = src.rbfB_;
  rbfF_ = src.rbfF_;
  rbfR2_ = src.rbfR2_;
  tags = src.tags;
  autoRange_ = src.autoRange_;
  minTemperature_ = src.minTemperature_;
  maxTemperature_ = src.maxTemperature_;
  minRadiance_ = src.minRadiance_;
  maxRadiance_ = src.maxRadiance_;
  minCounts_ = src.minCounts_;
  maxCounts_ = src.maxCounts_;
}

// With an owner set, the page must be held by a shared_ptr, or shared_from_this() throws.
int SCalPage::index() { return owner == nullptr ? -1 : owner->indexOf(shared_from_this()); }

std::shared_ptr<SCalPoint> SCalPage::AddPoint(double temperature, double emissivity, double measurement,
                                              EReflectedRadianceType reflectedRadianceType, double reflectedEmissivity,
                                              double reflectedTemperature, double reflectedRadiance, bool enabled) {
  auto p = NewPoint();
  // Assigned directly, because the setters could each start a recomputation. Area and distance are
  // not parameters and keep what the new point came with.
  p->temperature_ = temperature;
  p->emissivity_ = emissivity;
  p->measurement_ = measurement;
  p->reflectedRadianceType_ = reflectedRadianceType;
  p->reflectedEmissivity_ = reflectedEmissivity;
  p->reflectedTemperature_ = reflectedTemperature;
  p->reflectedRadiance_ = reflectedRadiance;
  p->enabled_ = enabled;
  points.push_back(p);
  p->Update(false);
  SortPoints();
  UpdateCoeffs();
  UpdateRange();
  // Sorting may have moved the point away from the end, so callers should use this pointer rather
  // than the last index.
  return p;
}

std::shared_ptr<SCalPoint> SCalPage::AddPoint(double temperature, double emissivity, double measurement, bool enabled) {
  return AddPoint(temperature, emissivity, measurement, EReflectedRadianceType::none, 1.0, 0.0, 0.0, enabled);
}

// Finds the point by identity, not by equal values; an unknown or null pointer that is not in the
// list changes nothing. Erasing keeps the order of the rest, so no sort is needed.
void SCalPage::RemovePoint(std::shared_ptr<SCalPoint> p) {
  const auto it = std::find(points.begin(), points.end(), p);
  if (it == points.end()) return;
  points.erase(it);
  UpdateCoeffs();
  UpdateRange();
}

void SCalPage::RemovePointAt(size_t at) {
  if (at >= points.size()) return;
  points.erase(points.begin() + static_cast<std::ptrdiff_t>(at));
  UpdateCoeffs();
  UpdateRange();
}

// An index past the end gives null instead of an exception.
std::shared_ptr<SCalPoint> SCalPage::point(size_t at) { return at < points.size() ? points[at] : nullptr; }

size_t SCalPage::enabledPointCount() const {
  return static_cast<size_t>(std::count_if(points.begin(), points.end(), [](const auto& p) { return p->enabled_; }));
}

namespace {

// With all false, disabled points are left out and positions no longer match point indexes: for
// enabled, disabled, enabled, out[1] belongs to the third point. Columns gathered with the same
// flag still match each other row by row.
template <class Field>
void Gather(const std::vector<std::shared_ptr<SCalPoint>>& points, std::vector<double>& out, bool all, Field field) {
  out.clear();
  for (const auto& p : points)
    if (all || p->enabled) out.push_back(field(*p));
}

}  // namespace

void SCalPage::GetMeasurement(std::vector<double>& out, bool all) const {
  Gather(points, out, all, [](const SCalPoint& p) { return p.measurement; });
}

void SCalPage::GetRadiance(std::vector<double>& out, bool all) const {
  Gather(points, out, all, [](const SCalPoint& p) { return p.radiance; });
}

void SCalPage::GetTemperature(std::vector<double>& out, bool all) const {
  Gather(points, out, all, [](const SCalPoint& p) { return p.temperature; });
}

void SCalPage::setPolyOrder(unsigned order) {
  // A polynomial needs one point more than its order: all points count, enabled or not.
  const size_t n = points.size();
  // With 4 points, order 5 becomes min(5, 3) = 3. The empty list is handled apart because n - 1
  // would wrap around. Order 0, or a single point, gives 0 here and is raised to 1 below.
  size_t result = n == 0 ? 1 : std::min<size_t>(order, n - 1);
  if (result == 0) result = 1;
  const auto wanted = static_cast<int32_t>(std::min<size_t>(result, INT32_MAX));
  if (wanted == polyOrder_) return;
  polyOrder_ = wanted;
  UpdateCoeffs();
}

void SCalPage::setTempPolyOrder(unsigned order) {
  // Fixed limits, whatever the number of points: 0 becomes 1 and 9 becomes 6.
  const auto wanted = static_cast<int32_t>(std::clamp(order, 1u, 6u));
  if (wanted == tempPolyOrder_) return;
  tempPolyOrder_ = wanted;
  UpdateTempCoeffs();
}

// Enabling again repeats the fit, as there is no test for an unchanged flag. Disabling leaves the
// earlier rbf results stored.
void SCalPage::setRbfEnabled(bool enabled) {
  rbfEnabled_ = enabled;
  if (enabled) UpdateRbf();
}

void SCalPage::SetLookup(double start, double end, double delta, double emissivity) {
  lookupStart_ = start;
  lookupEnd_ = end;
  lookupDelta_ = delta;
  lookupEmissivity_ = emissivity;
  UpdateLookup();
}

void SCalPage::SetAutoRange() {
  // Set before the call, so that UpdateRange already finds the automatic mode on.
  autoRange_ = true;
  UpdateRange();
}

// Takes the six limits as given, without ordering or checking them, and starts no recomputation.
void SCalPage::SetManualRange(double minT, double maxT, double minR, double maxR, double minC, double maxC) {
  minTemperature_ = minT;
  maxTemperature_ = maxT;
  minRadiance_ = minR;
  maxRadiance_ = maxR;
  minCounts_ = minC;
  maxCounts_ = maxC;
  autoRange_ = false;
}

// The override flag selects order and coefficients alike, so this and GetCoefficients return a
// matching pair. The calculated values stay stored beneath the override.
void SCalPage::GetPolyOrder(int& order) const { order = coeffsOverrideValid ? overridePolyOrder : polyOrder_; }

void SCalPage::GetCoefficients(std::vector<double>& out) const { out = coeffsOverrideValid ? overrideCoeffs : coeffs_; }

void SCalPage::GetTempPolyOrder(int& order) const {
  order = tempCoeffsOverrideValid ? overrideTempPolyOrder : tempPolyOrder_;
}

void SCalPage::GetTempCoefficients(std::vector<double>& out) const {
  out = tempCoeffsOverrideValid ? overrideTempCoeffs : tempCoeffs_;
}

}  // namespace tqa
