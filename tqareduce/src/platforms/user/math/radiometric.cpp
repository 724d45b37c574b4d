// The exported scalar radiance polynomial: the per-pixel step of the kernels, called once.

#include "platforms/user/math/radiometricsteps.h"
#include "tqareduce/radiometric.h"

namespace tqa::reduce {

double ToRadiance(double counts, const double* coeffs, int order, double background, double scale) noexcept {
  return radiometric::RadianceStep(counts, coeffs, order, background, scale);
}

}  // namespace tqa::reduce
