#pragma once
// Conversion of typed pixel data through lookup tables, and statistics of what a table
// gives for each pixel, over the ten numeric element types (EDataType 0 to 9).
//
// A table is a float array with a status-byte array beside it, indexed by a signal value.
// The index of an input element:
//   1. the element as a float: integers and doubles rounded to nearest (ties to even),
//      a double narrowed before anything else, so 2.4999999 becomes 2.5;
//   2. lo if lo > v, else hi if v > hi (both tests strict, lo first), else v rounded
//      half away from zero; a NaN fails both tests and gives 0, whatever lo and hi are.
//   For integer inputs this is the exact integer clamped to [lo, hi] (with lo > hi: lo
//   below lo, hi for everything else).
// The table value goes into the output element as tqa/numcast.h converts a float
// (truncation toward zero through int32, or int64 for UInt32 and Int64 outputs, low bits
// kept, never saturation; float copied bit for bit; double widened), and, when status is
// given, status byte i is the table's byte at the same index, with the invalid bit (0x20)
// added where a float or double element is not finite: whatever entry a NaN or an infinity
// indexes holds no value computed from it. The statistics forms hand the calculator the
// same byte.
//
// Every function returns false, writing nothing and leaving the record untouched, when an
// element type is not one of the ten numeric codes; otherwise it runs and returns true.
// Counts of ApplyLUT are taken as signed 32-bit numbers: 0 and counts of 2^31 or more
// write nothing. Beyond the types nothing is checked: the tables hold entry 0 and every
// entry from lo to hi, listed indices lie inside the input, the outputs hold count
// elements. Output i of the index-list forms belongs to list entry i (compact output).
//
// Per-preset forms pick the table pair tables[p], statuses[p] by the preset byte p of each
// pixel, unchecked, so that the pixel loop stays free of tests: a caller holding fewer
// than 256 tables passes a full array (SPresetLUTs) whose unused entries name a fallback
// pair, and a preset byte a frame brings from outside can then select nothing else.

#include <array>
#include <cstdint>

#include "tqa/typeddata.h"
#include "tqareduce/export.h"
#include "tqareduce/stats.h"

namespace tqa::reduce {

// A table pair for every value of a preset byte.
struct SPresetLUTs {
  std::array<const float*, 256> values{};
  std::array<const uint8_t*, 256> statuses{};
};

// tables[0..count) and statuses[0..count) at their presets (at most 256 taken), the
// fallback pair at every other one. statuses may be null when no status is wanted.
inline SPresetLUTs PadPresetLUTs(const float* const* tables, const uint8_t* const* statuses, uint32_t count,
                                 const float* fallback, const uint8_t* fallbackStatus) noexcept {
  SPresetLUTs luts;
  for (uint32_t p = 0; p < luts.values.size(); ++p) {
    const bool own = p < count;
    luts.values[p] = own ? tables[p] : fallback;
    luts.statuses[p] = own && statuses != nullptr ? statuses[p] : fallbackStatus;
  }
  return luts;
}

// out[i] = table[index(in[i])] for i below count, status[i] its status byte (status may be
// null, and lutStatus then too).
[[nodiscard]] TQAREDUCE_API bool ApplyLUT(STypedData in, STypedData out, uint8_t* status, uint32_t count,
                                          const float* lut, const uint8_t* lutStatus, uint16_t lo,
                                          uint16_t hi) noexcept;
// The pixels indices[0..count) of in, results packed in list order.
[[nodiscard]] TQAREDUCE_API bool ApplyLUT(STypedData in, STypedData out, uint8_t* status, const uint32_t* indices,
                                          uint32_t count, const float* lut, const uint8_t* lutStatus, uint16_t lo,
                                          uint16_t hi) noexcept;
// Pixel i through the table pair of presets[i].
[[nodiscard]] TQAREDUCE_API bool ApplyLUT(STypedData in, const uint8_t* presets, STypedData out, uint8_t* status,
                                          uint32_t count, const float* const* luts, const uint8_t* const* lutStatuses,
                                          uint16_t lo, uint16_t hi) noexcept;
// Pixel indices[i] through the table pair of presets[indices[i]], packed in list order.
[[nodiscard]] TQAREDUCE_API bool ApplyLUT(STypedData in, const uint8_t* presets, STypedData out, uint8_t* status,
                                          const uint32_t* indices, uint32_t count, const float* const* luts,
                                          const uint8_t* const* lutStatuses, uint16_t lo, uint16_t hi) noexcept;

// Statistics of the table values (widened to double) with the table's status bytes, as
// CStatsCalculator gathers them, without writing a converted frame: the same record as
// ApplyLUT into Flt32 followed by GetStats (the span form with the frame's statuses as
// its view, for the lists), but for centerValue, centerStatus, topLeftIndex and
// bottomRightIndex, which the calculator never writes. Whole-frame forms visit the width x height pixels row by row; the
// index-list forms visit indices[0..count) at x = index mod width, y = index div width
// (height unused) and refuse a width of 0, which locates nothing.
[[nodiscard]] TQAREDUCE_API bool GetStatsLUT(STypedData in, CStats& stats, uint16_t width, uint16_t height,
                                             const float* lut, const uint8_t* lutStatus, uint16_t lo,
                                             uint16_t hi) noexcept;
[[nodiscard]] TQAREDUCE_API bool GetStatsLUT(STypedData in, CStats& stats, uint16_t width, uint16_t height,
                                             const uint32_t* indices, uint32_t count, const float* lut,
                                             const uint8_t* lutStatus, uint16_t lo, uint16_t hi) noexcept;
[[nodiscard]] TQAREDUCE_API bool GetStatsLUT(STypedData in, const uint8_t* presets, CStats& stats, uint16_t width,
                                             uint16_t height, const float* const* luts,
                                             const uint8_t* const* lutStatuses, uint16_t lo, uint16_t hi) noexcept;
[[nodiscard]] TQAREDUCE_API bool GetStatsLUT(STypedData in, const uint8_t* presets, CStats& stats, uint16_t width,
                                             uint16_t height, const uint32_t* indices, uint32_t count,
                                             const float* const* luts, const uint8_t* const* lutStatuses, uint16_t lo,
                                             uint16_t hi) noexcept;

}  // namespace tqa::reduce
