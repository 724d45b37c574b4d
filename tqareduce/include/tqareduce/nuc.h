#pragma once
// Non-uniformity correction: each pixel multiplied by its own gain and increased by its
// own offset, optionally read from another position through a bad-pixel map, optionally
// clamped, and stored in the destination's element type.
//
// Element types handled on both sides: Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64,
// Flt32 and Flt64. Any other type on either side returns without writing.
//
// Per output element i (0 <= i < count, in increasing order):
//   j = map[i] with a map, else i; x = src[j]; the gain and the offset are read at j.
//   With a gain: v = x * gain[j] (+ offset[j]), each operation rounded on its own in
//   single precision (double precision for a Flt64 source); without a gain, v = x
//   (+ offset[j]) exactly for integer sources, in the source's precision for floats.
//   With clamp: v, min and max are compared in double when either side is Flt64, else
//   in float when either side is Flt32 or a gain is used, else as 64-bit integers; if v
//   is above max it becomes max, otherwise if it is below min it becomes min (the upper
//   bound is tested first; a NaN value passes). A NaN bound disables its side; integer
//   bounds are truncated toward zero and saturate at the 64-bit limits.
//   The store converts as tqa/numcast.h does: floating values truncate through int32
//   (int64 for UInt32 and Int64 destinations) and keep the low bits; integer values
//   keep their low bits. Nothing saturates but the clamp.
//
// The count is taken as a signed 32-bit number: 0 and counts of 2^31 or more write
// nothing. The kernels trust their tables: every position read must lie inside the
// source and inside each table given. Correction tables read from files are checked
// once, when they are taken into use, with IsNUCSetValid / AreNUCPlanesValid.
// A destination that overlaps the source or a table gives what processing one pixel
// after the other in index order gives.

#include <cstdint>

#include "tqa/typeddata.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

// Single-set form: one gain table, offset table and map (each may be null) for all pixels.
TQAREDUCE_API void ApplyNUC(STypedData dst, STypedData src, uint32_t count, const float* gains,
                            const int16_t* offsets, const uint32_t* badPixelMap, bool clamp, double minValue,
                            double maxValue) noexcept;

// Per-pixel set form: pixel i uses set setIndex[i], whose tables are gains[s], offsets[s]
// and badPixelMaps[s] (each may be null). setIndex and the three arrays are required.
TQAREDUCE_API void ApplyNUC(STypedData dst, STypedData src, const uint8_t* setIndex, uint32_t count,
                            const float* const* gains, const int16_t* const* offsets,
                            const uint32_t* const* badPixelMaps, bool clamp, double minValue,
                            double maxValue) noexcept;

// One correction set with the number of entries each of its tables holds.
struct SNUCSet {
  const float* gains = nullptr;
  uint64_t gainCount = 0;
  const int16_t* offsets = nullptr;
  uint64_t offsetCount = 0;
  const uint32_t* badPixelMap = nullptr;
  uint64_t mapCount = 0;
};

// True when ApplyNUC over count output elements of a source of sourceCount elements reads
// only inside the source and the set's tables: the map (when given) has an entry for
// every output element, and every position read is below sourceCount and below the
// length of each table given.
TQAREDUCE_API bool IsNUCSetValid(const SNUCSet& set, uint32_t count, uint64_t sourceCount) noexcept;

// The same for the per-pixel set form: every set byte of the count pixels names one of
// the setCount sets, and each set named is valid as above.
TQAREDUCE_API bool AreNUCPlanesValid(const uint8_t* setIndex, uint32_t count, const SNUCSet* sets,
                                     uint32_t setCount, uint64_t sourceCount) noexcept;

}  // namespace tqa::reduce
