/*
 * Builds a 256-level equalising map from a histogram and applies it to 16-bit samples. Equalise
 * clips each bin at the plateau, sums the bins and scales the running sums to map indices; on
 * request it also fills a table of the source values at which the indices change. The Map
 * functions then pass that map, wrapped in a Lookup, to the Store templates, so Equalise has to
 * fill the map first.
 */
#include "equalise.h"

#include "tqa/numcast.h"

namespace tqa::reduce::scale {

uint8_t IndexOf(float product) {
  const int32_t m = num::trunc_i32(product);  // NaN gives INT32_MIN, hence 0
  return static_cast<uint8_t>(m < 0 ? 0 : (m > 255 ? 255 : m));
}

// cumulative needs kValues + 1 entries, and scale, if not null, 257. Bins 10 and 30, the rest
// empty, with plateau 20 give sums 0, 10, 30: value 0 maps to 0, value 1 to 85, and later ones are
// capped at 255.
void Equalise(const uint32_t* histogram, uint32_t plateau, uint16_t lower, uint16_t upper,
              uint32_t* cumulative, uint8_t* map, uint16_t* scale) {
  cumulative[0] = 0;
  for (uint32_t k = 0; k < kValues; ++k) {
    const uint32_t c = histogram[k];
    cumulative[k + 1] = cumulative[k] + (c < plateau ? c : plateau);
  }
  // A zero total makes this infinite; 0 times infinity is NaN, so IndexOf sends every value to 0.
  const float factor = 256.0f / static_cast<float>(cumulative[kValues]);
  if (!scale) {
    for (uint32_t k = 0; k < kValues; ++k) map[k] = IndexOf(static_cast<float>(cumulative[k]) * factor);
    return;
  }

  // The limits only tighten: lower 100 with the first occupied bin at 250 gives 250.
  uint16_t lo = lower;
  uint16_t hi = upper;
  for (uint32_t k = 0; k < kValues - 1; ++k) {
    if (histogram[k] != 0) {
      if (k > lo) lo = static_cast<uint16_t>(k);
      break;
    }
  }
  for (uint32_t k = kValues - 1; k >= 1; --k) {
    if (histogram[k] != 0) {
      if (k < hi) hi = static_cast<uint16_t>(k);
      break;
    }
  }
  bool marked[257] = {};
  scale[0] = lo;
  scale[256] = hi;
  marked[0] = marked[256] = true;
  for (uint32_t k = 0; k < kValues; ++k) {
    const uint8_t m = IndexOf(static_cast<float>(cumulative[k]) * factor);
    map[k] = m;
    // Ascending k leaves the last value of index m in scale[m + 1]; skipping 255 keeps hi in
    // scale[256].
    if (m != 255) {
      scale[m + 1] = static_cast<uint16_t>(k);
      marked[m + 1] = true;
    }
  }
  // Indices that no value maps to repeat the boundary before them.
  for (int i = 1; i < 256; ++i) {
    if (!marked[i]) scale[i] = scale[i - 1];
  }
}

namespace {
// Borrows both arrays, and map needs an entry for every sample value that occurs.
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
