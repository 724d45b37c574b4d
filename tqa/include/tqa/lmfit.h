#pragma once
// Levenberg-Marquardt fits of a caller's model, with a mask of the parameters the fit may
// change.
//
// params holds the starting values on entry and the fitted values on return; the free
// parameters (mask true) are written back also when the fit fails, the others keep their
// values. count, passed to the model, is the size of params; the number of points is the
// size of x. maxcall limits the minimiser to maxcall * (free parameters + 1) evaluations.
// The result is true when the minimiser converged in the sum of squares, in the
// parameters, or both; false for improper input (fewer points than free parameters, no
// free parameter), the call limit, tolerances too small for further progress, y or z
// shorter than x, or a mask shorter than params. Fits on different data may run on
// different threads at once.

#include <vector>

#include "tqa/export.h"

namespace tqa {

// y[i] ~ model(x[i], params, count).
TQA_API bool lmfit(const std::vector<double>& x, const std::vector<double>& y, std::vector<double>& params,
                   std::vector<bool> mask, double (*model)(double x, double* params, int count),
                   int maxcall);

// z[i] ~ model(x[i], y[i], params, count). A maxcall of 100 over more than 1000 points
// is taken as 1000.
TQA_API bool lmfit2(const std::vector<double>& x, const std::vector<double>& y,
                    const std::vector<double>& z, std::vector<double>& params, std::vector<bool> mask,
                    double (*model)(double x, double y, double* params, int count), int maxcall);

// z[i] ~ model(x, y, z, i, params, count): the model sees the caller's whole arrays and
// the index of the point. maxcall as for lmfit2.
TQA_API bool lmfit2ex(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
                      std::vector<double>& params, std::vector<bool> mask,
                      double (*model)(double* x, double* y, double* z, int index, double* params,
                                      int count),
                      int maxcall);

}  // namespace tqa
