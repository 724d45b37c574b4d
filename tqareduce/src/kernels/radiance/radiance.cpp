// The typed counts-to-radiance overloads (type check and dispatch) and the table builder.
#include <cstring>

#include "radiancekernels.h"
#include "tqareduce/radiance.h"

namespace tqa::reduce {

// Each overload hands its arguments, unchanged, to the kernel of its form for the pair.
using radiance::Dispatch;
using SelectorArrays = const double* const*;

// The background is one value per pixel, and null counts as 0. False means only that the type pair
// has no kernel: a count of 0 or an order below -2 still returns true and leaves dst as it was.
bool ToRadiance(STypedData dst, STypedData src, uint32_t count, const double* coeffs, int order,
                const double* background, double scale) noexcept {
  return Dispatch<radiance::kPlain>(dst, src, count, coeffs, order, background, scale);
}

// The type of the background argument alone separates this overload from the one above, so a
// literal 0 is ambiguous: pass 0.0 for a value or nullptr for no array.
bool ToRadiance(STypedData dst, STypedData src, uint32_t count, const double* coeffs, int order, double background,
                double scale) noexcept {
  return Dispatch<radiance::kPlainValue>(dst, src, count, coeffs, order, background, scale);
}

// Status bits are OR-ed into flags, so bits from earlier calls survive and the caller clears the
// array when it wants a fresh result. With highLimit and clampHigh both 10, a value of 12 is
// stored as 10 and sets bit 4, while exactly 10 is kept and sets bit 1.
bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, uint32_t count, double lowLimit, double highLimit,
                double clampLow, double clampHigh, const double* coeffs, int order, const double* background,
                double scale) noexcept {
  return Dispatch<radiance::kClamped>(dst, src, flags, count, lowLimit, highLimit, clampLow, clampHigh, coeffs, order,
                                      background, scale);
}

// Limits and clamp values are independent: with highLimit 10, clampHigh 20 and clampLow 0, a value
// of 12 fails the test but lies between the clamp values, so it is stored as 12 with bit 1.
bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, uint32_t count, double lowLimit, double highLimit,
                double clampLow, double clampHigh, const double* coeffs, int order, double background,
                double scale) noexcept {
  return Dispatch<radiance::kClampedValue>(dst, src, flags, count, lowLimit, highLimit, clampLow, clampHigh, coeffs,
                                           order, background, scale);
}

// Here background holds one value per selector value, not per pixel as in the forms with one
// order. Every parameter array must reach the largest selector byte that occurs.
bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint8_t* selectors, uint32_t count,
                const double* lowLimit, const double* highLimit, const double* clampLow, const double* clampHigh,
                SelectorArrays coeffs, const int* orders, const double* background, const double* scale) noexcept {
  return Dispatch<radiance::kSelectorClampedValue>(dst, src, flags, selectors, count, lowLimit, highLimit, clampLow,
                                                   clampHigh, coeffs, orders, background, scale);
}

// background[s] is a per-pixel array for selector value s, and a null entry means background 0.
// The outer array itself is not tested for null.
bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint8_t* selectors, uint32_t count,
                const double* lowLimit, const double* highLimit, const double* clampLow, const double* clampHigh,
                SelectorArrays coeffs, const int* orders, SelectorArrays background, const double* scale) noexcept {
  return Dispatch<radiance::kSelectorClamped>(dst, src, flags, selectors, count, lowLimit, highLimit, clampLow,
                                              clampHigh, coeffs, orders, background, scale);
}

// Source and background are read at the listed position, but dst and flags are written at the
// output position. With indices {7, 2}, dst[0] and flags[0] come from src[7] and background[7].
bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint32_t* indices, uint32_t count,
                double lowLimit, double highLimit, double clampLow, double clampHigh, const double* coeffs, int order,
                const double* background, double scale) noexcept {
  return Dispatch<radiance::kIndexedClamped>(dst, src, flags, indices, count, lowLimit, highLimit, clampLow,
                                             clampHigh, coeffs, order, background, scale);
}

bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint32_t* indices, uint32_t count,
                double lowLimit, double highLimit, double clampLow, double clampHigh, const double* coeffs, int order,
                double background, double scale) noexcept {
  return Dispatch<radiance::kIndexedClampedValue>(dst, src, flags, indices, count, lowLimit, highLimit, clampLow,
                                                  clampHigh, coeffs, order, background, scale);
}

// The selector is read at the listed pixel, not at the output position: with indices {7, 2},
// output 0 uses selectors[7], and that byte picks its limits, coefficients, order, background and
// scale.
bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint32_t* indices, const uint8_t* selectors,
                uint32_t count, const double* lowLimit, const double* highLimit, const double* clampLow,
                const double* clampHigh, SelectorArrays coeffs, const int* orders, const double* background,
                const double* scale) noexcept {
  return Dispatch<radiance::kIndexedSelectorClampedValue>(dst, src, flags, indices, selectors, count, lowLimit,
                                                          highLimit, clampLow, clampHigh, coeffs, orders, background,
                                                          scale);
}

bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint32_t* indices, const uint8_t* selectors,
                uint32_t count, const double* lowLimit, const double* highLimit, const double* clampLow,
                const double* clampHigh, SelectorArrays coeffs, const int* orders, SelectorArrays background,
                const double* scale) noexcept {
  return Dispatch<radiance::kIndexedSelectorClamped>(dst, src, flags, indices, selectors, count, lowLimit, highLimit,
                                                     clampLow, clampHigh, coeffs, orders, background, scale);
}

// A pixel whose selected order is below -2 is skipped alone, so its dst element keeps its old
// content while its neighbours are converted.
bool ToRadiance(STypedData dst, STypedData src, const uint8_t* selectors, uint32_t count, SelectorArrays coeffs,
                const int* orders, SelectorArrays background, const double* scale) noexcept {
  return Dispatch<radiance::kSelector>(dst, src, selectors, count, coeffs, orders, background, scale);
}

bool ToRadiance(STypedData dst, STypedData src, const uint8_t* selectors, uint32_t count, SelectorArrays coeffs,
                const int* orders, const double* background, const double* scale) noexcept {
  return Dispatch<radiance::kSelectorValue>(dst, src, selectors, count, coeffs, orders, background, scale);
}

// Listed forms run element by element, never in the vector path. Packing into the source buffer at
// equal element width therefore works if the indices strictly ascend, since no element is
// overwritten before it is read; other orders may read converted values.
bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices, uint32_t count, const double* coeffs,
                int order, const double* background, double scale) noexcept {
  return Dispatch<radiance::kIndexed>(dst, src, indices, count, coeffs, order, background, scale);
}

bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices, uint32_t count, const double* coeffs,
                int order, double background, double scale) noexcept {
  return Dispatch<radiance::kIndexedValue>(dst, src, indices, count, coeffs, order, background, scale);
}

// Both selectors and the chosen background array are indexed by pixel position, so they must cover
// the largest listed index, not just count elements.
bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices, const uint8_t* selectors, uint32_t count,
                SelectorArrays coeffs, const int* orders, SelectorArrays background, const double* scale) noexcept {
  return Dispatch<radiance::kIndexedSelector>(dst, src, indices, selectors, count, coeffs, orders, background, scale);
}

bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices, const uint8_t* selectors, uint32_t count,
                SelectorArrays coeffs, const int* orders, const double* background, const double* scale) noexcept {
  return Dispatch<radiance::kIndexedSelectorValue>(dst, src, indices, selectors, count, coeffs, orders, background,
                                                   scale);
}

namespace {

// The entries of one path in one mode: values as floats, the range test (when clamping)
// on the stored float.
template <bool kClamp, bool kFlags, class Formula>
void FillTable(const Formula& formula, uint32_t first, uint32_t n, float* table, uint8_t* flags,
               const radiance::RangeTest& range, double background) noexcept {
  for (uint32_t i = 0; i < n; ++i) {
    // Narrowing comes before the range test so that the limits are compared with the float that
    // will be stored, as the kernels do for a float destination.
    float v = num::convert<float>(formula(static_cast<double>(first + i), background));
    if constexpr (kClamp) {
      // Apply may replace v with a clamp value, so it has to run before v is stored.
      const uint8_t status = range.Apply(v);
      // Assigned, not OR-ed as in the kernels: an in-range entry resets its byte to 0, so the
      // clamping mode needs no clearing beforehand.
      if constexpr (kFlags) flags[i] = status;
    }
    table[i] = v;
  }
}

}  // namespace

// Precomputes the radiance of each count from first to last inclusive, so that the radiance of
// count c is found at table[c - first]. Both table and flags, if given, need last - first + 1
// elements. It returns true on every path, even when nothing is written.
bool CountsToRadiance(uint16_t first, uint16_t last, float* table, uint8_t* flags, bool clamp, double lowLimit,
                      double highLimit, double clampLow, double clampHigh, const double* coeffs, int order,
                      double background, double scale) noexcept {
  // In 32 bits: 0 to 65535 is 65,536 entries, and a last below first is an empty range.
  if (last < first) return true;
  // For first 100 and last 103 this gives 4 entries, for counts 100, 101, 102 and 103.
  const uint32_t n = static_cast<uint32_t>(last) - first + 1;
  // Clearing precedes the order test, so without clamping the flags are zeroed even when the order
  // is below -2 and the table stays untouched. With clamping, such an order leaves the flags
  // untouched too.
  if (!clamp && flags != nullptr) std::memset(flags, 0, n);
  if (order < -2) return true;
  const radiance::RangeTest range{lowLimit, highLimit, clampLow, clampHigh};
  // The formula is chosen once for the whole table, and the generic lambda is compiled for each
  // formula type, which keeps the choice out of the entry loop.
  radiometric::WithRadianceFormula(coeffs, order, scale, [&](const auto& formula) {
    using Formula = std::decay_t<decltype(formula)>;
    // The kNone formula has nothing to evaluate, so it leaves the table as it was.
    if constexpr (Formula::kPath != radiometric::RadiancePath::kNone) {
      // Clamping and flag writing become template arguments here, so FillTable tests neither per
      // entry. The unclamped case passes false for flags because they were already zeroed above.
      if (!clamp) {
        FillTable<false, false>(formula, first, n, table, flags, range, background);
      } else if (flags != nullptr) {
        FillTable<true, true>(formula, first, n, table, flags, range, background);
      } else {
        // Clamping works without a flags array: the values are still limited and the status is
        // dropped. The clamping kernels, in contrast, need flags whenever a value fails the test.
        FillTable<true, false>(formula, first, n, table, flags, range, background);
      }
    }
  });
  return true;
}

}  // namespace tqa::reduce
