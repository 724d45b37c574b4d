// The Levenberg-Marquardt minimiser and the masked fit wrappers against
// scipy.optimize.leastsq, which runs MINPACK's lmdif as well (tests/peers/leastsq.py):
// the same status, the same number of evaluations and the same parameters within the
// convergence tolerance. Then the wrappers' own rules: the mask, the write-back on
// failure, the call limits, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "calibration/levenbergmarquardt.h"
#include "peer_checks.h"
#include "tqa/lmfit.h"

namespace {

using Vec = std::vector<double>;
using Mask = std::vector<bool>;

// Every model call, so that the number of evaluations can be compared (calls / points).
std::atomic<long> g_calls{0};

// The comma operator counts the call before the value is returned. The counter goes up once per
// point, so dividing it by the number of points gives evaluations of the whole residual vector.
// The models below count in the same way.
double ExpDecay(double x, double* p, int) { return ++g_calls, p[0] * std::exp(-p[1] * x) + p[2]; }
double Gauss(double x, double* p, int) {
  return ++g_calls, p[0] * std::exp(-(x - p[1]) * (x - p[1]) / (2.0 * p[2] * p[2]));
}
// Needs a positive x and a logarithm other than zero; the data starts at x = 2000, with start
// values that keep p[0] / x + p[2] above 1.
double Rbf(double x, double* p, int) { return ++g_calls, p[1] / std::log(p[0] / x + p[2]); }
double Rational(double x, double* p, int) { return ++g_calls, (p[0] + p[1] * x) / (1.0 + p[2] * x); }
double Sine(double x, double* p, int) { return ++g_calls, p[0] * std::sin(p[1] * x + p[2]); }
// The sample range starts at 0.5, as a fractional power of a negative x would be NaN.
double Power(double x, double* p, int) { return ++g_calls, p[0] * std::pow(x, p[1]) + p[2]; }
double Line(double x, double* p, int) { return ++g_calls, p[0] + p[1] * x; }
// Zero residual with a vanishing derivative: each step only halves the parameter, so the
// minimiser runs until its call limit (or until the square underflows).
double Square(double, double* p, int) { return ++g_calls, p[0] * p[0]; }
// A parameter without effect: the residuals are orthogonal to the Jacobian at once.
double Flat(double, double* p, int) { return ++g_calls, 0.0 * p[0] + 1.0; }
double Plane(double x, double y, double* p, int) { return ++g_calls, p[0] + p[1] * x + p[2] * y; }
// One width p[3] serves both directions, so four parameters describe the peak.
double Gauss2d(double x, double y, double* p, int) {
  return ++g_calls, p[0] * std::exp(-((x - p[1]) * (x - p[1]) + (y - p[2]) * (y - p[2])) / (2.0 * p[3] * p[3]));
}
// This and SquareWhole repeat Square in the other two signatures, so the call limits of the three
// wrappers can be compared on the same halving behaviour.
double Square2(double, double, double* p, int) { return ++g_calls, p[0] * p[0]; }
double SquareWhole(double*, double*, double*, int, double* p, int) { return ++g_calls, p[0] * p[0]; }
// Reads the point before i, which a model given only single values could not do. The first point
// has no predecessor and uses 0 in its place.
double Neighbours(double* x, double* y, double*, int i, double* p, int) {
  return ++g_calls, p[0] * x[i] + p[1] * y[i] + p[2] * (i > 0 ? x[i - 1] : 0.0);
}

using Model1 = double (*)(double, double*, int);
using Model2 = double (*)(double, double, double*, int);
using ModelEx = double (*)(double*, double*, double*, int, double*, int);

// One fit with its data and start values. The model pointer that is set decides the wrapper and
// where the targets are: in y for a model of one variable, in z for the other two forms.
struct Problem {
  std::string model;  // the peer's name for it
  Model1 one = nullptr;
  Model2 two = nullptr;
  ModelEx whole = nullptr;
  Vec x, y, z, p;
  // True means fitted, false means held at its start value.
  Mask mask;
  int maxcall = 100;

  size_t points() const { return x.size(); }
  size_t freeCount() const {
    size_t n = 0;
    for (bool b : mask) n += b;
    return n;
  }
};

// Evenly spaced values including both ends, so n must be at least 2: the step divides by n - 1.
// Range(10, 0, 9) gives 0, 1, ... 9.
Vec Range(size_t n, double lo, double hi) {
  Vec v(n);
  for (size_t i = 0; i < n; ++i) v[i] = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(n - 1);
  return v;
}

// The fixed seed makes repeated calls return the same values within one build. They may differ
// between standard libraries, which does no harm, as the peer is sent the finished data and does
// not generate its own.
Vec Noise(size_t n, double amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-amplitude, amplitude);
  Vec v(n);
  for (auto& e : v) e = d(rng);
  return v;
}

// Targets from the model at the true parameters, plus noise.
Problem OneVariable(const std::string& name, Model1 model, Vec x, Vec truth, Vec start, double noise, unsigned seed) {
  // x is moved into the problem here, so the code after this line reads p.x and no longer the
  // parameter.
  Problem p{name, model, nullptr, nullptr, std::move(x), {}, {}, std::move(start), {}, 100};
  const Vec n = Noise(p.x.size(), noise, seed);
  for (size_t i = 0; i < p.x.size(); ++i) p.y.push_back(model(p.x[i], truth.data(), static_cast<int>(truth.size())) + n[i]);
  // All parameters start out free; tests that hold some of them replace the mask afterwards.
  p.mask.assign(p.p.size(), true);
  return p;
}

Problem TwoVariables(const std::string& name, Model2 model, Vec truth, Vec start, double noise, unsigned seed) {
  Problem p{name, nullptr, model, nullptr, {}, {}, {}, std::move(start), {}, 100};
  // A grid of 7 x 6 = 42 points, x in the outer loop.
  for (double a : Range(7, -2.0, 2.0))
    for (double b : Range(6, -1.0, 3.0)) p.x.push_back(a), p.y.push_back(b);
  const Vec n = Noise(p.x.size(), noise, seed);
  for (size_t i = 0; i < p.x.size(); ++i)
    p.z.push_back(model(p.x[i], p.y[i], truth.data(), static_cast<int>(truth.size())) + n[i]);
  p.mask.assign(p.p.size(), true);
  return p;
}

Problem WholeArrays(unsigned seed) {
  Problem p{"neighbours", nullptr, nullptr, Neighbours, Range(25, 0.0, 6.0), {}, {}, {0.0, 0.0, 0.0}, {}, 100};
  // The cosine keeps y from being proportional to x or to its shifted copy, so the three
  // coefficients can be told apart.
  for (double v : p.x) p.y.push_back(std::cos(v));
  Vec truth{1.5, -2.0, 0.25};
  const Vec n = Noise(p.x.size(), 0.01, seed);
  for (size_t i = 0; i < p.x.size(); ++i)
    p.z.push_back(Neighbours(p.x.data(), p.y.data(), nullptr, static_cast<int>(i), truth.data(), 3) + n[i]);
  p.mask.assign(3, true);
  return p;
}

// The halving problem over many points, far from its zero so that only the call limit
// ends it.
Problem SquareProblem(size_t points) {
  // The start is chosen so that squares stay representable: 1e150 squared is 1e300, and after 1000
  // halvings the parameter is near 9e-152, its square near 9e-303, still above the smallest normal
  // double. The targets in z are zero; x and y only set the number of points.
  return Problem{"square2", nullptr, Square2, nullptr, Range(points, 0.0, 1.0), Range(points, 1.0, 2.0),
                 Vec(points, 0.0), {1e150}, {true}, 100};
}

// Calls whichever model the problem has. The parameters are passed by non-const pointer because
// the model signatures require it.
double ModelAt(Problem& p, size_t i, double* params) {
  const int count = static_cast<int>(p.p.size());
  if (p.one) return p.one(p.x[i], params, count);
  if (p.two) return p.two(p.x[i], p.y[i], params, count);
  return p.whole(p.x.data(), p.y.data(), p.z.data(), static_cast<int>(i), params, count);
}

// The minimiser on its own: every parameter free.
struct Direct {
  // Not owned: the problem must outlive the minimiser's run.
  Problem* problem;
  long evaluations = 0;
  // The callback handed to Minimize, with the Direct object as its data pointer. It counts one
  // evaluation per call whatever the number of points, so its count compares directly with the
  // peer's.
  static int Residuals(void* data, int m, int, const double* x, double* fvec, int) {
    auto* self = static_cast<Direct*>(data);
    ++self->evaluations;
    Problem& p = *self->problem;
    // A copy, since x is const and the models take a pointer they could write through.
    Vec params(x, x + p.p.size());
    const Vec& target = p.one ? p.y : p.z;
    for (int i = 0; i < m; ++i) fvec[i] = target[static_cast<size_t>(i)] - ModelAt(p, static_cast<size_t>(i), params.data());
    return 0;
  }
};

// A wrapper run: result, evaluations, parameters.
struct Outcome {
  bool ok = false;
  long evaluations = 0;
  Vec params;
};

// Runs the wrapper matching the model that is set. The fit works on a copy of the start values, so
// the problem stays as it was and tests can compare against it. Resetting the global counter makes
// this unsuitable for calls from several threads at once.
Outcome RunWrapper(Problem& p) {
  Outcome o;
  o.params = p.p;
  g_calls = 0;
  if (p.one) o.ok = tqa::lmfit(p.x, p.y, o.params, p.mask, p.one, p.maxcall);
  if (p.two) o.ok = tqa::lmfit2(p.x, p.y, p.z, o.params, p.mask, p.two, p.maxcall);
  if (p.whole) o.ok = tqa::lmfit2ex(p.x, p.y, p.z, o.params, p.mask, p.whole, p.maxcall);
  // Model calls per point; the condition avoids dividing by zero when there are no points.
  o.evaluations = p.points() ? g_calls / static_cast<long>(p.points()) : 0;
  return o;
}

// Sends the peer the same data, start and mask. The evaluation limit is a separate argument
// because the peer counts single evaluations, whereas maxcall is multiplied by the number of free
// parameters plus one.
void AddCase(peercheck::Cases& cases, const Problem& p, long long maxfev) {
  cases.Add("fit").Text("model", p.model).Numbers("x", p.x).Numbers("y", p.y).Numbers("z", p.z);
  cases.Numbers("p", p.p).Flags("mask", p.mask).Int("maxfev", maxfev);
}

// Parameters agree when within what the convergence tolerances leave open.
::testing::AssertionResult Close(const Vec& got, const Vec& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  // The tolerance is relative above 1 and absolute below: 1.5e-5 for a parameter of 15000, 1e-9
  // for one of 0.5.
  for (size_t i = 0; i < got.size(); ++i)
    if (std::fabs(got[i] - want[i]) > 1e-9 * std::max(1.0, std::fabs(want[i])))
      return ::testing::AssertionFailure() << "parameter " << i << ": " << got[i] << " against " << want[i];
  return ::testing::AssertionSuccess();
}

// Builds the list afresh on each call, with the same seeds, so separate calls give equal problems
// that share no memory. That is what lets threads fit their own copies and be compared with a
// sequential run.
std::vector<Problem> Problems() {
  std::vector<Problem> list;
  list.push_back(OneVariable("expdecay", ExpDecay, Range(30, 0.0, 4.0), {5.0, 1.3, 0.7}, {1.0, 0.5, 0.0}, 0.02, 1));
  list.push_back(OneVariable("gauss", Gauss, Range(40, -3.0, 5.0), {2.5, 1.0, 0.8}, {1.0, 0.0, 2.0}, 0.01, 2));
  list.push_back(OneVariable("rbf", Rbf, Range(20, 2000.0, 12000.0), {15000.0, 1400.0, 1.0}, {10000.0, 1000.0, 1.0}, 0.05, 3));
  list.push_back(OneVariable("rational", Rational, Range(25, 0.0, 10.0), {1.0, 2.0, 0.5}, {0.5, 1.0, 0.1}, 0.001, 4));
  list.push_back(OneVariable("sine", Sine, Range(50, 0.0, 6.0), {2.0, 1.5, 0.3}, {1.5, 1.4, 0.0}, 0.05, 5));
  list.push_back(OneVariable("power", Power, Range(30, 0.5, 10.0), {3.0, 0.7, 1.0}, {1.0, 1.0, 0.0}, 0.01, 6));
  list.push_back(OneVariable("line", Line, Range(10, 0.0, 9.0), {2.0, 3.0}, {0.0, 0.0}, 0.0, 7));  // exact data
  Problem limited = OneVariable("gauss", Gauss, Range(40, -3.0, 5.0), {2.5, 1.0, 0.8}, {1.0, 0.0, 2.0}, 0.01, 2);
  limited.maxcall = 2;  // stops at the call limit
  list.push_back(limited);
  Problem square = OneVariable("square", Square, Range(5, 0.0, 1.0), {0.0}, {1.0}, 0.0, 8);
  // Pushed as a copy, so the changes to square below make a second case and leave this one with
  // its start of 1 and limit of 100.
  list.push_back(square);
  // From far away the halving needs more than 1000 iterations, yet never underflows.
  square.p = {1e150};
  square.maxcall = 1000;
  list.push_back(square);
  // The model returns 1 whatever the parameter is, so the noise in the targets can never be fitted
  // away.
  list.push_back(OneVariable("flat", Flat, Range(5, 0.0, 1.0), {0.0}, {3.0}, 0.5, 12));
  list.push_back(TwoVariables("plane", Plane, {1.0, -0.5, 2.0}, {0.0, 0.0, 0.0}, 0.01, 9));
  list.push_back(TwoVariables("gauss2d", Gauss2d, {3.0, 0.2, 1.1, 0.9}, {2.0, 0.0, 1.0, 1.5}, 0.01, 10));
  list.push_back(WholeArrays(11));
  return list;
}

}  // namespace

// Calls the minimiser directly, without the wrappers' mask handling. The first loop runs our fits
// and collects the cases, then a single peer run answers them all, in the same order.
TEST(Minimizer, AgreesWithScipyLeastsq) {
  auto problems = Problems();
  peercheck::Cases cases;
  std::vector<Vec> got;
  std::vector<int> statuses;
  std::vector<long> evaluations;
  for (Problem& p : problems) {
    const int n = static_cast<int>(p.p.size());
    // The limit for the peer covers one trial and one Jacobian per permitted iteration: for the
    // Gauss case with maxcall 2 and three parameters, 2 x (3 + 1) = 8 evaluations.
    AddCase(cases, p, static_cast<long long>(p.maxcall) * (n + 1));
    Direct direct{&p};
    Vec x = p.p;
    statuses.push_back(tqa::Minimize(static_cast<int>(p.points()), n, x.data(), &Direct::Residuals, &direct, p.maxcall));
    evaluations.push_back(direct.evaluations);
    got.push_back(x);
  }
  const auto want = cases.Run("leastsq.py");
  std::vector<int> seen;
  for (size_t i = 0; i < problems.size(); ++i) {
    // A result holds the status, the evaluation count and then the parameters; the first two are
    // read without a further check.
    ASSERT_GE(want[i].size(), 2u);
    const std::string what = problems[i].model + " (case " + std::to_string(i) + ")";
    EXPECT_EQ(statuses[i], static_cast<int>(want[i][0])) << what;
    // An equal count is a stricter test than equal parameters: a different step or damping rule
    // could reach the same minimum by another route.
    EXPECT_EQ(evaluations[i], static_cast<long>(want[i][1])) << what;
    EXPECT_TRUE(Close(got[i], Vec(want[i].begin() + 2, want[i].end()))) << what;
    seen.push_back(statuses[i]);
  }
  // The table reaches convergence, the orthogonality test and the call limit.
  for (int status : {4, 5}) EXPECT_NE(std::find(seen.begin(), seen.end(), status), seen.end()) << status;
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int s) { return s >= 1 && s <= 3; }));
}

// Compares complete wrapper runs with the peer, which receives the mask too. The limits in maxfev
// count free parameters only, so holding one lowers the limit: two free ones give 100 x (2 + 1) =
// 300.
TEST(lmfit, MaskedFitsAgreeWithScipyLeastsq) {
  std::vector<Problem> problems;
  std::vector<long long> maxfev;
  // The calibration's use: R and B fitted, F held at 1.
  problems.push_back(OneVariable("rbf", Rbf, Range(20, 2000.0, 12000.0), {15000.0, 1400.0, 1.0}, {10000.0, 1000.0, 1.0}, 0.05, 3));
  problems.back().mask = {true, true, false};
  maxfev.push_back(300);
  problems.push_back(OneVariable("power", Power, Range(30, 0.5, 10.0), {3.0, 0.7, 1.0}, {1.0, 0.7, 0.0}, 0.01, 6));
  // The held exponent starts at 0.7, the value the data was made with, so the other two can still
  // fit well.
  problems.back().mask = {true, false, true};
  maxfev.push_back(300);
  problems.push_back(TwoVariables("gauss2d", Gauss2d, {3.0, 0.2, 1.1, 0.9}, {2.0, 0.2, 1.0, 1.5}, 0.01, 10));
  problems.back().mask = {true, false, true, true};
  maxfev.push_back(400);
  problems.push_back(WholeArrays(11));
  problems.back().p = {1.5, 0.0, 0.0};
  problems.back().mask = {false, true, true};
  maxfev.push_back(300);
  // Residuals orthogonal to the Jacobian: not converged.
  problems.push_back(OneVariable("flat", Flat, Range(5, 0.0, 1.0), {0.0}, {3.0}, 0.5, 12));
  maxfev.push_back(200);
  // Stopped by the call limit: false, yet the parameters reached are handed back.
  problems.push_back(OneVariable("gauss", Gauss, Range(40, -3.0, 5.0), {2.5, 1.0, 0.8}, {1.0, 0.0, 2.0}, 0.01, 2));
  problems.back().maxcall = 2;
  // Two calls with three free parameters: 2 x (3 + 1) = 8 evaluations.
  maxfev.push_back(8);

  peercheck::Cases cases;
  std::vector<Outcome> got;
  for (size_t i = 0; i < problems.size(); ++i) {
    AddCase(cases, problems[i], maxfev[i]);
    got.push_back(RunWrapper(problems[i]));
  }
  const auto want = cases.Run("leastsq.py");
  for (size_t i = 0; i < problems.size(); ++i) {
    ASSERT_GE(want[i].size(), 2u);
    const Problem& p = problems[i];
    const int status = static_cast<int>(want[i][0]);
    // The wrapper's bool stands for statuses 1 to 3. Orthogonal residuals and the call limit count
    // as failure, although parameters are returned in both cases.
    EXPECT_EQ(got[i].ok, status >= 1 && status <= 3) << p.model << " status " << status;
    EXPECT_EQ(got[i].evaluations, static_cast<long>(want[i][1])) << p.model;
    EXPECT_TRUE(Close(got[i].params, Vec(want[i].begin() + 2, want[i].end()))) << p.model;
    for (size_t k = 0; k < p.p.size(); ++k) {
      if (!p.mask[k]) {
        // Exact equality, not the tolerance of Close: a held parameter must come back untouched,
        // without even a rounding error.
        EXPECT_EQ(got[i].params[k], p.p[k]) << p.model << " fixed " << k;
      }
    }
  }
  EXPECT_FALSE(got.back().ok);
  // The last problem is the one stopped by its limit. Its p still has the start values, so a
  // difference proves that the progress made was written back.
  EXPECT_NE(got.back().params, problems.back().p);
}

// Uses the halving problem, which cannot converge within these limits, so the number of
// evaluations reveals the limit that was applied.
TEST(lmfit, CallLimits) {
  // lmfit takes maxcall as it is; lmfit2 and lmfit2ex take the default of 100 as 1000
  // over more than 1000 points. One free parameter: (limit) * 2 evaluations, and the
  // minimiser notices the limit after the evaluation that reaches it.
  struct Case {
    const char* name;
    size_t points;
    int maxcall;
    int form;  // 1 lmfit, 2 lmfit2, 3 lmfit2ex
    long evaluations;
  };
  // One evaluation at the start, then one for the Jacobian and one trial per iteration, so counts
  // are odd. A limit of 100 x 2 = 200 is passed at 201, 3 x 2 = 6 at 7. The pairs at 1000 and 1001
  // points pin down the boundary where the default becomes 1000.
  const Case cases[] = {
      {"lmfit2, 1000 points", 1000, 100, 2, 201},   {"lmfit2, 1001 points", 1001, 100, 2, 2001},
      {"lmfit2ex, 1000 points", 1000, 100, 3, 201}, {"lmfit2ex, 1001 points", 1001, 100, 3, 2001},
      {"lmfit, 1001 points", 1001, 100, 1, 201},    {"lmfit2, another limit", 1001, 150, 2, 301},
      {"lmfit2, a small limit", 5, 3, 2, 7},
  };
  for (const Case& c : cases) {
    Problem p = SquareProblem(c.points);
    p.maxcall = c.maxcall;
    // RunWrapper would run a fit for each model that is set, so the two-variable one has to go
    // when another form is tested.
    if (c.form != 2) p.two = nullptr;
    // lmfit takes its targets from y, so the zeros in z move there. The original y runs from 1 to
    // 2, which would give a different problem with a minimum away from zero.
    if (c.form == 1) p.one = Square, p.y = p.z;
    if (c.form == 3) p.whole = SquareWhole;
    const Outcome o = RunWrapper(p);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.evaluations, c.evaluations) << c.name;
    EXPECT_LT(o.params[0], 1e150) << c.name;  // written back although the fit failed
  }
}

// Each refusal must return false, leave the parameters alone and do so before the model is
// evaluated even once.
TEST(lmfit, RefusalsLeaveTheParameters) {
  const Vec x{1, 2, 3, 4}, y{2, 4, 6, 8};
  // Changeable copies for lmfit2ex, whose model receives the arrays through non-const pointers.
  Vec z = y, xs = x, ys = y;
  const Vec start{0.5, 0.5};
  struct Case {
    const char* name;
    std::function<bool(Vec&)> fit;
  };
  // Covers masks, array lengths, the call limit and the model pointer. One point for two free
  // parameters is refused because the least-squares problem needs at least as many residuals as
  // unknowns.
  const Case cases[] = {
      {"no free parameter", [&](Vec& p) { return tqa::lmfit(x, y, p, {false, false}, Line, 100); }},
      {"mask shorter than the parameters", [&](Vec& p) { return tqa::lmfit(x, y, p, {true}, Line, 100); }},
      {"y shorter than x", [&](Vec& p) { return tqa::lmfit(x, {1, 2, 3}, p, {true, true}, Line, 100); }},
      {"fewer points than free parameters", [&](Vec& p) { return tqa::lmfit({1}, {2}, p, {true, true}, Line, 100); }},
      {"no points", [&](Vec& p) { return tqa::lmfit({}, {}, p, {true, true}, Line, 100); }},
      {"no call allowed", [&](Vec& p) { return tqa::lmfit(x, y, p, {true, true}, Line, 0); }},
      {"no model", [&](Vec& p) { return tqa::lmfit(x, y, p, {true, true}, nullptr, 100); }},
      {"lmfit2, z shorter", [&](Vec& p) { return tqa::lmfit2(x, y, {1, 2}, p, {true, true}, Plane, 100); }},
      {"lmfit2, y shorter", [&](Vec& p) { return tqa::lmfit2(x, {1}, z, p, {true, true}, Plane, 100); }},
      {"lmfit2ex, z shorter", [&](Vec& p) {
         Vec shortZ{1.0};
         return tqa::lmfit2ex(xs, ys, shortZ, p, {true, true}, Neighbours, 100);
       }},
      {"lmfit2ex, no free parameter", [&](Vec& p) { return tqa::lmfit2ex(xs, ys, z, p, {false, false}, Neighbours, 100); }},
  };
  for (const Case& c : cases) {
    Vec p = start;
    g_calls = 0;
    EXPECT_FALSE(c.fit(p)) << c.name;
    EXPECT_EQ(p, start) << c.name;
    EXPECT_EQ(g_calls, 0) << c.name;
  }
  // A mask longer than the parameters is fine; the line comes back.
  Vec p = start;
  // The third mask entry has no parameter and is ignored. The data is exactly y = 2x, hence
  // intercept 0 and slope 2.
  ASSERT_TRUE(tqa::lmfit(x, y, p, {true, true, true}, Line, 100));
  EXPECT_NEAR(p[0], 0.0, 1e-9);
  EXPECT_NEAR(p[1], 2.0, 1e-9);
}

// Runs all problems in four threads at once and compares with results obtained beforehand in
// sequence. State shared between fits would show up as differing bits.
TEST(lmfit, ConcurrentFitsMatchSequentialOnes) {
  auto problems = Problems();
  std::vector<Outcome> sequential;
  for (Problem& p : problems) sequential.push_back(RunWrapper(p));
  // Sized before the threads start: each appends only to its own element and the outer vector
  // never grows, so no lock is needed.
  std::vector<std::vector<Vec>> parallel(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < parallel.size(); ++t) {
    // The index is captured by value, as the loop goes on changing t while the threads run.
    threads.emplace_back([&, t] {
      auto mine = Problems();
      for (int round = 0; round < 3; ++round)
        for (Problem& p : mine) {
          Vec params = p.p;
          // The wrappers are called directly, since RunWrapper resets the shared call counter. The
          // models still increment it, which is why it is atomic.
          if (p.one) tqa::lmfit(p.x, p.y, params, p.mask, p.one, p.maxcall);
          if (p.two) tqa::lmfit2(p.x, p.y, p.z, params, p.mask, p.two, p.maxcall);
          if (p.whole) tqa::lmfit2ex(p.x, p.y, p.z, params, p.mask, p.whole, p.maxcall);
          parallel[t].push_back(params);
        }
    });
  }
  // The results may be read only after all threads have finished.
  for (auto& th : threads) th.join();
  for (const auto& results : parallel) {
    ASSERT_EQ(results.size(), 3 * problems.size());
    // A thread's results are three rounds laid end to end, so the remainder by the number of
    // problems finds the sequential counterpart. The match is to the bit, as the same arithmetic
    // on the same input leaves no room for a tolerance.
    for (size_t i = 0; i < results.size(); ++i)
      EXPECT_TRUE(peercheck::SameBits(results[i], sequential[i % problems.size()].params)) << problems[i % problems.size()].model;
  }
}
