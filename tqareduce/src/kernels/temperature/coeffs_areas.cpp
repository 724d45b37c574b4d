// The temperature polynomial over rectangles, masked rectangles and scan lines, with one
// polynomial or one per selector: the scalar rule per value.
#include "polyvalues.h"
#include "tqareduce/totemperature.h"

namespace tqa::reduce {

namespace temperature {
namespace {

template <class Walk>
bool OnePolynomial(STypedData dst, STypedData src, const Walk& walk, const double* k, int order, double scale,
                   ETempType type) noexcept {
  // The order stays a run-time value here, with no loop per order. ScalarPolyValue refuses
  // nothing, so these forms return false only for an unsupported pair of element types.
  return Convert(dst, src, type, walk, [&]<class U>(U) { return ScalarPolyValue<U>{k, order, scale}; });
}

}  // namespace
}  // namespace temperature

using temperature::AreaWalk;
using temperature::MaskedAreaWalk;
using temperature::ScanLineWalk;

// Rows and columns of the area are inclusive and the output is packed: with width 10, rows 1 to 2
// and columns 3 to 4 read sources 13, 14, 23 and 24 into outputs 0 to 3. The unnamed size is not
// used, so the area must lie inside the source.
bool ToTemperatureCoeffs(STypedData dst, STypedData src, uint16_t width, uint16_t, SArea area, const double* coeffs,
                         int order, double scale, ETempType type) noexcept {
  return temperature::OnePolynomial(dst, src, AreaWalk{width, area}, coeffs, order, scale, type);
}

// The mask is addressed by the absolute row and column with rowLength as its own stride. A zero
// entry skips the pixel and leaves no gap in the output.
bool ToTemperatureCoeffs(STypedData dst, STypedData src, uint16_t width, uint16_t, SArea area, const uint8_t* mask,
                         uint32_t rowLength, const double* coeffs, int order, double scale, ETempType type) noexcept {
  return temperature::OnePolynomial(dst, src, MaskedAreaWalk{width, area, mask, rowLength}, coeffs, order, scale, type);
}

// Lines are walked in the order of the vector, so overlapping lines output the shared pixels once
// per line.
bool ToTemperatureCoeffs(STypedData dst, STypedData src, uint16_t width, uint16_t, const std::vector<SScanLine>& lines,
                         const double* coeffs, int order, double scale, ETempType type) noexcept {
  return temperature::OnePolynomial(dst, src, ScanLineWalk{width, &lines}, coeffs, order, scale, type);
}

// Unlike the array forms with selectors, an order below 1 does not stop the call; a selector above
// 3 does. Selectors are addressed by position in the whole image, as the source is.
bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint8_t* selectors, uint16_t width, uint16_t, SArea area,
                         const double* const* ks, const int* orders, double scale, ETempType type) noexcept {
  return temperature::PerSelector<false>(dst, src, AreaWalk{width, area}, {selectors, ks, orders}, scale, type);
}

// The selector of a masked-out pixel is not read, so a value above 3 there does not end the call.
bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint8_t* selectors, uint16_t width, uint16_t, SArea area,
                         const uint8_t* mask, uint32_t rowLength, const double* const* ks, const int* orders,
                         double scale, ETempType type) noexcept {
  return temperature::PerSelector<false>(dst, src, MaskedAreaWalk{width, area, mask, rowLength},
                                         {selectors, ks, orders}, scale, type);
}

bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint8_t* selectors, uint16_t width, uint16_t,
                         const std::vector<SScanLine>& lines, const double* const* ks, const int* orders, double scale,
                         ETempType type) noexcept {
  return temperature::PerSelector<false>(dst, src, ScanLineWalk{width, &lines}, {selectors, ks, orders}, scale, type);
}

}  // namespace tqa::reduce
