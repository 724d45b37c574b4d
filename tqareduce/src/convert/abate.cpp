// The two abatement kernels, for 16-bit and float frames, behind the exported entry.
#include "tqareduce/abate.h"

#include <cmath>
#include <cstddef>

#include "tqa/numcast.h"

namespace tqa::reduce {

namespace {

constexpr uint32_t kPresets = 8;

// One preset taking part, its tables and limits resolved once per call.
template <class T>
struct Candidate {
  const T* frame;
  const float* gain;
  const int16_t* offset;
  const uint32_t* map;
  T low;
  T high;
  uint8_t preset;
};

// Written as comparisons so that a NaN passes: std::min and std::max would turn it into
// a bound.
inline float Clamp(float v, float lo, float hi) noexcept { return lo > v ? lo : (hi < v ? hi : v); }

// Halves away from zero; the fraction v - trunc(v) is exact in float.
inline float Round(float v) noexcept {
  const float t = std::trunc(v);
  if (v >= 0.0f && v - t >= 0.5f) return t + 1.0f;
  if (v < 0.0f && t - v >= 0.5f) return t - 1.0f;
  return t;
}

inline float ClampRound(float v, float lo, float hi) noexcept {
  if (lo > v) return lo;
  if (v > hi) return hi;
  return Round(v);
}

inline uint16_t Store16(float v) noexcept { return num::low_bits<uint16_t>(num::trunc_i32(v)); }

struct Bounds {
  bool clamp;
  float lo;
  float hi;
};

inline uint16_t Corrected(const Candidate<uint16_t>& c, uint32_t j, const Bounds& b) noexcept {
  const size_t q = c.map ? c.map[j] : j;
  const uint16_t s = num::load<uint16_t>(c.frame + q);
  const float fs = static_cast<float>(s);
  if (c.gain && c.offset) {
    const float g = c.gain[q], o = static_cast<float>(c.offset[q]);
    return Store16(b.clamp ? ClampRound(fs * g + o, b.lo, b.hi) : Round(fs * g) + o);
  }
  if (c.gain) {
    const float g = c.gain[q];
    return Store16(b.clamp ? ClampRound(fs * g, b.lo, b.hi) : Round(fs * g));
  }
  if (c.offset) {
    const int32_t sum = int32_t{s} + c.offset[q];
    return b.clamp ? Store16(Clamp(static_cast<float>(sum), b.lo, b.hi)) : num::low_bits<uint16_t>(sum);
  }
  return b.clamp ? Store16(Clamp(fs, b.lo, b.hi)) : s;
}

inline float Corrected(const Candidate<float>& c, uint32_t j, const Bounds& b) noexcept {
  const size_t q = c.map ? c.map[j] : j;
  float v = num::load<float>(c.frame + q);
  if (c.gain) v = v * c.gain[q];
  if (c.offset) v = v + static_cast<float>(c.offset[q]);
  return b.clamp ? Clamp(v, b.lo, b.hi) : v;
}

inline bool AtMostHigh(uint16_t v, const Candidate<uint16_t>& c) noexcept { return v <= c.high; }
inline bool AtLeastLow(uint16_t v, const Candidate<uint16_t>& c) noexcept { return v >= c.low; }
inline bool AtMostHigh(float v, const Candidate<float>& c) noexcept { return !(v > c.high); }
inline bool AtLeastLow(float v, const Candidate<float>& c) noexcept { return !(v < c.low); }

template <class T>
bool AbateTyped(const void* const* frames, uint32_t count, void* merged, uint8_t* presetMap, const bool* active,
                const uint8_t* presetOrder, const uint16_t* lowLimits, const uint16_t* highLimits, EAbateMode mode,
                const float* const* gains, const int16_t* const* offsets, const uint32_t* const* badPixelMaps,
                bool clamp, double clampMin, double clampMax) noexcept {
  Candidate<T> list[kPresets];
  uint32_t n = 0;
  for (uint32_t k = 0; k < kPresets; ++k) {
    const uint8_t p = presetOrder[k];
    // An order entry above 7 would index every eight-entry array past its end, and an
    // active preset without a sub-frame has nothing to read.
    if (p >= kPresets || !active[p] || frames[p] == nullptr) continue;
    list[n++] = Candidate<T>{static_cast<const T*>(frames[p]),
                             gains ? gains[p] : nullptr,
                             offsets ? offsets[p] : nullptr,
                             badPixelMaps ? badPixelMaps[p] : nullptr,
                             static_cast<T>(lowLimits[p]),
                             static_cast<T>(highLimits[p]),
                             p};
  }
  if (n == 0) return false;
  const Bounds bounds{clamp, static_cast<float>(clampMin), static_cast<float>(clampMax)};
  const bool forward = mode == AbateFirstBelowUpper;
  auto* out = static_cast<unsigned char*>(merged);
  for (uint32_t j = 0; j < count; ++j) {
    // The value last computed is the chosen preset's: the first that qualifies ends the
    // scan, and without one the scan ends on the fall-back position.
    T value{};
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
      at = forward ? i : n - 1 - i;
      value = Corrected(list[at], j, bounds);
      if (forward ? AtMostHigh(value, list[at]) : AtLeastLow(value, list[at])) break;
    }
    presetMap[j] = list[at].preset;
    num::store<T>(out + size_t{j} * sizeof(T), value);
  }
  return true;
}

}  // namespace

bool Abate(EDataType type, const void* const* frames, uint32_t count, void* merged, uint8_t* presetMap,
           const bool* active, const uint8_t* presetOrder, const uint16_t* lowLimits, const uint16_t* highLimits,
           EAbateMode mode, const float* const* gains, const int16_t* const* offsets,
           const uint32_t* const* badPixelMaps, bool clamp, double clampMin, double clampMax) noexcept {
  switch (type) {
    case EDataType::UInt16:
      return AbateTyped<uint16_t>(frames, count, merged, presetMap, active, presetOrder, lowLimits, highLimits, mode,
                                  gains, offsets, badPixelMaps, clamp, clampMin, clampMax);
    case EDataType::Flt32:
      return AbateTyped<float>(frames, count, merged, presetMap, active, presetOrder, lowLimits, highLimits, mode,
                               gains, offsets, badPixelMaps, clamp, clampMin, clampMax);
    default:
      return false;
  }
}

}  // namespace tqa::reduce
