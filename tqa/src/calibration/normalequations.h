#pragma once
// The least-squares core shared by the polynomial and the one-term fits.

namespace tqa {

// Normal equations of a polynomial of `terms` coefficients through the points, built in
// `rows` (terms x terms work space given as row pointers) and solved; coeffs receives the
// terms values on success.
bool SolveNormalEquations(const double* x, const double* y, int points, double* coeffs, int terms,
                          double** rows);

// Gauss-Jordan elimination with full pivoting, in place: rhs becomes the solution and
// rows the inverse. False for an exactly zero pivot or a column pivoted twice.
bool SolveLinearSystem(double** rows, int n, double* rhs);

}  // namespace tqa
