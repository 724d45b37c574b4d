// Least-squares fits through the normal equations, the coefficient of determination and
// the inversion of calibration polynomials.
//
// The order of every operation here is part of the result: calibration files keep the
// coefficients these fits produce, so the sums run point by point, powers are successive
// products and the pivot search keeps the last of equal candidates.

#include <climits>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "calibration/normalequations.h"
#include "tqa/curvemath.h"

namespace tqa {

namespace {

// Far beyond any order that double precision can fit meaningfully; the order may come
// from a calibration file, and the work space grows with its square.
constexpr int kMaxPolyOrder = 100;

// The counts 0 to 16383 over which the calibration polynomials are inverted.
constexpr int kInversionSamples = 0x4000;

// A square work array of separately allocated rows, from the heap without throwing.
class SquareArray {
 public:
  // Must succeed before rows() is used. The elements are left uninitialised, as
  // SolveNormalEquations clears them itself. After a failure the rows already obtained are still
  // released by owned_.
  bool Allocate(int n) {
    const size_t count = static_cast<size_t>(n);
    owned_.reset(new (std::nothrow) std::unique_ptr<double[]>[count]);
    rows_.reset(new (std::nothrow) double*[count]);
    if (!owned_ || !rows_) return false;
    for (size_t i = 0; i < count; ++i) {
      owned_[i].reset(new (std::nothrow) double[count]);
      if (!owned_[i]) return false;
      rows_[i] = owned_[i].get();
    }
    return true;
  }
  double** rows() { return rows_.get(); }

 private:
  std::unique_ptr<std::unique_ptr<double[]>[]> owned_;
  // A plain view of the rows in owned_, in the double** form the solvers take. It owns only the
  // pointer table, not the rows.
  std::unique_ptr<double*[]> rows_;
};

template <class T>
std::unique_ptr<T[]> NewArray(size_t count) {
  // Null when memory runs out, so callers test it. Numeric elements start out uninitialised.
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// Point counts are passed on as int; this is checked before that conversion.
bool FitsInt(size_t n) { return n <= static_cast<size_t>(INT_MAX); }

// A straight line (c0 + c1 t) through transformed points, for the one-term fits.
bool FitLine(const std::vector<double>& t, const std::vector<double>& u, double& c0, double& c1) {
  // Both vectors must have the same length, as only the size of t is looked at; the public fits
  // compare sizes first. c0 and c1 are untouched on failure.
  if (!FitsInt(t.size())) return false;
  double a0[2];
  double a1[2];
  double* rows[2] = {a0, a1};
  double c[2];
  if (!SolveNormalEquations(t.data(), u.data(), static_cast<int>(t.size()), c, 2, rows)) return false;
  c0 = c[0];
  c1 = c[1];
  return true;
}

template <class Transform>
std::vector<double> Transformed(const std::vector<double>& v, Transform f) {
  std::vector<double> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = f(v[i]);
  return out;
}

// A single function that the Transformed template can deduce, which the overloaded std::log does
// not allow. The logged data must be positive: zero gives minus infinity and a negative value
// not-a-number.
double Log(double v) { return std::log(v); }

// The models whose logarithm is a line through (t, ln y): a = e^c0, b = c1.
bool FitLogLinear(const std::vector<double>& t, const std::vector<double>& logY, double& a, double& b) {
  double c0 = 0.0, c1 = 0.0;
  if (!FitLine(t, logY, c0, c1)) return false;
  a = std::exp(c0);
  b = c1;
  return true;
}

}  // namespace

// Gauss-Jordan elimination with full pivoting, in place: on success b holds the solution and a its
// own inverse. With a = {{0, 2}, {4, 0}} and b = {6, 8}, the pivot 4 brings the second row to the
// top, and b ends as {2, 3}. On failure both may be partly overwritten.
bool SolveLinearSystem(double** a, int n, double* b) {
  if (n <= 0) return false;
  const size_t count = static_cast<size_t>(n);
  auto used = NewArray<int>(count);
  auto pivotRow = NewArray<int>(count);
  auto pivotCol = NewArray<int>(count);
  if (!used || !pivotRow || !pivotCol) return false;
  for (int j = 0; j < n; ++j) used[j] = 0;

  for (int step = 0; step < n; ++step) {
    double big = 0.0;
    int row = -1;
    int col = -1;
    for (int j = 0; j < n; ++j) {
      if (used[j] == 1) continue;
      for (int k = 0; k < n; ++k) {
        if (used[k] == 0) {
          // Since big starts at zero, the comparison also accepts a zero element. A singular
          // matrix thus still yields a position, and the test of the diagonal below rejects it.
          if (std::fabs(a[j][k]) >= big) {
            big = std::fabs(a[j][k]);
            row = j;
            col = k;
          }
        } else if (used[k] > 1) {
          return false;
        }
      }
    }
    // Only not-a-number elements were left to choose from: nothing to pivot on.
    if (row < 0) return false;
    // One flag covers both row and column, because the swap below moves the pivot onto the
    // diagonal at col.
    ++used[col];
    if (row != col) {
      for (int l = 0; l < n; ++l) std::swap(a[row][l], a[col][l]);
      std::swap(b[row], b[col]);
    }
    pivotRow[step] = row;
    pivotCol[step] = col;
    if (a[col][col] == 0.0) return false;
    const double inverse = 1.0 / a[col][col];
    // The inverse is built in the place of the matrix. Setting the pivot to 1 before scaling
    // leaves its reciprocal there: for the single equation 4x = 8, a becomes 0.25 and b becomes 2.
    a[col][col] = 1.0;
    for (int l = 0; l < n; ++l) a[col][l] *= inverse;
    b[col] *= inverse;
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const double factor = a[r][col];
      // Cleared after factor is saved, so that the subtraction leaves this column's element of the
      // inverse here.
      a[r][col] = 0.0;
      for (int l = 0; l < n; ++l) a[r][l] -= a[col][l] * factor;
      b[r] -= b[col] * factor;
    }
  }
  // The row swaps left the columns of the inverse out of order, and they must be undone last to
  // first. b needs no reordering, since each pivot row was moved to the index of its unknown.
  for (int step = n - 1; step >= 0; --step) {
    if (pivotRow[step] == pivotCol[step]) continue;
    for (int k = 0; k < n; ++k) std::swap(a[k][pivotRow[step]], a[k][pivotCol[step]]);
  }
  return true;
}

// Fits coefficients, lowest power first, using the caller's terms by terms array a as work space.
// Points (0, 1) and (1, 3) with two terms give the matrix {{2, 1}, {1, 1}} and right side {4, 3},
// hence coefficients 1 and 2. No points leave a zero matrix and fail; coeffs is written only on
// success.
bool SolveNormalEquations(const double* x, const double* y, int points, double* coeffs, int terms,
                          double** a) {
  if (terms <= 0) return false;
  const size_t m = static_cast<size_t>(terms);
  auto powers = NewArray<double>(m);
  auto b = NewArray<double>(m);
  if (!powers || !b) return false;
  for (size_t j = 0; j < m; ++j) {
    b[j] = 0.0;
    for (size_t k = 0; k < m; ++k) a[j][k] = 0.0;
  }
  for (int i = 0; i < points; ++i) {
    powers[0] = 1.0;
    for (size_t j = 1; j < m; ++j) powers[j] = x[i] * powers[j - 1];
    for (size_t j = 0; j < m; ++j) {
      for (size_t k = 0; k <= j; ++k) a[j][k] += powers[j] * powers[k];
      b[j] += powers[j] * y[i];
    }
  }
  // Only the lower triangle was summed; the solver reads the whole matrix, so it is mirrored here.
  for (size_t j = 0; j < m; ++j)
    for (size_t k = 0; k < j; ++k) a[k][j] = a[j][k];
  if (!SolveLinearSystem(a, terms, b.get())) return false;
  for (size_t j = 0; j < m; ++j) coeffs[j] = b[j];
  return true;
}

bool LinearLeastSquareFit(const std::vector<double>& x, const std::vector<double>& y, int order,
                          std::vector<double>& coeffs) {
  // Rejected arguments leave coeffs as it was. A failure after this point leaves it holding order
  // + 1 zeros.
  if (order < 1 || order > kMaxPolyOrder || x.size() != y.size() || !FitsInt(x.size())) return false;
  const int m = order + 1;
  coeffs.assign(static_cast<size_t>(m), 0.0);
  SquareArray work;
  auto solution = NewArray<double>(static_cast<size_t>(m));
  if (!solution || !work.Allocate(m)) return false;
  if (!SolveNormalEquations(x.data(), y.data(), static_cast<int>(x.size()), solution.get(), m,
                            work.rows()))
    return false;
  for (int j = 0; j < m; ++j) coeffs[static_cast<size_t>(j)] = solution[j];
  return true;
}

bool LogLeastSquareFit(const std::vector<double>& x, const std::vector<double>& y, double& a,
                       double& b) {
  if (x.size() != y.size()) return false;
  double c0 = 0.0, c1 = 0.0;
  if (!FitLine(Transformed(x, Log), y, c0, c1)) return false;
  // The model is y = a ln x + b, so the slope goes to a and the constant to b, the reverse of the
  // order FitLine gives them in.
  a = c1;
  b = c0;
  return true;
}

bool ExpLeastSquareFit(const std::vector<double>& x, const std::vector<double>& y, double& a,
                       double& b) {
  // Fits y = a e^(b x) as the line ln y = ln a + b x. The squared error is therefore least in ln
  // y, not in y.
  return x.size() == y.size() && FitLogLinear(x, Transformed(y, Log), a, b);
}

bool PowLeastSquareFit(const std::vector<double>& x, const std::vector<double>& y, double& a,
                       double& b) {
  // Fits y = a x^b as a line in ln x and ln y, so both x and y must be positive.
  return x.size() == y.size() && FitLogLinear(Transformed(x, Log), Transformed(y, Log), a, b);
}

// Replaces the polynomial by an approximate inverse of the same order: it is sampled over the
// counts, then refitted with the two axes exchanged. If radiance is 1 + 2n, the refit gives counts
// as -0.5 + 0.5r. At least two coefficients are needed, as the fit refuses order 0.
bool CalcRadToCountsFromCountsToRad(std::vector<double>& coeffs) {
  std::vector<double> counts(kInversionSamples);
  std::vector<double> radiance(kInversionSamples);
  for (int n = 0; n < kInversionSamples; ++n) {
    counts[static_cast<size_t>(n)] = n;
    radiance[static_cast<size_t>(n)] = PolyValue(n, coeffs);
  }
  return LinearLeastSquareFit(radiance, counts, static_cast<int>(coeffs.size()) - 1, coeffs);
}

// Inverts the radiance to temperature polynomial over just the radiances that the counts can
// reach. countsToRad must still be the forward polynomial, so a caller that also inverts that one
// in place does so afterwards.
bool CalcTempToRadFromRadToTemp(const std::vector<double>& countsToRad, std::vector<double>& coeffs) {
  std::vector<double> radiance(kInversionSamples);
  std::vector<double> temperature(kInversionSamples);
  for (int n = 0; n < kInversionSamples; ++n) {
    const double r = PolyValue(n, countsToRad);
    radiance[static_cast<size_t>(n)] = r;
    temperature[static_cast<size_t>(n)] = PolyValue(r, coeffs);
  }
  return LinearLeastSquareFit(temperature, radiance, static_cast<int>(coeffs.size()) - 1, coeffs);
}

namespace {

// The squared correlation from the five sums over n points.
struct CorrelationSums {
  double y = 0.0, f = 0.0, yy = 0.0, ff = 0.0, yf = 0.0;
  void Add(double yi, double fi) {
    y += yi;
    f += fi;
    yy += yi * yi;
    ff += fi * fi;
    yf += yi * fi;
  }
  double R2(double n) const {
    const double r = n * yf - f * y;
    // The square of the correlation, unchanged when y and f trade places. For 1, 2, 3 against
    // itself, n is 3, r is 3 * 14 - 6 * 6 = 6, and 36 / (6 * 6) is 1. It is defined only when both
    // series vary, as a constant one makes its factor zero.
    return r * r / ((n * ff - f * f) * (n * yy - y * y));
  }
};

}  // namespace

double CalcR2(const std::vector<double>& x, const std::vector<double>& y,
              const std::vector<double>& coeffs) {
  // Surplus y values are ignored, but each x needs one.
  if (coeffs.size() < 2 || y.size() < x.size()) return 0.0;
  CorrelationSums sums;
  const size_t last = coeffs.size() - 1;
  for (size_t i = 0; i < x.size(); ++i) {
    double f = coeffs[last];
    // Horner's scheme from the highest power down: coefficients 1, 2, 3 at x = 2 give 3, then 8,
    // then 17. The decrement inside the test lets the unsigned index reach 0 and stop.
    for (size_t k = last; k-- > 0;) f = f * x[i] + coeffs[k];
    sums.Add(y[i], f);
  }
  // An empty x ends here too, its totals being zero.
  if (std::fabs(sums.y) < 1e-8 || std::fabs(sums.f) < 1e-8) return 0.0;
  return sums.R2(static_cast<double>(x.size()));
}

// Correlates two series directly, with no cut-off on small totals. Values of b beyond the length
// of a are ignored.
double CalcR2(const std::vector<double>& a, const std::vector<double>& b) {
  if (b.size() < a.size()) return 0.0;
  CorrelationSums sums;
  for (size_t i = 0; i < a.size(); ++i) sums.Add(a[i], b[i]);
  return sums.R2(static_cast<double>(a.size()));
}

}  // namespace tqa
