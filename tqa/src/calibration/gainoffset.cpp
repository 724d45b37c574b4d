// Gain and offset correction kernels: one loop over the element type, for the tables
// present, compiled for the baseline and for AVX2.

#include "calibration/gainoffset.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "pixels/elementtypes.h"
#include "platform/cpu.h"
#include "tqa/numcast.h"

namespace tqa {

namespace gainoffset {

// Integers from 8 to 32 bits: with lower <= upper, limiting before rounding gives what
// rounding before limiting gives (rounding is monotonic and keeps the integer bounds),
// and the rounded value then fits a plain truncation, which the compiler vectorises.
// For 8 and 16 bits all of it is exact in single precision: the bounds are floats, and
// a limited value plus or minus 0.5 stays below 2^23. A NaN value picks lower.
template <class T>
inline constexpr bool kNarrow = std::is_integral_v<T> && sizeof(T) <= 4;

template <class T, class F>
inline T RoundLimitedNarrow(F v, F lo, F hi) {
  // Selects the compiler turns into max and min, and a rounding without branches: -0.0
  // takes -0.5 where the rules add 0.5, and both truncate to 0.
  F c = v > lo ? v : lo;
  c = c < hi ? c : hi;
  const F r = c + std::copysign(F(0.5), c);
  // r lies within [lower - 0.5, upper + 0.5], so the truncation is in range.
  if constexpr (std::is_same_v<T, uint32_t>) {
    return static_cast<T>(static_cast<int64_t>(r));
  } else {
    return static_cast<T>(static_cast<int32_t>(r));
  }
}

// Any integer type and any bounds, step by step: round within +-1e18, then limit.
template <class T>
inline T RoundLimited(double v, T lower, T upper) {
  if (v > -1e18 && v < 1e18) v = static_cast<double>(num::trunc_i64(v >= 0 ? v + 0.5 : v - 0.5));
  if (!(v > static_cast<double>(lower))) return lower;
  if (v >= static_cast<double>(upper)) return upper;
  if constexpr (std::is_same_v<T, uint64_t>) {
    return num::trunc_u64(v);
  } else {
    return num::low_bits<T>(num::trunc_i64(v));
  }
}

template <class T>
inline T Limited(T v, T lower, T upper) {
  return v <= lower ? lower : (v >= upper ? upper : v);
}

template <class T, bool kGain, bool kOffset, bool kFast>
[[gnu::always_inline]] inline void Loop(T* __restrict data, uint32_t count, const float* __restrict gains,
                                        const int16_t* __restrict offsets, T lower, T upper) {
  // The working precision of the limits: single for 8 and 16 bits, else double.
  using W = std::conditional_t<(sizeof(T) <= 2), float, double>;
  [[maybe_unused]] W lo = static_cast<W>(lower), hi = static_cast<W>(upper);
  if constexpr (kFast) {
    // Bounds the optimiser cannot see through. Known bounds (the type's limits, as the
    // legacy images pass) let it fold the limited cases into constants, which leaves the
    // rounding on one path only; an operation that may raise a floating-point exception
    // is then not evaluated on the other paths, and the loop stays scalar.
    asm("" : "+x"(lo), "+x"(hi));
  }
  for (uint32_t i = 0; i < count; ++i) {
    if constexpr (std::is_integral_v<T>) {
      float f = static_cast<float>(data[i]);
      if constexpr (kGain) f = f * gains[i];
      if constexpr (kOffset) f = f + static_cast<float>(offsets[i]);
      if constexpr (kFast) {
        data[i] = RoundLimitedNarrow<T, W>(static_cast<W>(f), lo, hi);
      } else {
        data[i] = RoundLimited<T>(static_cast<double>(f), lower, upper);
      }
    } else {
      T v = data[i];
      if constexpr (kGain) v = v * static_cast<T>(gains[i]);
      if constexpr (kOffset) v = v + static_cast<T>(offsets[i]);
      data[i] = Limited(v, lower, upper);
    }
  }
}

// The same loop for the baseline and for AVX2, chosen at run time; both give the same
// bits (no contraction, the same conversions).
template <class T, bool kGain, bool kOffset, bool kFast>
void Run(T* data, uint32_t count, const float* gains, const int16_t* offsets, T lower, T upper) {
  Loop<T, kGain, kOffset, kFast>(data, count, gains, offsets, lower, upper);
}
template <class T, bool kGain, bool kOffset, bool kFast>
[[gnu::target("avx2")]] void RunAvx2(T* data, uint32_t count, const float* gains, const int16_t* offsets, T lower,
                                     T upper) {
  Loop<T, kGain, kOffset, kFast>(data, count, gains, offsets, lower, upper);
}

template <class T, bool kGain, bool kOffset, bool kFast>
void Dispatch(T* data, uint32_t count, const float* gains, const int16_t* offsets, T lower, T upper) {
  if (platform::CpuHas(platform::kCpuAvx2)) {
    RunAvx2<T, kGain, kOffset, kFast>(data, count, gains, offsets, lower, upper);
  } else {
    Run<T, kGain, kOffset, kFast>(data, count, gains, offsets, lower, upper);
  }
}

template <class T, bool kGain, bool kOffset>
void Choose(T* data, uint32_t count, const float* gains, const int16_t* offsets, T lower, T upper) {
  if constexpr (kNarrow<T>) {
    if (lower <= upper) return Dispatch<T, kGain, kOffset, true>(data, count, gains, offsets, lower, upper);
  }
  Dispatch<T, kGain, kOffset, false>(data, count, gains, offsets, lower, upper);
}

}  // namespace gainoffset

template <class T>
void ApplyGainOffset(T* data, uint32_t count, const float* gains, const int16_t* offsets, std::type_identity_t<T> lower,
                     std::type_identity_t<T> upper) {
  if (gains && offsets) {
    gainoffset::Choose<T, true, true>(data, count, gains, offsets, lower, upper);
  } else if (gains) {
    gainoffset::Choose<T, true, false>(data, count, gains, offsets, lower, upper);
  } else if (offsets) {
    gainoffset::Choose<T, false, true>(data, count, gains, offsets, lower, upper);
  } else {
    gainoffset::Choose<T, false, false>(data, count, gains, offsets, lower, upper);
  }
}

// The ten numeric element types, in EDataType order.
static_assert(pixels::NumericTypes::size == 10);
template void ApplyGainOffset<int8_t>(int8_t*, uint32_t, const float*, const int16_t*, int8_t, int8_t);
template void ApplyGainOffset<uint8_t>(uint8_t*, uint32_t, const float*, const int16_t*, uint8_t, uint8_t);
template void ApplyGainOffset<int16_t>(int16_t*, uint32_t, const float*, const int16_t*, int16_t, int16_t);
template void ApplyGainOffset<uint16_t>(uint16_t*, uint32_t, const float*, const int16_t*, uint16_t, uint16_t);
template void ApplyGainOffset<int32_t>(int32_t*, uint32_t, const float*, const int16_t*, int32_t, int32_t);
template void ApplyGainOffset<uint32_t>(uint32_t*, uint32_t, const float*, const int16_t*, uint32_t, uint32_t);
template void ApplyGainOffset<int64_t>(int64_t*, uint32_t, const float*, const int16_t*, int64_t, int64_t);
template void ApplyGainOffset<uint64_t>(uint64_t*, uint32_t, const float*, const int16_t*, uint64_t, uint64_t);
template void ApplyGainOffset<float>(float*, uint32_t, const float*, const int16_t*, float, float);
template void ApplyGainOffset<double>(double*, uint32_t, const float*, const int16_t*, double, double);

}  // namespace tqa
