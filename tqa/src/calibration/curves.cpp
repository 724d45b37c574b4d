// Evaluation of the fitted curves, Planck's law, resampling and integration of sampled
// curves, spectral axes and their unit conversion.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "tqa/curvemath.h"

namespace tqa {

namespace {

// Second radiation constant (um K) and first radiation constant for radiance
// (W um^4 / (sr cm^2)), as the calibration files were computed with them.
constexpr double kPlanckC2 = 14388.3;
constexpr double kPlanckC1 = 11910.06;
constexpr double kKelvinOffset = 273.15;

// Queries closer than this to a table abscissa take its value unchanged.
constexpr double kAbscissaTolerance = 1e-8;

template <class Model>
void FillCurve(const std::vector<double>& x, std::vector<double>& y, Model model) {
  y.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i) y[i] = model(x[i]);
}

// The sum over the intervals of a curve of area(dx, left value, right value).
template <class Area>
double Integrate(const std::vector<double>& x, const std::vector<double>& y, Area area) {
  // Empty curves or curves of unequal length integrate to 0. A descending axis makes dx negative,
  // which turns the sign of the sum.
  if (x.empty() || x.size() != y.size()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i + 1 < x.size(); ++i) sum += area(x[i + 1] - x[i], y[i], y[i + 1]);
  return sum;
}

double Trapezoid(double dx, double left, double right) { return (right - left) * dx * 0.5 + dx * left; }

// Converts the axis between micrometres and wavenumbers and, with a density, the density
// with it; both are turned round when the axis then descends.
bool ConvertSpectralAxis(std::vector<double>& x, std::vector<double>* y) {
  if (x.empty() || (y != nullptr && y->size() != x.size())) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == 0.0) return false;
    // The area under a density has to survive the change of axis, so y is scaled by x^2 / 1e4.
    // This needs the old x and must come before x is replaced. At x = 10 a density of 2 becomes
    // 0.02 and x becomes 1000; converting back multiplies by 1000^2 / 1e4 = 100 and restores 2, so
    // one function serves both directions.
    if (y != nullptr) (*y)[i] = (x[i] * x[i] / 1e4) * (*y)[i];
    x[i] = 1e4 / x[i];
  }
  // An ascending 5, 10 has become 2000, 1000 and is turned to 1000, 2000. Only the ends are
  // compared, so the axis must be monotonic.
  if (x.front() > x.back()) {
    Reverse(x);
    if (y != nullptr) Reverse(*y);
  }
  return true;
}

// The largest element, the first of equal ones.
double Largest(const std::vector<double>& v) {
  // v must not be empty, which ScaleTo and ScaleToOne check first. A NaN in front stays the
  // result, while later ones are passed over.
  double m = v.front();
  for (double e : v)
    if (e > m) m = e;
  return m;
}

}  // namespace

double PolyValue(double x, const std::vector<double>& coeffs) {
  if (coeffs.size() < 2) return 0.0;
  double sum = 0.0;
  // Coefficients start with the constant: 1, 2, 3 at x = 2 give 1 + 4 + 12 = 17. pow(0, 0) is 1,
  // so the constant also counts at x = 0.
  for (size_t k = 0; k < coeffs.size(); ++k) sum += std::pow(x, static_cast<double>(k)) * coeffs[k];
  return sum;
}

double PolyValue(double x, const double* coeffs, int order) {
  if (coeffs == nullptr) return 0.0;
  double sum = 0.0;
  if (order == 0) return sum;
  for (int k = 0; k <= order; ++k) sum += std::pow(x, static_cast<double>(k)) * coeffs[k];
  return sum;
}

double LogValue(double x, double a, double b) { return a * std::log(x) + b; }
double ExpValue(double x, double a, double b) { return a * std::exp(b * x); }
double PowValue(double x, double a, double b) { return a * std::pow(x, b); }

void PolyCurve(const std::vector<double>& x, std::vector<double>& y, const std::vector<double>& coeffs) {
  FillCurve(x, y, [&](double v) { return PolyValue(v, coeffs); });
}
void LogCurve(const std::vector<double>& x, std::vector<double>& y, double a, double b) {
  FillCurve(x, y, [=](double v) { return LogValue(v, a, b); });
}
void ExpCurve(const std::vector<double>& x, std::vector<double>& y, double a, double b) {
  FillCurve(x, y, [=](double v) { return ExpValue(v, a, b); });
}
void PowCurve(const std::vector<double>& x, std::vector<double>& y, double a, double b) {
  FillCurve(x, y, [=](double v) { return PowValue(v, a, b); });
}

void Planck(const std::vector<double>& lambda, std::vector<double>& radiance, double temperature,
            double scale) {
  const double kelvin = temperature + kKelvinOffset;
  FillCurve(lambda, radiance, [=](double l) {
    const double e = std::exp(kPlanckC2 / (l * kelvin));
    // At 10 um and 20 degrees Celsius the exponent is about 4.908 and e about 135.4, which gives
    // about 8.86e-4 W / (sr cm^2 um) before scale.
    return (1.0 / (e - 1.0)) * (kPlanckC1 / std::pow(l, 5.0)) * scale;
  });
}

bool Interpolate(const std::vector<double>& x, const std::vector<double>& y,
                 const std::vector<double>& xq, std::vector<double>& yq, double outside) {
  return Interpolate(x, y, xq, yq, outside, outside);
}

// x and xq must both ascend: i never moves back between queries, so one pass over the two is
// enough.
bool Interpolate(const std::vector<double>& x, const std::vector<double>& y,
                 const std::vector<double>& xq, std::vector<double>& yq, double below, double above) {
  if (y.size() < x.size()) {
    yq.clear();
    return false;
  }
  yq.resize(xq.size());
  size_t i = 0;
  for (size_t j = 0; j < xq.size(); ++j) {
    const double q = xq[j];
    while (i < x.size() && x[i] < q) ++i;
    if (i == x.size()) {
      yq[j] = above;
    } else if (std::fabs(x[i] - q) <= kAbscissaTolerance) {
      yq[j] = y[i];
    } else if (i > 0) {
      // x[i] is the first abscissa not below q, so x[i - 1] < q < x[i] and the divisor is not
      // zero, even with repeated abscissas. Between (2, 10) and (4, 20), q = 3 gives 0.5 * 10 + 10
      // = 15.
      yq[j] = (q - x[i - 1]) / (x[i] - x[i - 1]) * (y[i] - y[i - 1]) + y[i - 1];
    } else {
      yq[j] = below;
    }
  }
  return true;
}

double IntegrateTrap(const std::vector<double>& x, const std::vector<double>& y) {
  return Integrate(x, y, Trapezoid);
}
double IntegrateRectMid(const std::vector<double>& x, const std::vector<double>& y) {
  // A rectangle as high as the mean of both ends has exactly the trapezoid's area.
  return Integrate(x, y, Trapezoid);
}
double IntegrateRectTL(const std::vector<double>& x, const std::vector<double>& y) {
  return Integrate(x, y, [](double dx, double left, double) { return dx * left; });
}
double IntegrateRectTR(const std::vector<double>& x, const std::vector<double>& y) {
  // This comes to dx * right: a width of 2 with values 3 and 5 gives 4 + 6 = 10.
  return Integrate(x, y, [](double dx, double left, double right) { return (right - left) * dx + dx * left; });
}

bool XAxis(std::vector<double>& axis, double from, double to, unsigned count) {
  axis.clear();
  if (from > to) std::swap(from, to);
  if (!std::isfinite(from) || !std::isfinite(to) || !std::isfinite(to - from) || count > kMaxAxisPoints)
    return false;
  // A count of 0 or 1 still gives both ends, and n - 1 below cannot be zero.
  const size_t n = std::max(count, 2u);
  axis.resize(n);
  const double step = (to - from) / static_cast<double>(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) axis[i] = static_cast<double>(i) * step + from;
  axis[0] = from;
  // The last point is set directly, because the multiplied step could miss it by a rounding error.
  axis[n - 1] = to;
  return true;
}

bool XAxis(std::vector<double>& axis, double from, double to, double step) {
  axis.clear();
  if (from > to) std::swap(from, to);
  // A step that is not a positive number would make no axis, or an endless one; one so
  // small that the range needs more points than any spectrum has is refused as well.
  if (!std::isfinite(from) || !std::isfinite(to) || !(step > 0.0) || !std::isfinite(step)) return false;
  // Rounding up makes the given step an upper limit: 0 to 100 in steps of 7 needs 15 intervals,
  // and the 16 points then lie about 6.67 apart.
  const double intervals = std::ceil((to - from) / step);
  // Written as a negation so that NaN fails too; it also keeps the cast below in range.
  if (!(intervals <= static_cast<double>(kMaxAxisPoints - 1))) return false;
  const unsigned n = static_cast<unsigned>(intervals) + 1;
  // The unsigned argument selects the overload that takes a count. Short ranges get at least ten
  // points.
  return XAxis(axis, from, to, std::max(n, 10u));
}

void Tophat(const std::vector<double>& x, std::vector<double>& y) { y.assign(x.size(), 1.0); }

void CopyAxis(std::vector<double>& destination, const std::vector<double>& source) {
  destination.assign(source.begin(), source.end());
}

void Reverse(std::vector<double>& a) { std::reverse(a.begin(), a.end()); }

void Reverse(std::vector<double>& a, std::vector<double>& b) {
  Reverse(a);
  Reverse(b);
}

void ScaleTo(std::vector<double>& v, double peak) {
  if (v.empty()) return;
  const double m = Largest(v);
  if (m == 0.0 || !std::isfinite(m)) return;
  // A curve already at the peak keeps its exact values. Otherwise 1, 4 with a peak of 2 becomes
  // 0.5, 2.
  if (std::fabs(m - peak) > 1e-8)
    for (double& e : v) e = peak / m * e;
}

void ScaleToOne(std::vector<double>& v) {
  if (v.empty()) return;
  const double m = Largest(v);
  if (m == 0.0 || !std::isfinite(m)) return;
  if (std::fabs(m - 1.0) > 1e-8)
    for (double& e : v) e = e / m;
}

double ToMicrons(double x) { return 1e4 / x; }
double ToWavenumbers(double x) { return 1e4 / x; }

bool ToMicrons(std::vector<double>& x, std::vector<double>& y) { return ConvertSpectralAxis(x, &y); }
bool ToWavenumbers(std::vector<double>& x, std::vector<double>& y) { return ConvertSpectralAxis(x, &y); }
bool ToMicrons(std::vector<double>& x) { return ConvertSpectralAxis(x, nullptr); }

}  // namespace tqa
