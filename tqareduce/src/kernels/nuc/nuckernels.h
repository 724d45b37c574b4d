#pragma once
// The NUC kernel family: one template per (destination, source) element pair, each with
// a single-set form of sixteen loops (clamp x map x gain x offset, chosen once per call)
// and a per-pixel set form of two (clamp or not). A row of kernels per destination type
// is instantiated in its own translation unit (nuc_to_<type>.cpp), so that the rows
// compile in parallel.
//
// Every loop computes one pixel through Pixel() below; the loops differ only in what
// they know of their memory. The serial loop reads and writes through memcpy (no
// aliasing assumptions), so an overlapping destination sees the values already written
// for earlier pixels. The disjoint loop is the same code over __restrict pointers, run
// only when the destination overlaps neither the source nor a table in use; the
// compiler vectorises it, and vectorisation cannot change a bit of the result: every
// operation is an IEEE operation on one element, without contraction into fused
// multiply-add (-ffp-contract=off), and the conversions to integers go through
// tqa/numcast.h, whose select-convert-select form never converts an out-of-range value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "nucsse2.h"
#include "tqa/numcast.h"
#include "tqa/typeddata.h"

namespace tqa::reduce::nuc {

using Byte = unsigned char;

template <class... T>
struct TypeList {};

// The element types handled, in EDataType order with UInt64 left out.
using ElementTypes = TypeList<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, float, double>;
inline constexpr std::size_t kTypeCount = 9;

// Position of type in ElementTypes, or -1.
constexpr int TypeIndex(EDataType type) noexcept {
  const auto v = static_cast<int32_t>(type);
  if (v >= 0 && v <= 6) return v;
  if (v == 8 || v == 9) return v - 1;
  return -1;
}

// The clamp bounds of one call in each type a value can be compared in. Float bounds
// are min and max rounded to nearest (beyond the float range an infinity; a NaN stays
// NaN and so never compares true). Integer bounds truncate toward zero and saturate at
// the 64-bit limits; a NaN bound becomes the limit that no value passes, so that NaN
// disables its side in every clamp type alike.
struct Bounds {
  float lo32;
  float hi32;
  double lo64;
  double hi64;
  int64_t loInt;
  int64_t hiInt;
};

inline Bounds MakeBounds(double minValue, double maxValue) noexcept {
  Bounds b;
  b.lo32 = static_cast<float>(minValue);
  b.hi32 = static_cast<float>(maxValue);
  b.lo64 = minValue;
  b.hi64 = maxValue;
  b.loInt = minValue != minValue ? std::numeric_limits<int64_t>::min() : num::saturate_to<int64_t>(minValue);
  b.hiInt = maxValue != maxValue ? std::numeric_limits<int64_t>::max() : num::saturate_to<int64_t>(maxValue);
  return b;
}

template <class C>
[[gnu::always_inline]] inline C Lower(const Bounds& b) noexcept {
  if constexpr (std::is_same_v<C, float>) return b.lo32;
  else if constexpr (std::is_same_v<C, double>) return b.lo64;
  else return b.loInt;
}
template <class C>
[[gnu::always_inline]] inline C Upper(const Bounds& b) noexcept {
  if constexpr (std::is_same_v<C, float>) return b.hi32;
  else if constexpr (std::is_same_v<C, double>) return b.hi64;
  else return b.hiInt;
}

// The type of the corrected value: with a gain the working precision (double for a
// double source, float for every other); without a gain the exact integer for integer
// sources and the source's own type for floating ones.
template <class S, bool Gain>
using ValueType = std::conditional_t<
    Gain, std::conditional_t<std::is_same_v<S, double>, double, float>,
    std::conditional_t<std::is_integral_v<S>, int64_t, S>>;

// The type the clamp compares in: double when either side is double, else float when
// either side is float or a gain is used, else the 64-bit integer.
template <class D, class S, bool Gain>
using ClampType = std::conditional_t<
    std::is_same_v<S, double> || std::is_same_v<D, double>, double,
    std::conditional_t<std::is_same_v<S, float> || std::is_same_v<D, float> || Gain, float, int64_t>>;

// The corrected value. An integer source plus its offset is exact: no sum of a source of
// 32 bits or less leaves int64. An int64 source can: without a clamp the sum wraps, which
// keeps the low bits that the exact sum would store; with a clamp it saturates, which
// compares with every bound as the exact sum would.
template <class S, bool Gain, bool Offset, bool Saturate>
[[gnu::always_inline]] inline ValueType<S, Gain> Corrected(S x, float gain, int16_t offset) noexcept {
  using V = ValueType<S, Gain>;
  if constexpr (Gain) {
    V v = static_cast<V>(x) * static_cast<V>(gain);
    if constexpr (Offset) v = v + static_cast<V>(offset);
    return v;
  } else if constexpr (!Offset) {
    return static_cast<V>(x);
  } else if constexpr (std::is_same_v<S, int64_t>) {
    int64_t sum;
    if (!__builtin_add_overflow(x, int64_t{offset}, &sum)) return sum;
    if constexpr (Saturate) {
      return offset < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    } else {
      return sum;  // the wrapped sum
    }
  } else if constexpr (std::is_integral_v<S>) {
    return static_cast<int64_t>(x) + offset;
  } else {
    return x + static_cast<S>(offset);
  }
}

// One output element from its source element, gain and offset.
template <class D, class S, bool Clamp, bool Gain, bool Offset>
[[gnu::always_inline]] inline D Pixel(S x, float gain, int16_t offset, const Bounds& b) noexcept {
  const auto v = Corrected<S, Gain, Offset, Clamp>(x, gain, offset);
  if constexpr (Clamp) {
    using C = ClampType<D, S, Gain>;
    // Never a floating value into the integer clamp type.
    static_assert(std::is_floating_point_v<C> || std::is_integral_v<decltype(v)>);
    const C c = static_cast<C>(v);
    const C hi = Upper<C>(b);
    const C lo = Lower<C>(b);
    return num::convert<D>(hi < c ? hi : (c < lo ? lo : c));
  } else {
    return num::convert<D>(v);
  }
}

// Pixel i of the single-set form; the pointers are untyped so that any alignment and
// any overlap is read as it is.
template <class D, class S, bool Clamp, bool Map, bool Gain, bool Offset>
[[gnu::always_inline]] inline void SetStep(Byte* d, const Byte* s, const Byte* g, const Byte* o, const Byte* m,
                                           std::size_t i, const Bounds& b) noexcept {
  const std::size_t j = Map ? num::load<uint32_t>(m + i * sizeof(uint32_t)) : i;
  const float gain = Gain ? num::load<float>(g + j * sizeof(float)) : 0.0f;
  const int16_t offset = Offset ? num::load<int16_t>(o + j * sizeof(int16_t)) : int16_t{0};
  num::store<D>(d + i * sizeof(D), Pixel<D, S, Clamp, Gain, Offset>(num::load<S>(s + j * sizeof(S)), gain, offset, b));
}

template <class D, class S, bool Clamp, bool Map, bool Gain, bool Offset>
void SetSerial(Byte* d, const Byte* s, const Byte* g, const Byte* o, const Byte* m, std::size_t n,
               const Bounds& b) noexcept {
  for (std::size_t i = 0; i < n; ++i) SetStep<D, S, Clamp, Map, Gain, Offset>(d, s, g, o, m, i, b);
}

// The loop the compiler vectorises for the baseline (SSE2), after the hand-written SSE2
// steps where there are some (nucsse2.h). A wider clone of it (the same function under
// [[gnu::target("avx2")]], chosen once by the CPU detector) gives the same bits and plugs
// in at SetDisjoint below.
template <class D, class S, bool Clamp, bool Gain, bool Offset>
[[gnu::noinline]] void SetDisjointBaseline(Byte* __restrict d, const Byte* __restrict s, const Byte* __restrict g,
                                           const Byte* __restrict o, std::size_t n, const Bounds bounds) noexcept {
  const Bounds b = bounds;
  std::size_t i = 0;
  if constexpr (kHasSse2Block<D, S, Gain>) i = Sse2Block16<D, S, Clamp, Offset>(d, s, g, o, n, b.lo32, b.hi32);
  for (; i < n; ++i) SetStep<D, S, Clamp, false, Gain, Offset>(d, s, g, o, nullptr, i, b);
}

inline bool Apart(const Byte* a, std::size_t aBytes, const Byte* b, std::size_t bBytes) noexcept {
  const auto pa = reinterpret_cast<std::uintptr_t>(a);
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa + aBytes <= pb || pb + bBytes <= pa;
}

template <class D, class S, bool Clamp, bool Gain, bool Offset>
inline void SetDisjoint(Byte* d, const Byte* s, const Byte* g, const Byte* o, std::size_t n, const Bounds& b) noexcept {
  SetDisjointBaseline<D, S, Clamp, Gain, Offset>(d, s, g, o, n, b);
}

// One of the sixteen loops. Only contiguous runs (no map) have a disjoint form: a map
// reads the source in an order no vector load follows.
template <class D, class S, bool Clamp, bool Map, bool Gain, bool Offset>
void SetLoop(Byte* d, const Byte* s, const Byte* g, const Byte* o, const Byte* m, std::size_t n,
             const Bounds& b) noexcept {
  if constexpr (!Map) {
    const std::size_t db = n * sizeof(D);
    if (Apart(d, db, s, n * sizeof(S)) && (!Gain || Apart(d, db, g, n * sizeof(float))) &&
        (!Offset || Apart(d, db, o, n * sizeof(int16_t)))) {
      SetDisjoint<D, S, Clamp, Gain, Offset>(d, s, g, o, n, b);
      return;
    }
  }
  SetSerial<D, S, Clamp, Map, Gain, Offset>(d, s, g, o, m, n, b);
}

using LoopFn = void (*)(Byte* d, const Byte* s, const Byte* g, const Byte* o, const Byte* m, std::size_t n,
                        const Bounds& b) noexcept;

// Loop index: clamp 8, map 4, gain 2, offset 1.
template <class D, class S, std::size_t... K>
constexpr std::array<LoopFn, sizeof...(K)> SetLoops(std::index_sequence<K...>) {
  return {&SetLoop<D, S, (K & 8) != 0, (K & 4) != 0, (K & 2) != 0, (K & 1) != 0>...};
}

// A count of 2^31 or more is a negative signed count: nothing is written.
inline bool CountApplies(uint32_t count) noexcept { return count != 0 && count <= 0x7FFFFFFFu; }

template <class D, class S>
void ApplySet(void* dst, const void* src, uint32_t count, const float* gains, const int16_t* offsets,
              const uint32_t* map, bool clamp, double minValue, double maxValue) noexcept {
  if (!CountApplies(count)) return;
  static constexpr auto loops = SetLoops<D, S>(std::make_index_sequence<16>{});
  const std::size_t k = (clamp ? 8u : 0u) | (map ? 4u : 0u) | (gains ? 2u : 0u) | (offsets ? 1u : 0u);
  loops[k](static_cast<Byte*>(dst), static_cast<const Byte*>(src), reinterpret_cast<const Byte*>(gains),
           reinterpret_cast<const Byte*>(offsets), reinterpret_cast<const Byte*>(map), count,
           MakeBounds(minValue, maxValue));
}

// The per-pixel set form: one plain loop per clamp setting; the set's tables are looked
// up and tested at every pixel.
template <class D, class S, bool Clamp>
void PlanesLoop(Byte* d, const Byte* s, const uint8_t* setIndex, std::size_t n, const float* const* gains,
                const int16_t* const* offsets, const uint32_t* const* maps, const Bounds& b) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t h = setIndex[i];
    const float* g = gains[h];
    const int16_t* o = offsets[h];
    const uint32_t* m = maps[h];
    const std::size_t j = m ? num::load<uint32_t>(m + i) : i;
    const S x = num::load<S>(s + j * sizeof(S));
    D r;
    if (g && o) r = Pixel<D, S, Clamp, true, true>(x, num::load<float>(g + j), num::load<int16_t>(o + j), b);
    else if (g) r = Pixel<D, S, Clamp, true, false>(x, num::load<float>(g + j), 0, b);
    else if (o) r = Pixel<D, S, Clamp, false, true>(x, 0.0f, num::load<int16_t>(o + j), b);
    else r = Pixel<D, S, Clamp, false, false>(x, 0.0f, 0, b);
    num::store<D>(d + i * sizeof(D), r);
  }
}

template <class D, class S>
void ApplyPlanes(void* dst, const void* src, const uint8_t* setIndex, uint32_t count, const float* const* gains,
                 const int16_t* const* offsets, const uint32_t* const* maps, bool clamp, double minValue,
                 double maxValue) noexcept {
  if (!CountApplies(count)) return;
  auto* d = static_cast<Byte*>(dst);
  const auto* s = static_cast<const Byte*>(src);
  const Bounds b = MakeBounds(minValue, maxValue);
  if (clamp) PlanesLoop<D, S, true>(d, s, setIndex, count, gains, offsets, maps, b);
  else PlanesLoop<D, S, false>(d, s, setIndex, count, gains, offsets, maps, b);
}

using SetFn = void (*)(void* dst, const void* src, uint32_t count, const float* gains, const int16_t* offsets,
                       const uint32_t* map, bool clamp, double minValue, double maxValue) noexcept;
using PlanesFn = void (*)(void* dst, const void* src, const uint8_t* setIndex, uint32_t count,
                          const float* const* gains, const int16_t* const* offsets, const uint32_t* const* maps,
                          bool clamp, double minValue, double maxValue) noexcept;

struct Kernels {
  SetFn set;
  PlanesFn planes;
};

template <class D, class... S>
constexpr std::array<Kernels, sizeof...(S)> KernelRow(TypeList<S...>) {
  return {Kernels{&ApplySet<D, S>, &ApplyPlanes<D, S>}...};
}

// The kernels writing D from ElementTypes[srcIndex].
template <class D>
Kernels KernelsInto(int srcIndex) noexcept {
  static constexpr auto row = KernelRow<D>(ElementTypes{});
  return row[static_cast<std::size_t>(srcIndex)];
}

// Instantiated in nuc_to_<type>.cpp.
extern template Kernels KernelsInto<int8_t>(int) noexcept;
extern template Kernels KernelsInto<uint8_t>(int) noexcept;
extern template Kernels KernelsInto<int16_t>(int) noexcept;
extern template Kernels KernelsInto<uint16_t>(int) noexcept;
extern template Kernels KernelsInto<int32_t>(int) noexcept;
extern template Kernels KernelsInto<uint32_t>(int) noexcept;
extern template Kernels KernelsInto<int64_t>(int) noexcept;
extern template Kernels KernelsInto<float>(int) noexcept;
extern template Kernels KernelsInto<double>(int) noexcept;

}  // namespace tqa::reduce::nuc
