// MinMax with integer results.
#include "minmaxkernels.h"
#include "tqa/pixelops.h"

namespace tqa {

// Elements are converted to the result type before they are compared, so the extremes are those of
// the converted values. With a null pointer, a zero count or a type without a numeric index, both
// results keep their old contents.
void MinMax(STypedData data, uint64_t count, uint8_t& min, uint8_t& max) { pixels::MinMaxOf(data, count, min, max); }
void MinMax(STypedData data, uint64_t count, int16_t& min, int16_t& max) { pixels::MinMaxOf(data, count, min, max); }
void MinMax(STypedData data, uint64_t count, uint16_t& min, uint16_t& max) { pixels::MinMaxOf(data, count, min, max); }
void MinMax(STypedData data, uint64_t count, int32_t& min, int32_t& max) { pixels::MinMaxOf(data, count, min, max); }
void MinMax(STypedData data, uint64_t count, uint32_t& min, uint32_t& max) { pixels::MinMaxOf(data, count, min, max); }
void MinMax(STypedData data, uint64_t count, int64_t& min, int64_t& max) { pixels::MinMaxOf(data, count, min, max); }

}  // namespace tqa
