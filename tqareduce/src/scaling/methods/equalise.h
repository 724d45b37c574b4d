#pragma once
// Steps the scaling methods share: the clamped histogram, the plateau equalisation map
// with its scale, and the table conversions to indices, RGB and RGBA.

#include <cstdint>
#include <cstring>

#include "tqa/typeddata.h"

namespace tqa::reduce::scale {

inline constexpr uint32_t kValues = 65536;

// Counts `count` values of `row` into `histogram`: below `lower` at `lower`, else above
// `upper` at `upper`, else at the value.
inline void CountClamped(const uint16_t* row, uint64_t count, uint16_t lower, uint16_t upper,
                         uint32_t* histogram) {
  for (uint64_t i = 0; i < count; ++i) {
    uint16_t v = row[i];
    v = v < lower ? lower : (v > upper ? upper : v);
    ++histogram[v];
  }
}

// The plateau equalisation of a histogram: cumulative[k] sums the counts below k, each
// capped at `plateau`, and map[k] = cumulative[k] x 256 / total in single precision,
// truncated into 0-255 (0 when the total is 0). With `scale`, also the 16-bit value at
// each display step: scale[0] and scale[256] the effective limits, scale[i] the greatest
// value whose index is i - 1, gaps taking the entry before.
void Equalise(const uint32_t* histogram, uint32_t plateau, uint16_t lower, uint16_t upper,
              uint32_t* cumulative, uint8_t* map, uint16_t* scale);

// Index of a single-precision map product: truncated, negatives and NaN 0, above 255 255.
uint8_t IndexOf(float product);

// The conversions through a per-pixel index function index(i), i the packed position.
template <class Index>
void StoreIndexed(const Index& index, uint32_t width, uint32_t height, uint64_t pitch,
                  uint8_t* destination) {
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* out = destination + y * pitch;
    const uint64_t base = uint64_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) out[x] = index(base + x);
  }
}

template <class Index>
void StoreIndexed(const Index& index, uint64_t count, uint8_t* destination) {
  for (uint64_t i = 0; i < count; ++i) destination[i] = index(i);
}

template <class Index>
void StoreRGB(const Index& index, uint32_t width, uint32_t height, uint64_t pitch,
              uint8_t* destination, const SRGB* palette) {
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* out = destination + y * pitch;
    const uint64_t base = uint64_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) std::memcpy(out + 3 * uint64_t{x}, &palette[index(base + x)], 3);
  }
}

template <class Index>
void StoreRGBA(const Index& index, uint64_t count, uint32_t* destination, const uint32_t* palette) {
  for (uint64_t i = 0; i < count; ++i) destination[i] = palette[index(i)];
}

// The conversions of the methods with one colour map: each pixel's index is map[value].
void MapIndexed(const uint8_t* map, const uint16_t* source, uint32_t width, uint32_t height,
                uint64_t pitch, uint8_t* destination);
void MapIndexed(const uint8_t* map, const uint16_t* source, uint64_t count, uint8_t* destination);
void MapRGB(const uint8_t* map, const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
            uint8_t* destination, const SRGB* palette);
void MapRGBA(const uint8_t* map, const uint16_t* source, uint64_t count, uint32_t* destination,
             const uint32_t* palette);

}  // namespace tqa::reduce::scale
