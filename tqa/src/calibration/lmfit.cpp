// Levenberg-Marquardt fits with a parameter mask, over MINPACK's lmdif.
//
// The control settings are those calibrations have always been fitted with: relative
// tolerances of the sum of squares, of the parameters and of the orthogonality test, and
// the finite-difference step, all 30 machine epsilons; an initial step bound of 100 with
// the variables scaled internally; maxcall * (n + 1) evaluations at most. MINPACK's lmdif
// is that algorithm, so its results agree with earlier fits within the convergence
// tolerance; lmdif1 is not used, as its tolerances and limits are fixed otherwise.

#include <cminpack.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "calibration/levenbergmarquardt.h"
#include "tqa/lmfit.h"

namespace tqa {

namespace {

static_assert(std::is_same_v<ResidualFunction, cminpack_func_mn>);

constexpr double kTolerance = 30 * DBL_EPSILON;
constexpr double kStepBound = 100.0;
constexpr int kDefaultCallLimit = 100;

// lmdif's outcomes that count as converged: the sum of squares, the parameters, or both.
bool Converged(int status) { return status >= 1 && status <= 3; }

}  // namespace

int Minimize(int m, int n, double* x, ResidualFunction residuals, void* data, int maxcall) {
  if (n <= 0 || m < n) return 0;
  const size_t rows = static_cast<size_t>(m);
  const size_t cols = static_cast<size_t>(n);
  if (rows > SIZE_MAX / sizeof(double) / cols) return 0;
  std::unique_ptr<double[]> fjac(new (std::nothrow) double[rows * cols]);
  std::unique_ptr<double[]> fvec(new (std::nothrow) double[rows]);
  std::unique_ptr<double[]> wa4(new (std::nothrow) double[rows]);
  // The five work vectors of n values: diag, qtf, wa1, wa2, wa3.
  std::unique_ptr<double[]> vectors(new (std::nothrow) double[5 * cols]);
  std::unique_ptr<int[]> ipvt(new (std::nothrow) int[cols]);
  if (!fjac || !fvec || !wa4 || !vectors || !ipvt) return 0;
  double* diag = vectors.get();
  const int64_t calls = int64_t{maxcall} * (int64_t{n} + 1);
  const int maxfev = static_cast<int>(std::clamp<int64_t>(calls, INT_MIN, INT_MAX));
  int nfev = 0;
  return lmdif(residuals, data, m, n, x, fvec.get(), kTolerance, kTolerance, kTolerance, maxfev,
               kTolerance, diag, 1, kStepBound, 0, &nfev, fjac.get(), m, ipvt.get(), diag + cols,
               diag + 2 * cols, diag + 3 * cols, diag + 4 * cols, wa4.get());
}

namespace {

// One fit: the free parameters are the minimiser's variables, the others stay in a working
// copy that the model sees whole. residual(work, fvec) fills the m residuals.
template <class Residual>
class MaskedFit {
 public:
  MaskedFit(std::vector<double>& params, const std::vector<bool>& mask, Residual residual)
      : params_(params), work_(params), residual_(residual) {
    for (size_t i = 0; i < params.size(); ++i)
      if (mask[i]) free_.push_back(i);
  }

  bool Run(size_t points, int maxcall) {
    std::vector<double> x(free_.size());
    for (size_t k = 0; k < free_.size(); ++k) x[k] = params_[free_[k]];
    const int status = Minimize(static_cast<int>(points), static_cast<int>(free_.size()), x.data(),
                                &Evaluate, this, maxcall);
    for (size_t k = 0; k < free_.size(); ++k) params_[free_[k]] = x[k];
    return Converged(status);
  }

 private:
  static int Evaluate(void* data, int, int, const double* x, double* fvec, int) {
    auto* self = static_cast<MaskedFit*>(data);
    for (size_t k = 0; k < self->free_.size(); ++k) self->work_[self->free_[k]] = x[k];
    self->residual_(self->work_.data(), static_cast<int>(self->work_.size()), fvec);
    return 0;
  }

  std::vector<double>& params_;
  std::vector<double> work_;
  std::vector<size_t> free_;
  Residual residual_;
};

// The checks every wrapper makes before it fits: the targets hold a value per point, the
// mask an entry per parameter, and the counts fit the minimiser's int.
template <class Residual>
bool FitMasked(size_t points, bool targetsFit, std::vector<double>& params, const std::vector<bool>& mask,
               int maxcall, Residual residual) {
  if (!targetsFit || mask.size() < params.size() || points > static_cast<size_t>(INT_MAX) ||
      params.size() > static_cast<size_t>(INT_MAX))
    return false;
  return MaskedFit<Residual>(params, mask, residual).Run(points, maxcall);
}

// lmfit2's rule: the default limit of 100 grows to 1000 for more than 1000 points.
int TwoVariableCallLimit(int maxcall, size_t points) {
  if (maxcall != kDefaultCallLimit) return maxcall;
  return points > 1000 ? 1000 : kDefaultCallLimit;
}

}  // namespace

bool lmfit(const std::vector<double>& x, const std::vector<double>& y, std::vector<double>& params,
           std::vector<bool> mask, double (*model)(double x, double* params, int count), int maxcall) {
  if (model == nullptr) return false;
  const size_t m = x.size();
  return FitMasked(m, y.size() >= m, params, mask, maxcall, [&](double* p, int count, double* fvec) {
    for (size_t i = 0; i < m; ++i) fvec[i] = y[i] - model(x[i], p, count);
  });
}

bool lmfit2(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
            std::vector<double>& params, std::vector<bool> mask,
            double (*model)(double x, double y, double* params, int count), int maxcall) {
  if (model == nullptr) return false;
  const size_t m = x.size();
  return FitMasked(m, y.size() >= m && z.size() >= m, params, mask, TwoVariableCallLimit(maxcall, m),
                   [&](double* p, int count, double* fvec) {
                     for (size_t i = 0; i < m; ++i) fvec[i] = z[i] - model(x[i], y[i], p, count);
                   });
}

bool lmfit2ex(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
              std::vector<double>& params, std::vector<bool> mask,
              double (*model)(double* x, double* y, double* z, int index, double* params, int count),
              int maxcall) {
  if (model == nullptr) return false;
  const size_t m = x.size();
  return FitMasked(m, y.size() >= m && z.size() >= m, params, mask, TwoVariableCallLimit(maxcall, m),
                   [&](double* p, int count, double* fvec) {
                     for (size_t i = 0; i < m; ++i)
                       fvec[i] = z[i] - model(x.data(), y.data(), z.data(), static_cast<int>(i), p, count);
                   });
}

}  // namespace tqa
