// The typed counts-to-radiance overloads (type check and dispatch) and the table builder.
#include <cstring>

#include "radiancekernels.h"
#include "tqareduce/radiance.h"

namespace tqa::reduce {

bool ToRadiance(STypedData dst, STypedData src, uint32_t count, const double* coeffs, int order,
                const double* background, double scale) noexcept {
  return radiance::Dispatch<radiance::kPlain>(dst, src, count, coeffs, order, background, scale);
}

bool ToRadiance(STypedData dst, STypedData src, uint32_t count, const double* coeffs, int order, double background,
                double scale) noexcept {
  return radiance::Dispatch<radiance::kPlainValue>(dst, src, count, coeffs, order, background, scale);
}

bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices, uint32_t count, const double* coeffs,
                int order, const double* background, double scale) noexcept {
  return radiance::Dispatch<radiance::kIndexed>(dst, src, indices, count, coeffs, order, background, scale);
}

bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices, uint32_t count, const double* coeffs,
                int order, double background, double scale) noexcept {
  return radiance::Dispatch<radiance::kIndexedValue>(dst, src, indices, count, coeffs, order, background, scale);
}

namespace {

// The entries of one path in one mode: values as floats, the range test (when clamping)
// on the stored float.
template <bool kClamp, bool kFlags, class Formula>
void FillTable(const Formula& formula, uint32_t first, uint32_t n, float* table, uint8_t* flags,
               const radiance::RangeTest& range, double background) noexcept {
  for (uint32_t i = 0; i < n; ++i) {
    float v = num::convert<float>(formula(static_cast<double>(first + i), background));
    if constexpr (kClamp) {
      const uint8_t status = range.Apply(v);
      if constexpr (kFlags) flags[i] = status;
    }
    table[i] = v;
  }
}

}  // namespace

bool CountsToRadiance(uint16_t first, uint16_t last, float* table, uint8_t* flags, bool clamp, double lowLimit,
                      double highLimit, double clampLow, double clampHigh, const double* coeffs, int order,
                      double background, double scale) noexcept {
  // In 32 bits: 0 to 65535 is 65,536 entries, and a last below first is an empty range.
  if (last < first) return true;
  const uint32_t n = static_cast<uint32_t>(last) - first + 1;
  if (!clamp && flags != nullptr) std::memset(flags, 0, n);
  if (order < -2) return true;
  const radiance::RangeTest range{lowLimit, highLimit, clampLow, clampHigh};
  radiometric::WithRadianceFormula(coeffs, order, scale, [&](const auto& formula) {
    using Formula = std::decay_t<decltype(formula)>;
    if constexpr (Formula::kPath != radiometric::RadiancePath::kNone) {
      if (!clamp) {
        FillTable<false, false>(formula, first, n, table, flags, range, background);
      } else if (flags != nullptr) {
        FillTable<true, true>(formula, first, n, table, flags, range, background);
      } else {
        FillTable<true, false>(formula, first, n, table, flags, range, background);
      }
    }
  });
  return true;
}

}  // namespace tqa::reduce
