// The four-constant form T = B / ln(R / (S / scale - O) + F), scalar and over typed data.
#include <cmath>

#include "tempkernels.h"
#include "tqareduce/totemperature.h"

namespace tqa::reduce {

namespace temperature {
namespace {

// The lower bound of the logarithm's argument, so that a huge signal cannot drive it to 1
// (an infinite temperature) or below.
inline double Bound(double F) noexcept { return F > 1 ? F * 1.0002 : 1.0002; }

// Kelvin of the reduced signal x: 0 at or below the offset.
[[gnu::always_inline]] inline double Kelvin(double x, double R, double B, double F, double bound) noexcept {
  // Taken out first, so that the division below never sees zero and the logarithm no negative
  // quotient from x. NaN fails this test and stays NaN through to the result.
  if (x <= 0) return 0.0;
  // The quotient shrinks as the signal grows, so y falls towards F, which is what the bound has to
  // guard against.
  const double y = R / x + F;
  // With F = 1 the bound is 1.0002, whose logarithm is about 0.0002, so the result cannot exceed
  // about 5000 times a positive B. The comparison is written so that a NaN y is kept and not
  // replaced by the bound.
  return B / std::log(bound > y ? bound : y);
}

template <class U>
struct RbfValue {
  // The bound depends on F alone, so it is worked out once per call and carried along with the
  // constants.
  double R, B, F, O, bound, scale;
  template <class Dst>
  [[gnu::always_inline]] bool Apply(double s, std::size_t, Dst& out) const noexcept {
    out = num::convert<Dst>(radiometric::KelvinOut(Kelvin(s / scale - O, R, B, F, bound), U::value));
    return true;
  }
};

template <class U>
struct SelectorRbfValue {
  const uint8_t* selectors;
  // Parallel arrays indexed by the selector: selector 2 takes R[2], B[2], F[2] and O[2]. Each must
  // reach as far as the largest selector in use.
  const double *R, *B, *F, *O;
  double scale;
  template <class Dst>
  [[gnu::always_inline]] bool Apply(double s, std::size_t p, Dst& out) const noexcept {
    const uint8_t q = selectors[p];
    const double f = F[q];
    // F changes with the selector, so its bound is formed per value here.
    out = num::convert<Dst>(radiometric::KelvinOut(Kelvin(s / scale - O[q], R[q], B[q], f, Bound(f)), U::value));
    return true;
  }
};

template <class Walk>
bool One(STypedData dst, STypedData src, const Walk& walk, double R, double B, double F, double O, double scale,
         ETempType type) noexcept {
  // Formed outside the loop because one F serves the whole call.
  const double bound = Bound(F);
  return Convert(dst, src, type, walk, [&]<class U>(U) { return RbfValue<U>{R, B, F, O, bound, scale}; });
}

template <class Walk>
bool PerSelector(STypedData dst, STypedData src, const Walk& walk, const uint8_t* selectors, const double* R,
                 const double* B, const double* F, const double* O, double scale, ETempType type) noexcept {
  return Convert(dst, src, type, walk, [&]<class U>(U) { return SelectorRbfValue<U>{selectors, R, B, F, O, scale}; });
}

}  // namespace
}  // namespace temperature

double ToTemperatureRBF(double signal, double R, double B, double F, double O, float, float, float, float, double scale,
                        ETempType type) noexcept {
  // The offset is subtracted after the scaling: signal 300, scale 2 and O = 50 give x = 100; with
  // R = 10000 and F = 1 the argument is 101, and B = 1400 gives about 303 kelvin. The four unnamed
  // floats play no part.
  return radiometric::KelvinOut(temperature::Kelvin(signal / scale - O, R, B, F, temperature::Bound(F)), type);
}

// A signal at or below the offset is not an error: it is written as 0 kelvin in the output scale
// and the loop goes on.
bool ToTemperatureRBF(STypedData dst, STypedData src, uint32_t count, double R, double B, double F, double O, float,
                      float, float, float, double scale, ETempType type) noexcept {
  return temperature::One(dst, src, temperature::Dense{count}, R, B, F, O, scale, type);
}

// Output i comes from source list[i], so repeated indices are simply converted again.
bool ToTemperatureRBF(STypedData dst, STypedData src, const uint32_t* list, uint32_t count, double R, double B,
                      double F, double O, float, float, float, float, double scale, ETempType type) noexcept {
  return temperature::One(dst, src, temperature::Listed{list, count}, R, B, F, O, scale, type);
}

// The selector at each position chooses the four constants; the four float arrays are ignored.
bool ToTemperatureRBF(STypedData dst, STypedData src, const uint8_t* selectors, uint32_t count, const double* R,
                      const double* B, const double* F, const double* O, const float*, const float*, const float*,
                      const float*, double scale, ETempType type) noexcept {
  return temperature::PerSelector(dst, src, temperature::Dense{count}, selectors, R, B, F, O, scale, type);
}

// Source values are taken in sequence, while the selector for value i comes from position list[i].
bool ToTemperatureRBF(STypedData dst, STypedData src, const uint32_t* list, const uint8_t* selectors, uint32_t count,
                      const double* R, const double* B, const double* F, const double* O, const float*, const float*,
                      const float*, const float*, double scale, ETempType type) noexcept {
  return temperature::PerSelector(dst, src, temperature::ListedSelectors{list, count}, selectors, R, B, F, O, scale,
                                  type);
}

}  // namespace tqa::reduce
