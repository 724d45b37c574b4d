#pragma once
// Conversions within one unit, shared by the converters' default operations: the element
// type changes and, for temperatures, the scale. Both return false, writing nothing,
// when a type code is not one of the ten numeric codes (colour types, None, anything
// else).

#include <cstdint>

#include "tqa/temptype.h"
#include "tqa/typeddata.h"

namespace tqa::reduce::convert {

// Whole runs: tqa::CMath::ConvertTemperature (temperature) or tqa::ConvertArray. UInt64,
// which those leave alone, by the gather tables' rules over the run instead: the scale
// changed in the source type, then the element cast (for every pair with a UInt64 side
// this is the rule the foundation's conversion states for its own types).
bool ConvertRun(STypedData in, STypedData out, uint32_t count, bool temperature, ETempType from,
                ETempType to) noexcept;
// Listed elements converted exactly as ConvertRun converts them, output compact.
bool GatherRun(STypedData in, const uint32_t* indices, uint32_t count, STypedData out, bool temperature,
               ETempType from, ETempType to) noexcept;

}  // namespace tqa::reduce::convert
