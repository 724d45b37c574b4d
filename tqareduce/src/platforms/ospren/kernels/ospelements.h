#pragma once
// The element rules of the Ospren measurement kernels, shared by every kernel family of
// the measurement class: how one source element becomes an image value (which is also
// the index into the object's 16,384-entry tables), how one result becomes a destination
// element, and the 10 x 10 tables that pick the instance of a kernel template for a pair
// of element types. Intake and store are the only code in which two instances of one
// loop template differ, besides the element widths.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "convert/elementtypes.h"
#include "kernels/lut/lutkernels.h"
#include "tqa/numcast.h"
#include "tqa/typeddata.h"

namespace tqa::reduce::osp {

// The last image value, the last index of the object's tables.
inline constexpr uint16_t kLastImageValue = 16383;

// ---- Intake: one source element to an image value 0 (invalid) to 16383.

// Integers are compared in their own type, width and signedness before anything is
// narrowed: the int32 value 65,536 is above the range, not 0, and a uint32 or uint64 with
// its top bit set is a large value, not a negative one.
template <std::integral S>
constexpr uint16_t imgToLUTIndex(S v) noexcept {
  // A clamp to [0, 16383] is the rule: 0 and below give 0. Written as minimum and
  // maximum, so that loops over it vectorise and no test of validity is made twice.
  S low = v;
  if constexpr (std::is_signed_v<S>) low = v < S{0} ? S{0} : v;
  if constexpr (sizeof(S) == 1) {
    return static_cast<uint16_t>(low);  // 127 and 255 lie below the last image value
  } else {
    return static_cast<uint16_t>(low > S{kLastImageValue} ? S{kLastImageValue} : low);
  }
}

// Floating point is compared in its own precision, then truncated toward zero: values
// between 0 and 1 truncate to the invalid 0. NaN fails both comparisons and is taken to 0
// by its own test. The truncation of values outside (0, 16383) is computed and thrown
// away: tqa/numcast.h gives it a defined result for every input.
template <std::floating_point S>
inline uint16_t imgToLUTIndex(S v) noexcept {
  const bool isNaN = v != v;
  const bool invalid = isNaN | (v <= S{0});
  const bool clamped = v >= static_cast<S>(kLastImageValue);
  const auto truncated = static_cast<uint16_t>(num::trunc_i32(v));
  return invalid ? 0 : clamped ? kLastImageValue : truncated;
}

// ---- Store: a result to one destination element.

// Through the truncations of tqa/numcast.h: 8 and 16-bit destinations keep the low bits of
// the 32-bit truncation, int32 is that truncation, uint32 the low bits of the 64-bit one,
// int64 that one, uint64 the three-step rule; float rounds to nearest, double is exact. A
// float read from a table gives the same integers as its exact widening to double.
template <class D, class R>
inline D StoreElement(R r) noexcept {
  static_assert(std::is_floating_point_v<R>);
  return num::convert<D>(r);
}

// ---- Choosing the instance.

// A type code counts when it lies in 0 to 9 as an unsigned 32-bit number: the colour
// types, None and anything outside the enumeration, negative values included, do not.
inline bool IsKernelTypePair(const STypedData& dst, const STypedData& src) noexcept {
  return convert::IsElementTypePair(dst.type, src.type);
}

// Entry 10 * destination + source; the caller has checked both codes.
inline std::size_t PairEntry(const STypedData& dst, const STypedData& src) noexcept {
  return static_cast<std::size_t>(static_cast<uint32_t>(dst.type)) * convert::kNumElementTypes +
         static_cast<uint32_t>(src.type);
}

// A kernel table built at compile time from the element-type list: entry 10 * D + S holds
// pick.template operator()<D, S>().
template <class Fn, class Pick>
constexpr std::array<Fn, lut::kPairEntries> KernelTable(Pick pick) noexcept {
  return lut::PairTable<Fn>(pick);
}

}  // namespace tqa::reduce::osp
