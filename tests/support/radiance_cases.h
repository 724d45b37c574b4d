/*
 * Gives the counts-to-radiance tests their shared inputs and one entry to every overload under
 * test. A test walks the type pairs at compile time, draws source values with the extremes planted
 * among random ones, and can compare buffers as raw bytes. It then picks a form number, sets the
 * arguments that form reads and lets CallForm choose the overload. The predicates at the end
 * repeat in numbers what the switch in CallForm spells out, so a form that is added or renumbered
 * has to change in both.
 */
#pragma once
// The element types of the counts-to-radiance tests: the nine source types with both
// destinations, their type codes, and source values that show each type's extremes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernelpaths.h"
#include "tqa/cpufeatures.h"
#include "tqa/typeddata.h"
#include "tqareduce/radiance.h"

namespace radiancecases {

using tqa::EDataType;

inline constexpr unsigned char kCanary = 0xA5;

using Sources = std::tuple<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, float, double>;

// f.template operator()<Src, Dst>() for the 18 supported pairs.
template <class F, size_t... I>
void ForEachPairImpl(F&& f, std::index_sequence<I...>) {
  (f.template operator()<std::tuple_element_t<I, Sources>, float>(), ...);
  (f.template operator()<std::tuple_element_t<I, Sources>, double>(), ...);
}
template <class F>
void ForEachPair(F&& f) {
  // f goes on as an lvalue, so one functor object sees all the pairs and may gather state. The
  // nine sources come first with float as destination, then again with double.
  ForEachPairImpl(f, std::make_index_sequence<std::tuple_size_v<Sources>>{});
}

template <class T>
constexpr EDataType Code() {
  // The last branch counts signed and unsigned in pairs by size: uint16_t gives 1 + 2 * 1 = 3,
  // int32_t gives 0 + 2 * 2 = 4. int64_t needs its own branch before it, as it would otherwise
  // also get 4.
  constexpr int i = [] {
    if constexpr (std::is_same_v<T, float>) return 8;
    else if constexpr (std::is_same_v<T, double>) return 9;
    else if constexpr (std::is_same_v<T, int64_t>) return 6;
    else return (std::is_signed_v<T> ? 0 : 1) + 2 * (sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2);
  }();
  return static_cast<EDataType>(i);
}

// Values of each type with its extremes, a zero and (floating) NaN and infinities.
template <class T>
std::vector<T> SourceValues(std::mt19937_64& rng, size_t n) {
  // n must be at least 3 for the small integers, 5 for floating types and 6 for int64_t, since the
  // planted elements below are written without a size check.
  std::vector<T> v(n);
  for (auto& e : v) {
    if constexpr (std::is_integral_v<T>) {
      e = static_cast<T>(rng());
      // About a third of the integers become small, from -20 to 20. In an unsigned type the
      // negative ones wrap to the top of the range, so -1 in uint8_t is 255.
      if (rng() % 3 == 0) e = static_cast<T>(static_cast<int64_t>(rng() % 41) - 20);
    } else {
      e = static_cast<T>(std::uniform_real_distribution<double>(-300, 300)(rng));
    }
  }
  v[0] = std::numeric_limits<T>::max();
  // lowest() and not min(), which for floating types is the smallest positive normal value.
  v[1] = std::numeric_limits<T>::lowest();
  v[2] = 0;
  if constexpr (std::is_floating_point_v<T>) {
    v[3] = std::numeric_limits<T>::quiet_NaN();
    v[4] = std::numeric_limits<T>::infinity();
  }
  // 2^53 + 1 is the first positive integer a double cannot hold; converted, it rounds to 2^53.
  if constexpr (std::is_same_v<T, int64_t>) v[5] = (int64_t{1} << 53) + 1;
  // Spreads the planted values over the whole vector, so a test must not expect them at fixed
  // indices.
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

template <class Dst>
std::vector<unsigned char> Bytes(const std::vector<Dst>& v) {
  // Bytes tell apart what == on doubles does not, such as 0.0 and -0.0, and let equal NaNs match.
  std::vector<unsigned char> b(v.size() * sizeof(Dst));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Every argument any form takes; CallForm passes each form the ones it has, in its order.
struct FormArgs {
  // CallForm hands pointers on unchecked, so a test sets each one its form reads.
  uint8_t* flags = nullptr;
  const uint32_t* indices = nullptr;
  const uint8_t* selectors = nullptr;
  uint32_t count = 0;
  // One set for the call.
  double lowLimit = 0, highLimit = 0, clampLow = 0, clampHigh = 0;
  const double* coeffs = nullptr;
  int order = 0;
  const double* pixelBackground = nullptr;
  double background = 0;
  double scale = 1;
  // One set per selector value.
  const double *lowLimits = nullptr, *highLimits = nullptr, *clampLows = nullptr, *clampHighs = nullptr;
  const double* const* coeffSets = nullptr;
  const int* orders = nullptr;
  const double* const* pixelBackgrounds = nullptr;
  const double* backgrounds = nullptr;
  const double* scales = nullptr;
};

inline constexpr int kForms = 16;

// The kernels' paths: element by element, and the AVX2 path of the whole-frame forms
// (taken where the buffers are apart).
inline std::vector<tqatest::KernelPath> Paths() { return {{"baseline", 0}, {"avx2", tqa::kCpuAvx2}}; }

// The form's overload of tqa::reduce::ToRadiance (form numbers 0 to 15).
inline bool CallForm(int form, tqa::STypedData d, tqa::STypedData s, const FormArgs& a) {
  using tqa::reduce::ToRadiance;
  switch (form) {
    // Cases 0 and 1 differ only in the background's type: a pointer selects the per-pixel
    // overload, a double the single value.
    case 0: return ToRadiance(d, s, a.count, a.coeffs, a.order, a.pixelBackground, a.scale);
    case 1: return ToRadiance(d, s, a.count, a.coeffs, a.order, a.background, a.scale);
    case 2:
      return ToRadiance(d, s, a.flags, a.count, a.lowLimit, a.highLimit, a.clampLow, a.clampHigh, a.coeffs, a.order,
                        a.pixelBackground, a.scale);
    case 3:
      return ToRadiance(d, s, a.flags, a.count, a.lowLimit, a.highLimit, a.clampLow, a.clampHigh, a.coeffs, a.order,
                        a.background, a.scale);
    case 4:
      return ToRadiance(d, s, a.flags, a.selectors, a.count, a.lowLimits, a.highLimits, a.clampLows, a.clampHighs,
                        a.coeffSets, a.orders, a.backgrounds, a.scales);
    case 5:
      return ToRadiance(d, s, a.flags, a.selectors, a.count, a.lowLimits, a.highLimits, a.clampLows, a.clampHighs,
                        a.coeffSets, a.orders, a.pixelBackgrounds, a.scales);
    case 6:
      return ToRadiance(d, s, a.flags, a.indices, a.count, a.lowLimit, a.highLimit, a.clampLow, a.clampHigh, a.coeffs,
                        a.order, a.pixelBackground, a.scale);
    case 7:
      return ToRadiance(d, s, a.flags, a.indices, a.count, a.lowLimit, a.highLimit, a.clampLow, a.clampHigh, a.coeffs,
                        a.order, a.background, a.scale);
    case 8:
      return ToRadiance(d, s, a.flags, a.indices, a.selectors, a.count, a.lowLimits, a.highLimits, a.clampLows,
                        a.clampHighs, a.coeffSets, a.orders, a.backgrounds, a.scales);
    case 9:
      return ToRadiance(d, s, a.flags, a.indices, a.selectors, a.count, a.lowLimits, a.highLimits, a.clampLows,
                        a.clampHighs, a.coeffSets, a.orders, a.pixelBackgrounds, a.scales);
    case 10: return ToRadiance(d, s, a.selectors, a.count, a.coeffSets, a.orders, a.pixelBackgrounds, a.scales);
    case 11: return ToRadiance(d, s, a.selectors, a.count, a.coeffSets, a.orders, a.backgrounds, a.scales);
    case 12: return ToRadiance(d, s, a.indices, a.count, a.coeffs, a.order, a.pixelBackground, a.scale);
    case 13: return ToRadiance(d, s, a.indices, a.count, a.coeffs, a.order, a.background, a.scale);
    case 14:
      return ToRadiance(d, s, a.indices, a.selectors, a.count, a.coeffSets, a.orders, a.pixelBackgrounds, a.scales);
    // Form 15, and also any number outside 0 to 15, ends here.
    default:
      return ToRadiance(d, s, a.indices, a.selectors, a.count, a.coeffSets, a.orders, a.backgrounds, a.scales);
  }
}

// What a form has: status bytes, an index list, selector bytes, a per-pixel background.
inline bool HasFlags(int form) { return form >= 2 && form <= 9; }
inline bool IsListed(int form) { return (form >= 6 && form <= 9) || form >= 12; }
inline bool HasSelectors(int form) { return (form >= 4 && form <= 5) || (form >= 8 && form <= 11) || form >= 14; }
inline bool HasPixelBackground(int form) {
  // Listed one by one because parity does not hold: the per-pixel form is the even one of its
  // pair, except in 4/5 and 8/9.
  switch (form) {
    case 0: case 2: case 5: case 6: case 9: case 10: case 12: case 14: return true;
    default: return false;
  }
}

}  // namespace radiancecases
