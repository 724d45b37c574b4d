#pragma once
// Counts to radiance over typed data with the polynomial of tqareduce/radiometric.h, and
// the float table of a range of 16-bit counts.
//
// The typed forms take the destination first, then the source, then the form's own
// arguments. The destination is Flt32 or Flt64; the source any of Int8 to Int64, Flt32 or
// Flt64 (never UInt64, a colour type or None). Any other pair returns false and writes
// nothing; every supported pair returns true, whatever else the call holds. Each element
// is brought to double exactly (Int64 rounded to nearest beyond 2^53), evaluated in
// double as ToRadiance does, and stored, rounded once to float for a Flt32 destination.
// An order below -2 reads and writes nothing (in the selector forms: for the elements
// whose selector carries it). Output i goes to destination element i (and status byte
// i); the listed forms read source element indices[i] and, with per-pixel arrays
// (background, selector byte), their element indices[i]. A null per-pixel background
// means none (x - 0). Each element is read and stored before the next one is read, so a
// source converts in place into a destination of the same element width.
//
// Range test (the forms with flags): the value as stored (a float for a Flt32
// destination) fails it when v <= lowLimit or v >= highLimit; it then becomes clampHigh
// (status 4) when above it, else clampLow (status 2) when below it, else stays (status
// 1). The status is OR-ed into the element's byte, which is never cleared; a value that
// passes leaves its byte unread. NaN never fails; a NaN limit disables its side; a NaN
// clamp value is never stored.
//
// Selector forms: selector byte s (0 to 255, used as it is) picks entry s of every
// per-selector array (coefficients, order, background, scale, the four limits). The
// arrays carry no length: the caller gives an entry for every selector value that occurs
// (256 cover them all). Entries are read only as the pixel's order needs them.
//
// Nothing else is checked: the caller gives every element the form reads and writes.

#include <cstdint>

#include "tqa/typeddata.h"
#include "tqareduce/export.h"
#include "tqareduce/radiometric.h"

namespace tqa::reduce {

// The forms in their numbering; each pair differs in its background only.

// 0, 1: every element; a per-pixel background (may be null), or one background.
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint32_t count, const double* coeffs,
                                            int order, const double* background, double scale) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint32_t count, const double* coeffs,
                                            int order, double background, double scale) noexcept;
// 2, 3: every element, range-tested.
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, uint32_t count,
                                            double lowLimit, double highLimit, double clampLow, double clampHigh,
                                            const double* coeffs, int order, const double* background,
                                            double scale) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, uint32_t count,
                                            double lowLimit, double highLimit, double clampLow, double clampHigh,
                                            const double* coeffs, int order, double background, double scale) noexcept;
// 4, 5: every element, range-tested, a parameter set per selector value; one background
// per selector value, or a per-pixel array (may be null) per selector value.
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint8_t* selectors,
                                            uint32_t count, const double* lowLimit, const double* highLimit,
                                            const double* clampLow, const double* clampHigh,
                                            const double* const* coeffs, const int* orders, const double* background,
                                            const double* scale) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint8_t* selectors,
                                            uint32_t count, const double* lowLimit, const double* highLimit,
                                            const double* clampLow, const double* clampHigh,
                                            const double* const* coeffs, const int* orders,
                                            const double* const* background, const double* scale) noexcept;
// 6, 7: listed elements, range-tested; the per-pixel background read at the listed position.
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint32_t* indices,
                                            uint32_t count, double lowLimit, double highLimit, double clampLow,
                                            double clampHigh, const double* coeffs, int order, const double* background,
                                            double scale) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint32_t* indices,
                                            uint32_t count, double lowLimit, double highLimit, double clampLow,
                                            double clampHigh, const double* coeffs, int order, double background,
                                            double scale) noexcept;
// 8, 9: listed elements, range-tested, a parameter set per selector value (the selector
// read at the listed position); one background, or a per-pixel array, per selector value.
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint32_t* indices,
                                            const uint8_t* selectors, uint32_t count, const double* lowLimit,
                                            const double* highLimit, const double* clampLow, const double* clampHigh,
                                            const double* const* coeffs, const int* orders, const double* background,
                                            const double* scale) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint8_t* flags, const uint32_t* indices,
                                            const uint8_t* selectors, uint32_t count, const double* lowLimit,
                                            const double* highLimit, const double* clampLow, const double* clampHigh,
                                            const double* const* coeffs, const int* orders,
                                            const double* const* background, const double* scale) noexcept;
// 10, 11: every element, a parameter set per selector value; a per-pixel background array
// (may be null) per selector value, or one background per selector value.
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, const uint8_t* selectors, uint32_t count,
                                            const double* const* coeffs, const int* orders,
                                            const double* const* background, const double* scale) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, const uint8_t* selectors, uint32_t count,
                                            const double* const* coeffs, const int* orders, const double* background,
                                            const double* scale) noexcept;
// 12, 13: listed elements; a per-pixel background (may be null) read at the listed
// position, or one background.
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices, uint32_t count,
                                            const double* coeffs, int order, const double* background,
                                            double scale) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices, uint32_t count,
                                            const double* coeffs, int order, double background, double scale) noexcept;
// 14, 15: listed elements, a parameter set per selector value; a per-pixel background
// array per selector value, or one background per selector value.
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices,
                                            const uint8_t* selectors, uint32_t count, const double* const* coeffs,
                                            const int* orders, const double* const* background,
                                            const double* scale) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices,
                                            const uint8_t* selectors, uint32_t count, const double* const* coeffs,
                                            const int* orders, const double* background, const double* scale) noexcept;

// The radiance of the counts first to last (inclusive) into table[0 ... last - first], as
// floats. Without clamp the flags (when given) become 0 and no range is tested. With
// clamp, a value v (as stored, a float) with v <= lowLimit or v >= highLimit is replaced
// by clampHigh (flag 4) when above it, else by clampLow (flag 2) when below it, else kept
// (flag 1); other values get flag 0. An order below -2 writes no entry (the flags are still
// zeroed without clamp). A last below first writes nothing. Always true.
TQAREDUCE_API bool CountsToRadiance(uint16_t first, uint16_t last, float* table, uint8_t* flags, bool clamp,
                                    double lowLimit, double highLimit, double clampLow, double clampHigh,
                                    const double* coeffs, int order, double background, double scale) noexcept;

}  // namespace tqa::reduce
