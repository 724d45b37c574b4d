#pragma once
// Typed-array conversions over the parameter records of tqareduce/radiometric.h: counts to
// radiance, counts to temperature and radiance to temperature, each plain, with a
// selector byte per pixel, with a selector and a pixel-index list, and with a list.
//
// The source comes first, then the destination. Counts are any element type 0 to 9
// (Int8 to Flt64, UInt64 included), radiance sources Flt32 or Flt64, destinations Flt32
// or Flt64; any other code (tested as an unsigned number, so negative codes too) returns
// false with nothing read or written, every accepted pair true. Each value is brought to
// double (64-bit integers rounded to nearest), run through the record's steps in double
// and stored rounded once to the destination type. Output i goes to destination element
// i; the listed forms read the pixel at p = index[i] (source, selector and per-pixel
// background alike), the others at p = i.
//
// Per pixel: the radiance is ToRadiance of the counts with the record's coefficients and
// order, the per-pixel background at p when the record has one (else its background) and
// common.radianceScale. The temperature is, by the first method the temperature record
// allows, its table (both columns, at least 2 entries; clamped to the end entries), its
// polynomial (coefficients, order 1 or more) or Planck's law at the centre of the common
// band, each with common.tempInputScale, in common.tempType.
//
// The selector forms hold four slots: enables[s] (read as a byte, non-zero meaning on)
// and record s serve the pixels whose selector is s. A disabled slot converts its pixels
// with its radiance record's polynomial and scalar background and by band Planck; the
// records of a disabled slot are read only for the pixels that select it. A selector
// above 3 reads no record and gives a quiet NaN. The four enables are read on every call,
// even for a count of 0.

#include <cstdint>

#include "tqa/typeddata.h"
#include "tqareduce/export.h"
#include "tqareduce/radiometric.h"

namespace tqa::reduce {

[[nodiscard]] TQAREDUCE_API bool CountsToRadiance(STypedData src, STypedData dst, uint32_t count,
                                                  const SRadianceParams& radiance,
                                                  const SCommonParams& common) noexcept;
[[nodiscard]] TQAREDUCE_API bool CountsToRadiance(STypedData src, STypedData dst, const uint8_t* selector,
                                                  uint32_t count, const bool* enables, const SRadianceParams* radiance,
                                                  const SCommonParams& common) noexcept;
[[nodiscard]] TQAREDUCE_API bool CountsToRadiance(STypedData src, STypedData dst, const uint8_t* selector,
                                                  const uint32_t* index, uint32_t count, const bool* enables,
                                                  const SRadianceParams* radiance,
                                                  const SCommonParams& common) noexcept;
[[nodiscard]] TQAREDUCE_API bool CountsToRadiance(STypedData src, STypedData dst, const uint32_t* index, uint32_t count,
                                                  const SRadianceParams& radiance,
                                                  const SCommonParams& common) noexcept;

[[nodiscard]] TQAREDUCE_API bool CountsToTemperature(STypedData src, STypedData dst, uint32_t count,
                                                     const SRadianceParams& radiance,
                                                     const STemperatureParams& temperature,
                                                     const SCommonParams& common) noexcept;
[[nodiscard]] TQAREDUCE_API bool CountsToTemperature(STypedData src, STypedData dst, const uint8_t* selector,
                                                     uint32_t count, const bool* enables,
                                                     const SRadianceParams* radiance,
                                                     const STemperatureParams* temperature,
                                                     const SCommonParams& common) noexcept;
[[nodiscard]] TQAREDUCE_API bool CountsToTemperature(STypedData src, STypedData dst, const uint8_t* selector,
                                                     const uint32_t* index, uint32_t count, const bool* enables,
                                                     const SRadianceParams* radiance,
                                                     const STemperatureParams* temperature,
                                                     const SCommonParams& common) noexcept;
[[nodiscard]] TQAREDUCE_API bool CountsToTemperature(STypedData src, STypedData dst, const uint32_t* index,
                                                     uint32_t count, const SRadianceParams& radiance,
                                                     const STemperatureParams& temperature,
                                                     const SCommonParams& common) noexcept;

[[nodiscard]] TQAREDUCE_API bool RadianceToTemperature(STypedData src, STypedData dst, uint32_t count,
                                                       const STemperatureParams& temperature,
                                                       const SCommonParams& common) noexcept;
[[nodiscard]] TQAREDUCE_API bool RadianceToTemperature(STypedData src, STypedData dst, const uint8_t* selector,
                                                       uint32_t count, const bool* enables,
                                                       const STemperatureParams* temperature,
                                                       const SCommonParams& common) noexcept;
[[nodiscard]] TQAREDUCE_API bool RadianceToTemperature(STypedData src, STypedData dst, const uint8_t* selector,
                                                       const uint32_t* index, uint32_t count, const bool* enables,
                                                       const STemperatureParams* temperature,
                                                       const SCommonParams& common) noexcept;
[[nodiscard]] TQAREDUCE_API bool RadianceToTemperature(STypedData src, STypedData dst, const uint32_t* index,
                                                       uint32_t count, const STemperatureParams& temperature,
                                                       const SCommonParams& common) noexcept;

}  // namespace tqa::reduce
