#pragma once
// Preset abatement: the sub-frames of a superframe (one per active preset, all of the same
// scene) merged into one frame and a preset map. Each pixel takes the first preset, in
// the configured order and scan direction, whose corrected value lies inside that
// preset's usable range; the merged frame holds its corrected value (gain, offset,
// bad-pixel replacement and clamp applied with that preset's tables), the map its number.

#include <cstdint>

#include "tqa/typeddata.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

// UInt16 or Flt32 frames; every array of eight is indexed by preset, except presetOrder,
// the presets in the order of examination. A preset takes part when its active flag is
// set, presetOrder lists it and its sub-frame is not null; order entries above 7 name no
// preset and are passed over. Gains, offsets and bad-pixel maps may each be null for any
// preset; bad-pixel positions must lie inside the frame (tqa::reduce::IsNUCSetValid checks
// tables taken from files).
//
// Mode AbateFirstBelowUpper: the first preset whose corrected value is at most its upper
// limit, else the last one examined; any other mode scans from the end of the order for
// the first at least its lower limit, else takes the first of the order. A float NaN
// passes either test and the clamp.
//
// False, writing nothing, for another element type or when no preset takes part. count
// elements of the merged frame, count map bytes and count elements of every taking-part
// sub-frame must exist.
[[nodiscard]] TQAREDUCE_API bool Abate(EDataType type, const void* const* frames, uint32_t count, void* merged,
                                       uint8_t* presetMap, const bool* active, const uint8_t* presetOrder,
                                       const uint16_t* lowLimits, const uint16_t* highLimits, EAbateMode mode,
                                       const float* const* gains, const int16_t* const* offsets,
                                       const uint32_t* const* badPixelMaps, bool clamp, double clampMin,
                                       double clampMax) noexcept;

}  // namespace tqa::reduce
