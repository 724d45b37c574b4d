#pragma once
// The lookup-table kernels: one element step, four forms (one table or one per preset,
// every pixel or a list of them), each instantiated for the 100 (input, output) pairs of
// the numeric element types into a table at entry 10 * input + output, and the statistics
// kernels, ten per form at entry input. Callers check both type codes
// (convert::IsElementType) before they index a table; the kernels trust everything else.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "convert/elementtypes.h"
#include "convert/uncomputed.h"
#include "tqa/numcast.h"
#include "tqareduce/stats.h"

namespace tqa::reduce::lut {

using ApplyLUTFn = void (*)(const void* in, void* out, uint8_t* status, int32_t count, const float* lut,
                            const uint8_t* lutStatus, uint16_t lo, uint16_t hi) noexcept;
using ApplyLUTIndexedFn = void (*)(const void* in, void* out, uint8_t* status, const uint32_t* indices,
                                   int32_t count, const float* lut, const uint8_t* lutStatus, uint16_t lo,
                                   uint16_t hi) noexcept;
using ApplyLUTPresetFn = void (*)(const void* in, const uint8_t* presets, void* out, uint8_t* status, int32_t count,
                                  const float* const* luts, const uint8_t* const* lutStatuses, uint16_t lo,
                                  uint16_t hi) noexcept;
using ApplyLUTPresetIndexedFn = void (*)(const void* in, const uint8_t* presets, void* out, uint8_t* status,
                                         const uint32_t* indices, int32_t count, const float* const* luts,
                                         const uint8_t* const* lutStatuses, uint16_t lo, uint16_t hi) noexcept;

inline constexpr std::size_t kPairEntries = convert::kNumElementTypes * convert::kNumElementTypes;

extern const std::array<ApplyLUTFn, kPairEntries> ApplyLUTKernelTable;
extern const std::array<ApplyLUTIndexedFn, kPairEntries> ApplyLUTIndexedKernelTable;
extern const std::array<ApplyLUTPresetFn, kPairEntries> ApplyLUTPresetKernelTable;
extern const std::array<ApplyLUTPresetIndexedFn, kPairEntries> ApplyLUTPresetIndexedKernelTable;

// The single-table form for UInt16 into Flt32 on the AVX2 path, its bits those of the
// kernel; false, writing nothing, where that path does not apply (no AVX2, an output
// overlapping the input, nothing to do).
bool GatherCountsToFloats(const void* counts, void* floats, uint8_t* status, uint32_t n, const float* lut,
                          const uint8_t* lutStatus, uint16_t lo, uint16_t hi) noexcept;

// What a statistics kernel reads; the single-table forms pass their pair as a one-entry
// array, which the whole-frame and list forms index at 0.
struct StatsInput {
  const void* in;
  const uint8_t* presets;  // null in the single-table forms
  uint16_t width;
  uint16_t height;
  const uint32_t* indices;  // null in the whole-frame forms
  uint32_t count;
  const float* const* luts;
  const uint8_t* const* lutStatuses;
  uint16_t lo;
  uint16_t hi;
};
using StatsLUTFn = void (*)(const StatsInput& input, CStats& stats) noexcept;

// The rows of the statistics table, ten entries each, at the input type.
enum StatsForm : std::size_t { kWholeFrame, kListed, kPresetFrame, kPresetListed, kStatsForms };
extern const std::array<std::array<StatsLUTFn, convert::kNumElementTypes>, kStatsForms> GetStatsLUTKernelTable;

// ---- The element step.

// The index of a float: lo if lo > v, hi if v > hi, else v rounded half away from zero
// (v is not negative there). The difference v - t is exact in single precision, so the
// rounding is that of floor(v + 0.5) in exact arithmetic, where a float sum would round
// 0.49999997 up. A NaN passes both tests and truncates to INT32_MIN, which stays below
// one half and keeps 0 in its low 16 bits.
inline uint32_t FloatIndex(float v, uint16_t lo, uint16_t hi) noexcept {
  if (static_cast<float>(lo) > v) return lo;
  if (v > static_cast<float>(hi)) return hi;
  const int32_t t = num::trunc_i32(v);
  const int32_t k = v - static_cast<float>(t) >= 0.5f ? t + 1 : t;
  return static_cast<uint16_t>(k);
}

// The index of an input element. Integers compare exactly: rounding them to float first
// is monotonic and exact up to 2^24, so it would never move a value across a bound below
// 65536, and an integer inside the bounds is its own index.
template <class In>
inline uint32_t TableIndex(In v, uint16_t lo, uint16_t hi) noexcept {
  if constexpr (std::is_integral_v<In>) {
    using Wide = std::conditional_t<std::is_signed_v<In>, int64_t, uint64_t>;
    const Wide w = v;
    if (static_cast<Wide>(lo) > w) return lo;
    if (w > static_cast<Wide>(hi)) return hi;
    return static_cast<uint32_t>(w);
  } else {
    return FloatIndex(num::convert<float>(v), lo, hi);
  }
}

// The index of an input element with the bit it adds to its table's status byte: a float
// count that is not finite measured nothing, so whichever entry it indexes (0 for a NaN,
// an end for an infinity) gives a value no one computed, and takes the invalid bit; the
// value itself stays the table's. The tests sit on the paths that only such counts and
// clamped ones take, so an integer or a count between the limits pays for none of them.
struct Indexed {
  uint32_t k;
  uint8_t bit;
};
template <class In>
inline Indexed IndexAndBit(In v, uint16_t lo, uint16_t hi) noexcept {
  if constexpr (std::is_integral_v<In>) {
    return {TableIndex(v, lo, hi), 0};
  } else {
    const auto stored = [v]() noexcept { return v - v == In{0} ? uint8_t{0} : convert::kInvalidBit; };
    const float f = num::convert<float>(v);
    if (static_cast<float>(lo) > f) return {lo, stored()};
    if (f > static_cast<float>(hi)) return {hi, stored()};
    // A NaN, the one value that fails every test, truncates to INT32_MIN: entry 0.
    if (!(f >= 0.0f)) return {0, convert::kInvalidBit};
    return {FloatIndex(f, lo, hi), 0};
  }
}

// Which input element list entry i reads: i itself, or indices[i].
struct EveryPixel {
  std::size_t operator()(const uint32_t*, int64_t i) const noexcept { return static_cast<std::size_t>(i); }
};
struct ListedPixels {
  std::size_t operator()(const uint32_t* indices, int64_t i) const noexcept { return indices[i]; }
};

// The table pair of pixel j: the one pair, or that of the pixel's preset byte (read once,
// so that value and status come from the same table).
struct Pair {
  const float* values;
  const uint8_t* statuses;
};
struct OneTable {
  Pair pair;
  Pair operator()(std::size_t) const noexcept { return pair; }
};
template <bool kStatus>
struct PresetTables {
  const uint8_t* presets;
  const float* const* luts;
  const uint8_t* const* lutStatuses;
  Pair operator()(std::size_t j) const noexcept {
    const uint8_t p = presets[j];
    return {luts[p], kStatus ? lutStatuses[p] : nullptr};
  }
};

// Elements one after the other, each written before the next is read, so that an output
// overlapping its input gives what that order gives.
template <class In, class Out, bool kStatus, class Pixels, class Tables>
inline void Loop(const void* in, void* out, uint8_t* status, const uint32_t* indices, int32_t count, Tables tables,
                 uint16_t lo, uint16_t hi) noexcept {
  const auto* s = static_cast<const unsigned char*>(in);
  auto* d = static_cast<unsigned char*>(out);
  for (int32_t i = 0; i < count; ++i) {
    const std::size_t j = Pixels{}(indices, i);
    const In v = num::load<In>(s + j * sizeof(In));
    const Pair pair = tables(j);
    if constexpr (kStatus) {
      const Indexed x = IndexAndBit(v, lo, hi);
      num::store<Out>(d + static_cast<std::size_t>(i) * sizeof(Out), num::convert<Out>(pair.values[x.k]));
      status[i] = static_cast<uint8_t>(pair.statuses[x.k] | x.bit);
    } else {
      const uint32_t k = TableIndex(v, lo, hi);
      num::store<Out>(d + static_cast<std::size_t>(i) * sizeof(Out), num::convert<Out>(pair.values[k]));
    }
  }
}

// The status test once per call, outside the loop.
template <class In, class Out, class Pixels, class MakeTables>
inline void Run(const void* in, void* out, uint8_t* status, const uint32_t* indices, int32_t count,
                MakeTables make, uint16_t lo, uint16_t hi) noexcept {
  if (status != nullptr) {
    Loop<In, Out, true, Pixels>(in, out, status, indices, count, make(std::true_type{}), lo, hi);
  } else {
    Loop<In, Out, false, Pixels>(in, out, status, indices, count, make(std::false_type{}), lo, hi);
  }
}

template <class In, class Out>
void ApplyLUTKernel(const void* in, void* out, uint8_t* status, int32_t count, const float* lut,
                    const uint8_t* lutStatus, uint16_t lo, uint16_t hi) noexcept {
  Run<In, Out, EveryPixel>(in, out, status, nullptr, count, [&](auto) { return OneTable{{lut, lutStatus}}; }, lo,
                           hi);
}

template <class In, class Out>
void ApplyLUTIndexedKernel(const void* in, void* out, uint8_t* status, const uint32_t* indices, int32_t count,
                           const float* lut, const uint8_t* lutStatus, uint16_t lo, uint16_t hi) noexcept {
  Run<In, Out, ListedPixels>(in, out, status, indices, count, [&](auto) { return OneTable{{lut, lutStatus}}; }, lo,
                             hi);
}

template <class In, class Out>
void ApplyLUTPresetKernel(const void* in, const uint8_t* presets, void* out, uint8_t* status, int32_t count,
                          const float* const* luts, const uint8_t* const* lutStatuses, uint16_t lo,
                          uint16_t hi) noexcept {
  Run<In, Out, EveryPixel>(
      in, out, status, nullptr, count,
      [&](auto withStatus) { return PresetTables<decltype(withStatus)::value>{presets, luts, lutStatuses}; }, lo, hi);
}

template <class In, class Out>
void ApplyLUTPresetIndexedKernel(const void* in, const uint8_t* presets, void* out, uint8_t* status,
                                 const uint32_t* indices, int32_t count, const float* const* luts,
                                 const uint8_t* const* lutStatuses, uint16_t lo, uint16_t hi) noexcept {
  Run<In, Out, ListedPixels>(
      in, out, status, indices, count,
      [&](auto withStatus) { return PresetTables<decltype(withStatus)::value>{presets, luts, lutStatuses}; }, lo, hi);
}

// ---- Tables from the element-type list.

// Entry e holds pick.operator()<In, Out>() for In = type e / 10, Out = type e % 10.
template <class Fn, class Pick, std::size_t... E>
constexpr std::array<Fn, sizeof...(E)> PairTable(Pick pick, std::index_sequence<E...>) noexcept {
  return {pick.template operator()<convert::ElementType<E / convert::kNumElementTypes>,
                                   convert::ElementType<E % convert::kNumElementTypes>>()...};
}
template <class Fn, class Pick>
constexpr std::array<Fn, kPairEntries> PairTable(Pick pick) noexcept {
  return PairTable<Fn>(pick, std::make_index_sequence<kPairEntries>{});
}

}  // namespace tqa::reduce::lut
