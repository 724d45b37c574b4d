#pragma once
// Numeric conversions with the results the kit defines for every input.
//
// Pixel kernels convert between element types the way an x86-64 processor does
// with plain casts: a float becomes an integer by truncation toward zero through a
// signed 32-bit or 64-bit intermediate (cvttsd2si), NaN and every value whose
// truncation does not fit giving the intermediate's most negative value ("integer
// indefinite"); narrower integers keep the low bits of the intermediate. C++ leaves
// such casts undefined and compilers answer differently (constant folding saturates,
// AVX-512 conversions differ), so every kernel of every library converts through
// these helpers and never through a bare static_cast from floating point.
//
// Element intake and store go through memcpy so that unaligned and aliased pixel
// memory is read and written without undefined behaviour.

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tqa::num {

// The truncations below are written as select, convert, select: the cast only ever
// sees an in-range value, and the loops that call them vectorise (a branch around the
// cast would not, as the compiler may not speculate a conversion that could trap).

namespace detail {
// The truncation of v when in says it fits I, else I's most negative value.
template <class I, class F>
inline I trunc_if(F v, bool in) noexcept {
  const I t = static_cast<I>(in ? v : F{0});
  return in ? t : std::numeric_limits<I>::min();
}
}  // namespace detail

// Truncation toward zero to int32; NaN and out of range give INT32_MIN.
inline int32_t trunc_i32(double v) noexcept {
  // The bounds are exact doubles: every double strictly between them truncates into range.
  return detail::trunc_if<int32_t>(v, v > -2147483649.0 && v < 2147483648.0);
}
// The same for float, without widening: -2^31 is the only float in [-2^31 - 1, -2^31].
inline int32_t trunc_i32(float v) noexcept {
  return detail::trunc_if<int32_t>(v, v >= -2147483648.0f && v < 2147483648.0f);
}

// Truncation toward zero to int64; NaN and out of range give INT64_MIN.
// -2^63 is representable and in range; 2^63 is the first value out of range.
inline int64_t trunc_i64(double v) noexcept {
  return detail::trunc_if<int64_t>(v, v >= -9223372036854775808.0 && v < 9223372036854775808.0);
}
inline int64_t trunc_i64(float v) noexcept {
  return detail::trunc_if<int64_t>(v, v >= -9223372036854775808.0f && v < 9223372036854775808.0f);
}

// Truncation toward zero to uint64 as a 64-bit element store does it: below 2^63
// through int64 (negative values keep their two's complement bits), from 2^63 up to
// below 2^64 as (v - 2^63) truncated plus 2^63, and 2^64 and above, NaN and values
// below -2^63 as the bit pattern 2^63.
inline uint64_t trunc_u64(double v) noexcept {
  constexpr double two63 = 9223372036854775808.0;
  if (v >= two63 && v < 2.0 * two63) {
    return static_cast<uint64_t>(trunc_i64(v - two63)) + (uint64_t{1} << 63);
  }
  return static_cast<uint64_t>(trunc_i64(v));
}

// Low bits of an integer in another integer type (two's complement, well defined in C++20).
template <class To, class From>
constexpr To low_bits(From v) noexcept {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  return static_cast<To>(v);
}

// Floating point to integer type To, by the intermediate the kit fixes for it:
// 8, 16 and 32-bit destinations (unsigned 32 excepted) through int32, uint32 and
// int64 through int64, keeping the low bits; uint64 as trunc_u64 does it.
template <class To, class F>
inline To float_to_int(F v) noexcept {
  static_assert(std::is_floating_point_v<F> && std::is_integral_v<To>);
  if constexpr (std::is_same_v<To, uint64_t>) {
    // Widening a float is exact, so its truncation is the double's.
    return trunc_u64(static_cast<double>(v));
  } else if constexpr (sizeof(To) < 4 || std::is_same_v<To, int32_t>) {
    return low_bits<To>(trunc_i32(v));
  } else {
    return low_bits<To>(trunc_i64(v));
  }
}

// Saturating conversion for values read as settings rather than pixels: NaN gives 0,
// out of range gives the nearest limit.
template <class To, class F>
inline To saturate_to(F v) noexcept {
  static_assert(std::is_floating_point_v<F> && std::is_integral_v<To>);
  const double d = static_cast<double>(v);
  if (d != d) return To{0};
  // Limits as doubles: max() of 64-bit types rounds up to 2^63 / 2^64, so compare with >=.
  constexpr double lo = static_cast<double>(std::numeric_limits<To>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<To>::max());
  if (d <= lo) return std::numeric_limits<To>::min();
  if (d >= hi) return std::numeric_limits<To>::max();
  return static_cast<To>(d);
}

// One element of any numeric type to any numeric type, as a plain x86-64 cast:
// integers keep the low bits or extend by their own signedness, integers to floating
// point round to nearest, floating point to floating point rounds to nearest, and
// floating point to integer truncates through float_to_int.
template <class To, class From>
inline To convert(From v) noexcept {
  if constexpr (std::is_same_v<To, From>) {
    return v;
  } else if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
    return float_to_int<To>(v);
  } else {
    return static_cast<To>(v);
  }
}

// Element intake and store through memcpy (unaligned and aliased memory).
template <class T>
inline T load(const void* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
inline void store(void* p, T v) noexcept {
  std::memcpy(p, &v, sizeof(T));
}

// Bit patterns of floating-point values (NaN payloads, signed zero).
inline uint32_t bits(float v) noexcept { return load<uint32_t>(&v); }
inline uint64_t bits(double v) noexcept { return load<uint64_t>(&v); }

}  // namespace tqa::num
