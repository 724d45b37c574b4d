#pragma once
// The Levenberg-Marquardt minimiser behind the curve-fit wrappers: MINPACK's lmdif with
// the kit's control settings, kept apart from the wrappers so that its outcomes can be
// checked on their own.

namespace tqa {

// residuals(data, m, n, x, fvec, flag) fills the m residuals at the n variables x and
// returns 0 (a negative value stops the minimiser).
using ResidualFunction = int (*)(void* data, int m, int n, const double* x, double* fvec, int flag);

// Minimises the sum of squares of m residuals over the n variables x, starting from x and
// leaving the best point found in x, in at most maxcall * (n + 1) evaluations. Returns
// MINPACK's status: 0 improper input (also when no work space can be had), 1 to 3
// converged in the sum of squares, the variables or both, 4 residuals orthogonal to the
// Jacobian, 5 the call limit, 6 to 8 tolerances too small for further progress.
int Minimize(int m, int n, double* x, ResidualFunction residuals, void* data, int maxcall);

}  // namespace tqa
