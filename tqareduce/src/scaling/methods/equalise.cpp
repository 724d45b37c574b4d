#include "equalise.h"

#include <algorithm>

#include "tqa/numcast.h"

namespace tqa::reduce::scale {

uint8_t IndexOf(float product) {
  const int32_t m = num::trunc_i32(product);  // NaN gives INT32_MIN, hence 0
  return static_cast<uint8_t>(m < 0 ? 0 : (m > 255 ? 255 : m));
}

void Equalise(const uint32_t* histogram, uint32_t plateau, uint16_t lower, uint16_t upper,
              uint32_t* cumulative, uint8_t* map, uint16_t* scale) {
  // A tile or frame occupies few of the 65536 values: below its first occupied value the
  // cumulative count is 0 and past its last it is the total, so those runs are filled
  // with the one map entry each gives instead of being computed value by value.
  uint32_t first = 0;
  while (first < kValues && histogram[first] == 0) ++first;
  uint32_t last = kValues;  // one past the last occupied value
  while (last > first && histogram[last - 1] == 0) --last;

  std::fill(cumulative, cumulative + first + 1, 0u);
  for (uint32_t k = first; k < last; ++k) {
    const uint32_t c = histogram[k];
    cumulative[k + 1] = cumulative[k] + (c < plateau ? c : plateau);
  }
  const uint32_t total = cumulative[last];
  std::fill(cumulative + last + 1, cumulative + kValues + 1, total);
  const float factor = 256.0f / static_cast<float>(total);

  // map[k] for k < head is that of a cumulative 0, for k >= tail that of the total.
  const uint32_t head = std::min(first + 1, kValues), tail = std::max(head, std::min(last + 1, kValues));
  const uint8_t headIndex = IndexOf(0.0f * factor), tailIndex = IndexOf(static_cast<float>(total) * factor);
  std::fill(map, map + head, headIndex);
  for (uint32_t k = head; k < tail; ++k) map[k] = IndexOf(static_cast<float>(cumulative[k]) * factor);
  std::fill(map + tail, map + kValues, tailIndex);
  if (!scale) return;

  uint16_t lo = lower;
  uint16_t hi = upper;
  // The first occupied value below the last, and the last above the first.
  if (first <= kValues - 2 && first > lo) lo = static_cast<uint16_t>(first);
  if (last > first && last - 1 >= 1 && last - 1 < hi) hi = static_cast<uint16_t>(last - 1);
  bool marked[257] = {};
  scale[0] = lo;
  scale[256] = hi;
  marked[0] = marked[256] = true;
  // scale[m + 1] is the greatest value whose index is m: of each run, its last value.
  auto mark = [&](uint8_t m, uint32_t k) {
    if (m != 255) {
      scale[m + 1] = static_cast<uint16_t>(k);
      marked[m + 1] = true;
    }
  };
  mark(headIndex, head - 1);
  for (uint32_t k = head; k < tail; ++k) mark(map[k], k);
  if (tail < kValues) mark(tailIndex, kValues - 1);
  for (int i = 1; i < 256; ++i) {
    if (!marked[i]) scale[i] = scale[i - 1];
  }
}

namespace {
struct Lookup {
  const uint8_t* map;
  const uint16_t* source;
  uint8_t operator()(uint64_t i) const { return map[source[i]]; }
};
}  // namespace

void MapIndexed(const uint8_t* map, const uint16_t* source, uint32_t width, uint32_t height,
                uint64_t pitch, uint8_t* destination) {
  StoreIndexed(Lookup{map, source}, width, height, pitch, destination);
}

void MapIndexed(const uint8_t* map, const uint16_t* source, uint64_t count, uint8_t* destination) {
  StoreIndexed(Lookup{map, source}, count, destination);
}

void MapRGB(const uint8_t* map, const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
            uint8_t* destination, const SRGB* palette) {
  StoreRGB(Lookup{map, source}, width, height, pitch, destination, palette);
}

void MapRGBA(const uint8_t* map, const uint16_t* source, uint64_t count, uint32_t* destination,
             const uint32_t* palette) {
  StoreRGBA(Lookup{map, source}, count, destination, palette);
}

}  // namespace tqa::reduce::scale
