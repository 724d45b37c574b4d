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
// An order below -2 reads and writes nothing. Output i goes to destination element i;
// the listed forms read source element indices[i] and, with a per-pixel background,
// background element indices[i]. A null per-pixel background means none (x - 0). Each
// element is read and stored before the next one is read, so a source converts in place
// into a destination of the same element width. Nothing else is checked: the caller
// gives every element the form reads and writes.

#include <cstdint>

#include "tqa/typeddata.h"
#include "tqareduce/export.h"
#include "tqareduce/radiometric.h"

namespace tqa::reduce {

// Every element, a per-pixel background (may be null).
TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint32_t count, const double* coeffs, int order,
                              const double* background, double scale) noexcept;
// Every element, one background.
TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, uint32_t count, const double* coeffs, int order,
                              double background, double scale) noexcept;
// Listed elements, a per-pixel background (may be null) read at the listed position.
TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices, uint32_t count,
                              const double* coeffs, int order, const double* background, double scale) noexcept;
// Listed elements, one background.
TQAREDUCE_API bool ToRadiance(STypedData dst, STypedData src, const uint32_t* indices, uint32_t count,
                              const double* coeffs, int order, double background, double scale) noexcept;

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
