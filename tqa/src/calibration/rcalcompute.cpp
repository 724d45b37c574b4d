// What the calibration document computes: the spectral response in force and its working
// wavelength axis, the loading and resampling of the response, MODTRAN and additional
// curves, band radiance, transmission and path radiance, and per page the point
// radiances, fits, lookup table, R/B/F constants, reverse polynomials, range and order.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tqa/curvemath.h"
#include "tqa/filesystem.h"
#include "tqa/lmfit.h"
#include "tqa/rcalfile.h"
#include "tqa/spectraltables.h"
#include "tqa/strings.h"

namespace tqa {

using SCalPage = CRCalFile::SCalPage;
using SCalPoint = CRCalFile::SCalPoint;
using EResponseStatus = CRCalFile::EResponseStatus;

namespace {

constexpr double kKelvin = 273.15;

// The most samples of the working axis and of a lookup table. Far beyond any camera
// band or calibration range at the steps used (0.001 um over 65 um, 0.1 degrees over
// 6500), it bounds what a band and a step taken from a file can make every band integral
// and every table cost.
constexpr double kMaxSamples = 65536;

// An ascending axis from a to b in steps of step, the step widened where the axis would
// pass the limit.
void SampledAxis(std::vector<double>& axis, double a, double b, double step) {
  const double span = std::fabs(b - a);
  // An axis of 0 to 100 in steps of 0.001 would need 100001 samples, so the step becomes 100 /
  // 65534, about 0.00153. Subtracting 2 leaves room for the end sample and for rounding. A step
  // that is not positive, or a span that is not finite, goes to XAxis unchanged.
  if (std::isfinite(span) && step > 0 && span / step + 1 > kMaxSamples) step = span / (kMaxSamples - 2);
  XAxis(axis, a, b, step);
}

// A curve read from a table, its wavelengths ascending: files that list them from long
// to short (as a wavenumber table converted to micrometres does) are turned around, so
// that resampling walks them forward.
EResponseStatus ReadCurve(CRCalFile::SResponse& curve, const std::string& path) {
  const std::wstring wide = towide(path);
  if (!fileSystem()->IsFile(wide)) return EResponseStatus::FileNotFound;
  if (!ReadXYFile(curve.wavelength, curve.value, fileSystem(), wide)) return EResponseStatus::ReadFailed;
  if (curve.wavelength.size() < 2) return EResponseStatus::TooFewSamples;
  // Only the two ends are compared, so this turns a descending table around but does not sort one
  // whose wavelengths are out of order. The size test above must come first, since front and back
  // need a sample to look at.
  if (curve.wavelength.front() > curve.wavelength.back()) Reverse(curve.wavelength, curve.value);
  return EResponseStatus::Ok;
}

// The curve interpolated at the axis, 0 outside it; always one value per axis sample.
void Resample(const CRCalFile::SResponse& curve, const std::vector<double>& axis, CRCalFile::SResponse& out) {
  CopyAxis(out.wavelength, axis);
  // A curve that cannot be interpolated, for instance because it was not loaded, becomes zeros of
  // full length. Samples then accepts it, and it blanks the band rather than being ignored.
  if (!Interpolate(curve.wavelength, curve.value, axis, out.value, 0.0)) out.value.assign(axis.size(), 0.0);
}

// The values of an adjusted curve, or null when it does not cover the axis (a curve
// filled in by hand): such a curve counts as zero rather than being read past its end.
const double* Samples(const CRCalFile::SResponse& curve, size_t n) {
  // The pointer is borrowed from the curve and is valid only until its values are next changed or
  // resized.
  return curve.value.size() >= n ? curve.value.data() : nullptr;
}

void Multiply(std::vector<double>& y, const double* factor) {
  for (size_t i = 0; i < y.size(); ++i) y[i] = factor != nullptr ? y[i] * factor[i] : 0.0;
}

// Temperature in kelvin from radiance x, with p holding R, B and F in that order: T = B / ln(R / x
// + F). This is the solution for T of x = R / (exp(B / T) - F).
double RbfModel(double x, double* p, int) { return p[1] / std::log(p[0] / x + p[2]); }

}  // namespace

// ---- spectral response -----------------------------------------------------------------------

void CRCalFile::BuildTophat() {
  // The tophat is written over spectralResponse itself, so samples loaded from a file are gone
  // afterwards and need LoadSpectralResponse to come back.
  SampledAxis(spectralResponse.wavelength, tophatStart_, tophatEnd_, tophatDelta_);
  Tophat(spectralResponse.wavelength, spectralResponse.value);
  bandpassLow = tophatStart_;
  bandpassHigh = tophatEnd_;
}

void CRCalFile::SetupTophat(bool update) {
  if (!tophatActive) return;
  BuildTophat();
  AdjustAllResponses(update);
}

void CRCalFile::LoadSpectralResponse(bool update) {
  if (!spectralResponseFromFile) return;
  spectralResponseStatus_ = ReadCurve(spectralResponse, spectralResponseFile_);
  // On failure the band edges and the adjusted curves stay as they were and no page is updated;
  // the status is the only report the caller gets.
  if (spectralResponseStatus_ != EResponseStatus::Ok) return;
  std::vector<double>& v = spectralResponse.value;
  const std::vector<double>& w = spectralResponse.wavelength;
  ScaleToOne(v);
  // The band edges are the half-maximum points.
  const auto above = [](double value) { return value > 0.5; };
  const auto first = std::find_if(v.begin(), v.end(), above);
  const auto last = std::find_if(v.rbegin(), v.rend(), above);
  // The edges are sample positions, not interpolated crossings. With values 0.1, 0.6, 1, 0.7, 0.2
  // at 8, 9, 10, 11, 12 the first above one half is at 9, and the search from the end stops one
  // step in, at index 5 - 1 - 1 = 3, which is 11. If no value exceeds one half, the band spans the
  // whole table.
  bandpassLow = first == v.end() ? w.front() : w[static_cast<size_t>(first - v.begin())];
  bandpassHigh = last == v.rend() ? w.back() : w[v.size() - 1 - static_cast<size_t>(last - v.rbegin())];
  if (update) AdjustAllResponses(true);
}

void CRCalFile::LoadModtran(bool update) {
  const std::wstring wide = towide(modtranFile_);
  if (!fileSystem()->IsFile(wide)) {
    modtranStatus_ = EResponseStatus::FileNotFound;
    return;
  }
  if (!ReadModtranFile(modtranTotalTrans.wavelength, modtranTotalTrans.value, modtranPathThermal.value, fileSystem(),
                       wide)) {
    modtranStatus_ = EResponseStatus::ReadFailed;
    return;
  }
  modtranPathThermal.wavelength = modtranTotalTrans.wavelength;
  if (modtranTotalTrans.wavelength.size() < 2) {
    modtranStatus_ = EResponseStatus::TooFewSamples;
    return;
  }
  modtranStatus_ = EResponseStatus::Ok;
  // Loading changes only the source curves. Without update the adjusted pair still reflects the
  // previous file until AdjustModtran or AdjustAllResponses has run.
  if (update) AdjustModtran(true);
}

EResponseStatus CRCalFile::LoadAdditionalSpectralResponse(SResponse& curve, const std::string& path) {
  return ReadCurve(curve, path);
}

void CRCalFile::LoadAdditionalSpectralResponse(int index, bool update) {
  // An index of -1 means all of them. Each is loaded and resampled, and the pages are recomputed
  // once at the end instead of once per curve. A curve that fails to load keeps its own status and
  // does not stop the rest.
  if (index == -1) {
    for (auto& r : additionalResponses) {
      r->status = LoadAdditionalSpectralResponse(r->source, r->fileName);
      ResampleAdditionalResponse(*r);
    }
    if (update) UpdateAllPages();
    return;
  }
  if (index < 0 || static_cast<size_t>(index) >= additionalResponses.size()) return;
  SResponseFile& r = *additionalResponses[static_cast<size_t>(index)];
  r.status = LoadAdditionalSpectralResponse(r.source, r.fileName);
  // For a single curve the resampling happens inside the adjusting call, so with update false the
  // adjusted curve is left as it was until one of the adjusting methods runs.
  if (update) AdjustAdditionalSpectralResponse(index, true);
}

void CRCalFile::AdjustSpectralResponse(bool update) {
  std::vector<double>& axis = adjustedSpectralResponse.wavelength;
  // Emptied first, so that with too few samples, or with neither a tophat nor a file in force, the
  // working axis has no samples instead of those of an earlier response.
  axis.clear();
  adjustedSpectralResponse.value.clear();
  const std::vector<double>& w = spectralResponse.wavelength;
  if (w.size() < 2) return;
  if (tophatActive) {
    // The axis reference names a member of the object assigned to, so from here on it shows the
    // new samples, and the resize below works with their number.
    adjustedSpectralResponse = spectralResponse;
    adjustedSpectralResponse.value.resize(axis.size(), 0.0);
  } else if (spectralResponseFromFile) {
    const double first = w.front();
    const double last = w.back();
    // The mean spacing of the table, but no coarser than 0.01. A table of 41 samples from 8 to 12
    // has a mean spacing of 0.1 and is worked at 0.01; one of 501 samples keeps its 0.008.
    const double step = std::min(0.01, (last - first) / static_cast<double>(w.size() - 1));
    SampledAxis(axis, first, last, step);
    // The axis passed in is also the wavelength vector of the result, so CopyAxis has to leave a
    // vector copied onto itself intact.
    Resample(spectralResponse, axis, adjustedSpectralResponse);
  }
  if (update) UpdateAllPages();
}

void CRCalFile::AdjustModtran(bool update) {
  const std::vector<double> axis = adjustedSpectralResponse.wavelength;
  Resample(modtranTotalTrans, axis, adjustedModtranTotalTrans);
  Resample(modtranPathThermal, axis, adjustedModtranPathThermal);
  if (update) UpdateAllPages();
}

void CRCalFile::ResampleAdditionalResponse(SResponseFile& response) const {
  Resample(response.source, adjustedSpectralResponse.wavelength, response.adjusted);
}

void CRCalFile::AdjustAdditionalSpectralResponse(int index, bool update) {
  if (index == -1) {
    for (auto& r : additionalResponses) ResampleAdditionalResponse(*r);
  } else if (index < 0 || static_cast<size_t>(index) >= additionalResponses.size()) {
    return;
  } else {
    ResampleAdditionalResponse(*additionalResponses[static_cast<size_t>(index)]);
  }
  if (update) UpdateAllPages();
}

void CRCalFile::AdjustAllResponses(bool update) {
  // This has to come first: it builds the working axis onto which the two calls below resample.
  // The inner calls pass false so that the pages are recomputed once, when every curve is on the
  // same axis.
  AdjustSpectralResponse(false);
  AdjustModtran(false);
  AdjustAdditionalSpectralResponse(-1, false);
  if (update) UpdateAllPages();
}

void CRCalFile::UpdateAllPages() {
  for (const auto& p : pages) p->Update(true);
}

// ---- band computations -----------------------------------------------------------------------

void CRCalFile::ResponseProduct(std::vector<double>& r) const {
  const size_t n = adjustedSpectralResponse.wavelength.size();
  // Starting from ones makes the product independent of how many responses are enabled. An enabled
  // response that does not cover the axis turns the whole product to zero.
  r.assign(n, 1.0);
  Multiply(r, Samples(adjustedSpectralResponse, n));
  for (const auto& a : additionalResponses)
    if (a->enabled) Multiply(r, Samples(a->adjusted, n));
}

void CRCalFile::BandIntegrand(std::vector<double>& y, double temperature, double emissivity, bool modtran) const {
  const std::vector<double>& axis = adjustedSpectralResponse.wavelength;
  const size_t n = axis.size();
  const double* response = Samples(adjustedSpectralResponse, n);
  Planck(axis, y, temperature, emissivity);
  Multiply(y, response);
  for (const auto& a : additionalResponses)
    if (a->enabled) Multiply(y, Samples(a->adjusted, n));
  if (!modtran || !ModtranInForce() || !(totTransEnabled_ || pathThrmlEnabled_)) return;
  const double* tau = Samples(adjustedModtranTotalTrans, n);
  const double* path = Samples(adjustedModtranPathThermal, n);
  for (size_t i = 0; i < n; ++i) {
    // The transmission is applied before the path radiance is added, so the path term is not
    // attenuated. With y = 2, tau = 0.8, response = 0.5 and path = 0.2 the sample becomes 1.6 +
    // 0.1 = 1.7. A missing transmission curve zeroes the source part, while a missing path curve
    // adds nothing.
    if (totTransEnabled_) y[i] = tau != nullptr ? y[i] * tau[i] : 0.0;
    // The path term is weighted by the response alone, not by the additional responses.
    if (pathThrmlEnabled_ && response != nullptr && path != nullptr) y[i] = y[i] + response[i] * path[i];
  }
}

double CRCalFile::CalcRadiance(double temperature, double emissivity) const {
  std::vector<double> y;
  BandIntegrand(y, temperature, emissivity, true);
  return IntegrateRectTR(adjustedSpectralResponse.wavelength, y);
}

double CRCalFile::CalcRadianceNoModtran(double temperature, double emissivity) const {
  std::vector<double> y;
  BandIntegrand(y, temperature, emissivity, false);
  return IntegrateRectTR(adjustedSpectralResponse.wavelength, y);
}

double CRCalFile::CalcSourceRadiance(double temperature, double emissivity) const {
  return CalcRadianceNoModtran(temperature, emissivity);
}

double CRCalFile::CalcRadianceEx(double temperature, double emissivity, double reflectedRadiance) const {
  // The reflected radiance is added after the integration, so neither the responses nor the
  // atmosphere act on it; it must already be a band value.
  return CalcRadiance(temperature, emissivity) + reflectedRadiance;
}

double CRCalFile::CalcRadianceEx(double temperature, double emissivity, double reflectedTemperature,
                                 double reflectedEmissivity) const {
  // What the surface does not emit it reflects: with an emissivity of 0.95 and a reflected
  // emissivity of 0.9 the second term is computed at 0.05 * 0.9 = 0.045.
  return CalcRadiance(temperature, emissivity) + CalcRadiance(reflectedTemperature, (1 - emissivity) * reflectedEmissivity);
}

double CRCalFile::CalcRadianceEx(double temperature, double emissivity, EReflectedRadianceType type,
                                 double reflectedTemperature, double reflectedEmissivity,
                                 double reflectedRadiance) const {
  switch (type) {
    case EReflectedRadianceType::constant: return CalcRadianceEx(temperature, emissivity, reflectedRadiance);
    case EReflectedRadianceType::calculate:
      return CalcRadianceEx(temperature, emissivity, reflectedTemperature, reflectedEmissivity);
    // Type codes can come from a file unchecked, so a value outside the known ones also ends here
    // and adds no reflected part.
    default: return CalcRadiance(temperature, emissivity);
  }
}

void CRCalFile::GetFinalSpectralResponse(std::vector<double>& wavelength, std::vector<double>& value) const {
  wavelength = adjustedSpectralResponse.wavelength;
  ResponseProduct(value);
  if (ModtranInForce() && totTransEnabled_) Multiply(value, Samples(adjustedModtranTotalTrans, wavelength.size()));
}

void CRCalFile::GetFinalPlanck(std::vector<double>& wavelength, std::vector<double>& value, double temperature,
                               double emissivity) const {
  wavelength = adjustedSpectralResponse.wavelength;
  BandIntegrand(value, temperature, emissivity, true);
}

double CRCalFile::CalcTao() const {
  if (!totTransEnabled_ || !ModtranInForce()) return 1.0;
  const std::vector<double>& axis = adjustedSpectralResponse.wavelength;
  std::vector<double> r;
  ResponseProduct(r);
  ScaleToOne(r);
  // The mean transmission is weighted by the response product and not by a Planck curve, so it
  // does not depend on temperature. The whole must be integrated before r is multiplied by the
  // transmission, since the same vector is reused; a constant transmission of 0.8 gives 0.8.
  const double whole = IntegrateRectTR(axis, r);
  // Without a band there is nothing to attenuate.
  if (whole == 0.0) return 1.0;
  Multiply(r, Samples(adjustedModtranTotalTrans, axis.size()));
  return IntegrateRectTR(axis, r) / whole;
}

double CRCalFile::CalcPathThermal() const {
  if (!pathThrmlEnabled_ || !ModtranInForce()) return 0.0;
  std::vector<double> r;
  // The additional responses weigh in here, whereas the path term in BandIntegrand uses the
  // spectral response alone; the two differ as soon as one of them is enabled.
  ResponseProduct(r);
  Multiply(r, Samples(adjustedModtranPathThermal, r.size()));
  return IntegrateRectTR(adjustedSpectralResponse.wavelength, r);
}

// ---- points and pages ------------------------------------------------------------------------

void SCalPoint::Update(bool updatePage) {
  const auto p = page();
  // A point that has lost its page, or whose page has no owner, keeps its last radiance.
  if (!p || p->owner == nullptr) return;
  radiance_ = p->owner->CalcRadianceEx(temperature_, emissivity_, reflectedRadianceType_, reflectedTemperature_,
                                       reflectedEmissivity_, reflectedRadiance_);
  // SCalPage::Update passes false so that the fit is made once after all points and not once per
  // point. The lookup table is left alone because it depends on the responses and the lookup
  // settings, not on the points.
  if (!updatePage) return;
  p->UpdateCoeffs();
  p->UpdateRange();
}

void SCalPage::Update(bool updateLookup) {
  // The point radiances must be fresh before the next two steps, as the fit and the range both
  // read them.
  for (const auto& p : points) p->Update(false);
  UpdateCoeffs();
  UpdateRange();
  if (updateLookup) UpdateLookup();
}

void SCalPage::UpdateCoeffs() {
  double r2 = 0;
  CalcCoeffsForOrder(polyOrder_, coeffs_, r2);
  coeffsR2_ = r2;
}

bool SCalPage::CalcCoeffsForOrder(int order, std::vector<double>& out, double& r2) {
  std::vector<double> x, y;
  GetMeasurement(x, false);
  GetRadiance(y, false);
  // Orders -1 and -2 are fitted as a straight line. The fit runs from counts to radiance, and when
  // it fails r2 is reported as 0.
  const bool ok = LinearLeastSquareFit(x, y, order == -1 || order == -2 ? 1 : order, out);
  r2 = ok ? CalcR2(x, y, out) : 0.0;
  return ok;
}

void SCalPage::UpdateLookup() {
  SampledAxis(lookupTemperature_, lookupStart_, lookupEnd_, lookupDelta_);
  lookupRadiance_.resize(lookupTemperature_.size());
  // Lookup radiances include the MODTRAN terms in force but no reflected part. A page without an
  // owner gets zeros, which keeps both columns the same length.
  for (size_t i = 0; i < lookupTemperature_.size(); ++i)
    lookupRadiance_[i] = owner != nullptr ? owner->CalcRadiance(lookupTemperature_[i], lookupEmissivity_) : 0.0;
  UpdateTempCoeffs();
}

void SCalPage::UpdateTempCoeffs() {
  double r2 = 0;
  CalcTempCoeffsForOrder(tempPolyOrder_, tempCoeffs_, r2);
  tempCoeffsR2_ = r2;
  UpdateRbf();
}

bool SCalPage::CalcTempCoeffsForOrder(int order, std::vector<double>& out, double& r2) {
  const bool ok = LinearLeastSquareFit(lookupRadiance_, lookupTemperature_, order, out);
  r2 = ok ? CalcR2(lookupRadiance_, lookupTemperature_, out) : 0.0;
  return ok;
}

void SCalPage::UpdateRbf() {
  if (!rbfEnabled_ || owner == nullptr) return;
  const double lo = owner->bandpassLow;
  const double hi = owner->bandpassHigh;
  const double centre = lo + (hi - lo) * 0.5;
  // Start values from the band centre; F stays 1.
  rbfR_ = (hi - lo) * 11910.66 / std::pow(centre, 5.0);
  rbfB_ = 14388.3 / centre;
  rbfF_ = 1.0;
  std::vector<double> kelvin(lookupTemperature_.size());
  std::transform(lookupTemperature_.begin(), lookupTemperature_.end(), kelvin.begin(),
                 [](double t) { return t + kKelvin; });
  std::vector<double> params{rbfR_, rbfB_, rbfF_};
  std::vector<double> x = lookupRadiance_;
  // lmfit takes its point count from x, and the two columns must agree for that and for the fitted
  // values below.
  x.resize(kelvin.size());
  // The mask frees R and B and holds F at 1, so the limit of 100 allows 100 * (2 + 1) = 300
  // evaluations. Fewer than two lookup samples, or a fit that stops without converging, give
  // false; the start values then stay in place with an R2 of 0.
  if (!lmfit(x, kelvin, params, {true, true, false}, RbfModel, 100)) {
    rbfR2_ = 0;
    return;
  }
  rbfR_ = params[0];
  rbfB_ = params[1];
  rbfF_ = params[2];
  std::vector<double> fitted(x.size());
  for (size_t i = 0; i < x.size(); ++i) fitted[i] = RbfModel(x[i], params.data(), 3);
  rbfR2_ = CalcR2(kelvin, fitted);
}

void SCalPage::UpdateRange() {
  if (!autoRange_) return;
  const SCalPoint* low = nullptr;
  const SCalPoint* high = nullptr;
  for (const auto& p : points) {
    if (!p->enabled_) continue;
    if (low == nullptr) {
      low = high = p.get();
      continue;
    }
    // The comparisons are strict, so among equal temperatures the earlier point stays. A NaN that
    // comes later is never chosen; one in the first enabled point is never displaced, and the test
    // below then leaves the range alone.
    if (p->temperature_ < low->temperature_) low = p.get();
    if (p->temperature_ > high->temperature_) high = p.get();
  }
  // One enabled point, or several at the same temperature, span no range, so the previous limits
  // are kept.
  if (low == nullptr || low == high) return;
  // The ends are chosen by temperature alone. Counts and radiance are taken from the same two
  // points, so minCounts_ is the larger of the pair if counts fall as temperature rises.
  minCounts_ = low->measurement_;
  minRadiance_ = low->radiance_;
  minTemperature_ = low->temperature_;
  maxCounts_ = high->measurement_;
  maxRadiance_ = high->radiance_;
  maxTemperature_ = high->temperature_;
}

void SCalPage::SortPoints() {
  const auto before = points;
  // Temperatures come from files and may be NaN: those go last, so that the order stays
  // a strict weak one. Stable, so that points of one temperature keep their order and a
  // sort that changes nothing tells nobody.
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
    const double x = a->temperature_;
    const double y = b->temperature_;
    return x < y || (!std::isnan(x) && std::isnan(y));
  });
  if (points == before || owner == nullptr || owner->pointsSortedHandlers.empty()) return;
  // Holds the page alive while the handlers run, even if one of them drops it from the document.
  // The loop walks the owner's own list, so a handler must not add or remove entries.
  const auto self = shared_from_this();
  for (const tqaDelegate& d : owner->pointsSortedHandlers)
    if (d.invoke != nullptr) reinterpret_cast<PointsSortedFunction>(d.invoke)(d.context, self);
}

bool SCalPage::CalcReverseCoefficients(std::vector<double>& out) {
  std::vector<double> x, y;
  GetRadiance(x, false);
  GetMeasurement(y, false);
  // A separate fit with the axes exchanged, not an algebraic inverse of coeffs_, so going forward
  // and back need not return exactly the same counts.
  return LinearLeastSquareFit(x, y, polyOrder_, out);
}

bool SCalPage::CalcReverseTempCoefficients(std::vector<double>& out) {
  return LinearLeastSquareFit(lookupTemperature_, lookupRadiance_, tempPolyOrder_, out);
}

bool SCalPage::GetReverseCoefficients(std::vector<double>& out) {
  if (!coeffsOverrideValid) return CalcReverseCoefficients(out);
  if (overridePolyOrder <= 1) {
    out = overrideCoeffs;
    return true;
  }
  // With an override in force the measured radiances do not count: the override polynomial is
  // evaluated at each measured count, and the counts are then fitted against those values.
  std::vector<double> x, y;
  GetMeasurement(y, false);
  x.reserve(y.size());
  for (double counts : y) x.push_back(PolyValue(counts, overrideCoeffs));
  return LinearLeastSquareFit(x, y, polyOrder_, out);
}

}  // namespace tqa
