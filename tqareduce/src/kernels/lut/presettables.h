#pragma once
// The frame forms of the converters that keep one lookup table (and status table) of
// 16,384 entries per calibrated preset. The kernels serve element types 0 to 9 only, and
// the per-preset kernels pick a table by each pixel's preset byte unchecked, so a frame
// must name only presets the converter holds tables for; those checks come before any
// table is filled.
//
// A converter C offers UpdateLUT(preset) -> bool, table(preset) and statusTable(preset).

#include <algorithm>
#include <cstdint>

#include "tqa/numcast.h"
#include "tqa/typeddata.h"
#include "tqareduce/lut.h"

namespace tqa::reduce::convert {

inline constexpr uint16_t kLastTableCount = 16383;

inline bool LookupTypesServed(STypedData a, STypedData b) noexcept {
  return static_cast<uint32_t>(a.type) <= 9 && static_cast<uint32_t>(b.type) <= 9;
}

// Every one of count preset bytes is below limit (none to read is true); a null array
// with bytes to read is false.
inline bool PresetBytesBelow(const uint8_t* presets, uint32_t count, uint8_t limit) noexcept {
  if (count == 0) return true;
  return presets != nullptr && *std::max_element(presets, presets + count) < limit;
}

// The same for the bytes an index list names.
inline bool PresetBytesBelow(const uint8_t* presets, const uint32_t* indices, uint32_t count, uint8_t limit) noexcept {
  if (count == 0) return true;
  if (presets == nullptr || indices == nullptr) return false;
  uint8_t highest = 0;
  for (uint32_t i = 0; i < count; ++i) highest = std::max(highest, presets[indices[i]]);
  return highest < limit;
}

// A base value as a count: truncated toward zero through 32 bits, its low 16 bits.
inline uint16_t CountOfBase(float value) noexcept {
  return static_cast<uint16_t>(static_cast<uint32_t>(num::trunc_i32(value)) & 0xFFFFu);
}

// Every pixel through the table of one preset.
template <class C>
bool FrameThroughTable(C& c, uint8_t preset, STypedData in, STypedData out, uint8_t* status, uint32_t count) {
  if (!LookupTypesServed(in, out) || !c.UpdateLUT(preset)) return false;
  return ApplyLUT(in, out, status, count, c.table(preset), c.statusTable(preset), 0, kLastTableCount);
}

template <class C>
bool FrameThroughTable(C& c, uint8_t preset, STypedData in, const uint32_t* indices, uint32_t count, STypedData out,
                       uint8_t* status) {
  if (!LookupTypesServed(in, out) || !c.UpdateLUT(preset)) return false;
  return ApplyLUT(in, out, status, indices, count, c.table(preset), c.statusTable(preset), 0, kLastTableCount);
}

// The tables of presets 0 to N - 1, each brought up to date.
template <uint8_t N, class C>
bool AllTables(C& c, const float* (&values)[N], const uint8_t* (&statuses)[N]) {
  for (uint8_t p = 0; p < N; ++p) {
    if (!c.UpdateLUT(p)) return false;
    values[p] = c.table(p);
    statuses[p] = c.statusTable(p);
  }
  return true;
}

// Every pixel through the table of its own preset, presets 0 to N - 1.
template <uint8_t N, class C>
bool FrameThroughPresetTables(C& c, STypedData in, const uint8_t* presets, STypedData out, uint8_t* status,
                              uint32_t count) {
  if (!LookupTypesServed(in, out) || !PresetBytesBelow(presets, count, N)) return false;
  const float* values[N];
  const uint8_t* statuses[N];
  if (!AllTables<N>(c, values, statuses)) return false;
  return ApplyLUT(in, presets, out, status, count, values, statuses, 0, kLastTableCount);
}

template <uint8_t N, class C>
bool FrameThroughPresetTables(C& c, STypedData in, const uint8_t* presets, const uint32_t* indices, uint32_t count,
                              STypedData out, uint8_t* status) {
  if (!LookupTypesServed(in, out) || !PresetBytesBelow(presets, indices, count, N)) return false;
  const float* values[N];
  const uint8_t* statuses[N];
  if (!AllTables<N>(c, values, statuses)) return false;
  return ApplyLUT(in, presets, out, status, indices, count, values, statuses, 0, kLastTableCount);
}

}  // namespace tqa::reduce::convert
