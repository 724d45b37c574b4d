#pragma once
// The kernels of the conversions over parameter records: one element loop over a source
// and a destination type, a gather (which pixel output i reads) and a pixel rule (the
// records' steps, fixed per call or per slot), instantiated from the element type list
// into one constant table per conversion and form: counts tables at entry 2 * source +
// (destination - 8), radiance tables at 2 * (source - 8) + (destination - 8). Each
// conversion's forms are defined in their own translation units.
//
// The selector forms take the number of slots at run time: the exported functions serve
// four, the user converter's presets eight (kUserSlots); a selector at or above the
// count reads no record and gives NaN.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "convert/elementtypes.h"
#include "platforms/user/math/radiometricsteps.h"
#include "tqa/numcast.h"
#include "tqa/typeddata.h"
#include "tqareduce/radiometric.h"

namespace tqa::reduce::params {

using radiometric::BandPlanck;
using radiometric::EveryPixel;
using radiometric::ListedPixels;
using radiometric::TemperatureMethod;

inline constexpr uint32_t kSlots = 4;
inline constexpr uint32_t kUserSlots = 8;

// ---- Entries: the type codes as unsigned numbers, so that negative codes fail too.

inline int CountsEntry(EDataType src, EDataType dst) noexcept {
  const uint32_t s = static_cast<uint32_t>(src), d = static_cast<uint32_t>(dst);
  if (s >= convert::kNumElementTypes || (d != 8 && d != 9)) return -1;
  return static_cast<int>(2 * s + (d - 8));
}

inline int RadianceEntry(EDataType src, EDataType dst) noexcept {
  const uint32_t s = static_cast<uint32_t>(src), d = static_cast<uint32_t>(dst);
  if ((s != 8 && s != 9) || (d != 8 && d != 9)) return -1;
  return static_cast<int>(2 * (s - 8) + (d - 8));
}

// ---- The loop: each value read, converted and stored before the next.

template <class Src, class Dst, class Gather, class Pixel>
inline void Loop(const void* src, void* dst, uint32_t count, const Gather& gather, const Pixel& pixel) noexcept {
  const auto* s = static_cast<const unsigned char*>(src);
  auto* d = static_cast<unsigned char*>(dst);
  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t p = gather(i);
    const double x = num::convert<double>(num::load<Src>(s + p * sizeof(Src)));
    num::store<Dst>(d + std::size_t{i} * sizeof(Dst), num::convert<Dst>(pixel(x, p)));
  }
}

// ---- One record for the whole call.

struct ScalarBackground {
  double value;
  double operator()(std::size_t) const noexcept { return value; }
};
struct PixelBackground {
  const double* values;
  double operator()(std::size_t p) const noexcept { return values[p]; }
};

// The per-pixel array when the record has one, else its scalar, for every pixel.
template <class F>
[[gnu::always_inline]] inline void WithBackground(const SRadianceParams& r, F&& f) {
  if (r.pixelBackground != nullptr) {
    f(PixelBackground{r.pixelBackground});
  } else {
    f(ScalarBackground{r.background});
  }
}

// The radiance of one formula path (fixed per call), with the background only where the
// path reads one.
template <class Formula, class Bg>
struct Radiance {
  Formula formula;
  Bg background;
  [[gnu::always_inline]] double operator()(double x, std::size_t p) const noexcept {
    if constexpr (Formula::kUsesBackground) {
      return formula(x, background(p));
    } else {
      return formula(x, 0.0);
    }
  }
};

// Calls f(Radiance<...>) for the record's path and, for orders -1 and -2, its background
// source: the choices made once, so that the loop evaluates one formula.
template <class F>
[[gnu::always_inline]] inline void WithRadiance(const SRadianceParams& r, const SCommonParams& common, F&& f) {
  radiometric::WithRadianceFormula(r.coeffs, r.order, common.radianceScale, [&](const auto& formula) {
    using Formula = std::decay_t<decltype(formula)>;
    if constexpr (Formula::kUsesBackground) {
      WithBackground(r, [&](auto bg) { f(Radiance<Formula, decltype(bg)>{formula, bg}); });
    } else {
      f(Radiance<Formula, ScalarBackground>{formula, {0.0}});
    }
  });
}

// The record and the common settings are copied once: the loop loads neither again.
template <TemperatureMethod M>
struct Temperature {
  STemperatureParams record;
  SCommonParams common;
  BandPlanck band;
  [[gnu::always_inline]] double operator()(double L) const noexcept {
    return radiometric::TemperatureStep(L, record, M, common, band);
  }
};

// Calls f(Temperature<M>) for the method the record allows, chosen before anything else.
template <class F>
[[gnu::always_inline]] inline void WithMethod(const STemperatureParams& t, const SCommonParams& common, F&& f) {
  const BandPlanck band = radiometric::CommonBand(common);
  switch (radiometric::ChooseMethod(t)) {
    case TemperatureMethod::kTable:
      f(Temperature<TemperatureMethod::kTable>{t, common, band});
      return;
    case TemperatureMethod::kPolynomial:
      f(Temperature<TemperatureMethod::kPolynomial>{t, common, band});
      return;
    case TemperatureMethod::kBandPlanck:
      break;
  }
  f(Temperature<TemperatureMethod::kBandPlanck>{t, common, band});
}

template <class R, class T>
struct Chain {
  R radiance;
  T temperature;
  [[gnu::always_inline]] double operator()(double x, std::size_t p) const noexcept {
    return temperature(radiance(x, p));
  }
};

template <class T>
struct OnlyTemperature {
  T temperature;
  [[gnu::always_inline]] double operator()(double L, std::size_t) const noexcept { return temperature(L); }
};

template <class Src, class Dst, class Gather>
void CountsToRadianceOne(const void* src, void* dst, uint32_t count, const Gather& gather,
                         const SRadianceParams& radiance, const SCommonParams& common) noexcept {
  if (count == 0) return;
  WithRadiance(radiance, common, [&](const auto& r) { Loop<Src, Dst>(src, dst, count, gather, r); });
}

// The radiance step with the order tested per pixel (the coefficients read in place).
template <class Bg>
struct AnyRadiance {
  const double* coeffs;
  int order;
  double scale;
  Bg background;
  [[gnu::always_inline]] double operator()(double x, std::size_t p) const noexcept {
    return radiometric::RadianceStep(x, coeffs, order, background(p), scale);
  }
};

// Up to six loops: method by background source. Band Planck, the method of records
// without a table or polynomial and the cheapest per pixel, also fixes the radiance path
// once, where a per-pixel test of the order would show.
template <class Src, class Dst, class Gather>
void CountsToTemperatureOne(const void* src, void* dst, uint32_t count, const Gather& gather,
                            const SRadianceParams& radiance, const STemperatureParams& temperature,
                            const SCommonParams& common) noexcept {
  WithMethod(temperature, common, [&](const auto& t) {
    using T = std::decay_t<decltype(t)>;
    if (count == 0) return;
    if constexpr (std::is_same_v<T, Temperature<TemperatureMethod::kBandPlanck>>) {
      WithRadiance(radiance, common, [&](const auto& r) {
        Loop<Src, Dst>(src, dst, count, gather, Chain<std::decay_t<decltype(r)>, T>{r, t});
      });
    } else {
      WithBackground(radiance, [&](auto bg) {
        using R = AnyRadiance<decltype(bg)>;
        Loop<Src, Dst>(src, dst, count, gather,
                       Chain<R, T>{R{radiance.coeffs, radiance.order, common.radianceScale, bg}, t});
      });
    }
  });
}

template <class Src, class Dst, class Gather>
void RadianceToTemperatureOne(const void* src, void* dst, uint32_t count, const Gather& gather,
                              const STemperatureParams& temperature, const SCommonParams& common) noexcept {
  WithMethod(temperature, common, [&](const auto& t) {
    if (count == 0) return;
    Loop<Src, Dst>(src, dst, count, gather, OnlyTemperature<std::decay_t<decltype(t)>>{t});
  });
}

// ---- The slot table of the selector forms, built before the count is looked at: the
// enables are read as bytes (never as bool loads of whatever the caller stored), and the
// records of an enabled slot only.

inline constexpr uint32_t kMaxSlots = kUserSlots;

struct SlotTable {
  uint32_t slots = 0;
  bool pixelBackground[kMaxSlots] = {};
  TemperatureMethod method[kMaxSlots] = {};
};

inline SlotTable BuildSlots(uint32_t slots, const bool* enables, const SRadianceParams* radiance,
                            const STemperatureParams* temperature) noexcept {
  SlotTable table;
  table.slots = slots < kMaxSlots ? slots : kMaxSlots;
  const auto* on = reinterpret_cast<const unsigned char*>(enables);
  for (uint32_t s = 0; s < table.slots; ++s) {
    const bool enabled = on[s] != 0;
    table.pixelBackground[s] = enabled && radiance != nullptr && radiance[s].pixelBackground != nullptr;
    table.method[s] =
        enabled && temperature != nullptr ? radiometric::ChooseMethod(temperature[s]) : TemperatureMethod::kBandPlanck;
  }
  return table;
}

// The steps of the pixel's slot; kRadiance and kTemperature say which of the two run.
template <bool kRadiance, bool kTemperature>
struct SelectorPixel {
  const uint8_t* selector;
  SlotTable table;
  const SRadianceParams* radiance;
  const STemperatureParams* temperature;
  SCommonParams common;
  BandPlanck band;
  [[gnu::always_inline]] double operator()(double x, std::size_t p) const noexcept {
    const uint8_t s = selector[p];
    if (s >= table.slots) return std::numeric_limits<double>::quiet_NaN();
    double v = x;
    if constexpr (kRadiance) {
      const SRadianceParams& r = radiance[s];
      const double b = table.pixelBackground[s] ? r.pixelBackground[p] : r.background;
      v = radiometric::RadianceStep(x, r.coeffs, r.order, b, common.radianceScale);
    }
    if constexpr (kTemperature) {
      // A band slot reads no temperature record: a disabled slot may have none.
      if (table.method[s] == TemperatureMethod::kBandPlanck)
        return radiometric::KelvinOut(band.Kelvin(v), common.tempType);
      v = radiometric::TemperatureStep(v, temperature[s], table.method[s], common, band);
    }
    return v;
  }
};

template <bool kRadiance, bool kTemperature, class Src, class Dst, class Gather>
void Selected(const void* src, void* dst, uint32_t count, const Gather& gather, const uint8_t* selector,
              const bool* enables, const SRadianceParams* radiance, const STemperatureParams* temperature,
              const SCommonParams& common, uint32_t slots) noexcept {
  const SlotTable table =
      BuildSlots(slots, enables, kRadiance ? radiance : nullptr, kTemperature ? temperature : nullptr);
  if (count == 0) return;
  Loop<Src, Dst>(src, dst, count, gather,
                 SelectorPixel<kRadiance, kTemperature>{selector, table, radiance, temperature, common,
                                                        radiometric::CommonBand(common)});
}

// ---- The kernel families, each Run taking the typed pointers and then the entry point's
// arguments in order (the selector forms also the slot count).

template <class Src, class Dst>
struct CountsToRadianceKernel {
  static void Run(const void* src, void* dst, uint32_t count, const SRadianceParams& radiance,
                  const SCommonParams& common) noexcept {
    CountsToRadianceOne<Src, Dst>(src, dst, count, EveryPixel{}, radiance, common);
  }
};
template <class Src, class Dst>
struct CountsToRadianceIndexKernel {
  static void Run(const void* src, void* dst, const uint32_t* index, uint32_t count, const SRadianceParams& radiance,
                  const SCommonParams& common) noexcept {
    CountsToRadianceOne<Src, Dst>(src, dst, count, ListedPixels{index}, radiance, common);
  }
};
template <class Src, class Dst>
struct CountsToRadianceSelectorKernel {
  static void Run(const void* src, void* dst, const uint8_t* selector, uint32_t count, const bool* enables,
                  const SRadianceParams* radiance, const SCommonParams& common, uint32_t slots) noexcept {
    Selected<true, false, Src, Dst>(src, dst, count, EveryPixel{}, selector, enables, radiance, nullptr, common, slots);
  }
};
template <class Src, class Dst>
struct CountsToRadianceSelectorIndexKernel {
  static void Run(const void* src, void* dst, const uint8_t* selector, const uint32_t* index, uint32_t count,
                  const bool* enables, const SRadianceParams* radiance, const SCommonParams& common,
                  uint32_t slots) noexcept {
    Selected<true, false, Src, Dst>(src, dst, count, ListedPixels{index}, selector, enables, radiance, nullptr, common,
                                    slots);
  }
};

template <class Src, class Dst>
struct CountsToTemperatureKernel {
  static void Run(const void* src, void* dst, uint32_t count, const SRadianceParams& radiance,
                  const STemperatureParams& temperature, const SCommonParams& common) noexcept {
    CountsToTemperatureOne<Src, Dst>(src, dst, count, EveryPixel{}, radiance, temperature, common);
  }
};
template <class Src, class Dst>
struct CountsToTemperatureIndexKernel {
  static void Run(const void* src, void* dst, const uint32_t* index, uint32_t count, const SRadianceParams& radiance,
                  const STemperatureParams& temperature, const SCommonParams& common) noexcept {
    CountsToTemperatureOne<Src, Dst>(src, dst, count, ListedPixels{index}, radiance, temperature, common);
  }
};
template <class Src, class Dst>
struct CountsToTemperatureSelectorKernel {
  static void Run(const void* src, void* dst, const uint8_t* selector, uint32_t count, const bool* enables,
                  const SRadianceParams* radiance, const STemperatureParams* temperature, const SCommonParams& common,
                  uint32_t slots) noexcept {
    Selected<true, true, Src, Dst>(src, dst, count, EveryPixel{}, selector, enables, radiance, temperature, common,
                                   slots);
  }
};
template <class Src, class Dst>
struct CountsToTemperatureSelectorIndexKernel {
  static void Run(const void* src, void* dst, const uint8_t* selector, const uint32_t* index, uint32_t count,
                  const bool* enables, const SRadianceParams* radiance, const STemperatureParams* temperature,
                  const SCommonParams& common, uint32_t slots) noexcept {
    Selected<true, true, Src, Dst>(src, dst, count, ListedPixels{index}, selector, enables, radiance, temperature,
                                   common, slots);
  }
};

template <class Src, class Dst>
struct RadianceToTemperatureKernel {
  static void Run(const void* src, void* dst, uint32_t count, const STemperatureParams& temperature,
                  const SCommonParams& common) noexcept {
    RadianceToTemperatureOne<Src, Dst>(src, dst, count, EveryPixel{}, temperature, common);
  }
};
template <class Src, class Dst>
struct RadianceToTemperatureIndexKernel {
  static void Run(const void* src, void* dst, const uint32_t* index, uint32_t count,
                  const STemperatureParams& temperature, const SCommonParams& common) noexcept {
    RadianceToTemperatureOne<Src, Dst>(src, dst, count, ListedPixels{index}, temperature, common);
  }
};
template <class Src, class Dst>
struct RadianceToTemperatureSelectorKernel {
  static void Run(const void* src, void* dst, const uint8_t* selector, uint32_t count, const bool* enables,
                  const STemperatureParams* temperature, const SCommonParams& common, uint32_t slots) noexcept {
    Selected<false, true, Src, Dst>(src, dst, count, EveryPixel{}, selector, enables, nullptr, temperature, common,
                                    slots);
  }
};
template <class Src, class Dst>
struct RadianceToTemperatureSelectorIndexKernel {
  static void Run(const void* src, void* dst, const uint8_t* selector, const uint32_t* index, uint32_t count,
                  const bool* enables, const STemperatureParams* temperature, const SCommonParams& common,
                  uint32_t slots) noexcept {
    Selected<false, true, Src, Dst>(src, dst, count, ListedPixels{index}, selector, enables, nullptr, temperature,
                                    common, slots);
  }
};

// ---- The constant tables, made from the element type list in the translation unit that
// uses them.

template <template <class, class> class K, std::size_t... E>
constexpr auto MakeCountsTable(std::index_sequence<E...>) noexcept {
  return std::array{&K<convert::ElementType<E / 2>, std::conditional_t<E % 2 == 0, float, double>>::Run...};
}

template <template <class, class> class K>
inline constexpr auto kCountsTable = MakeCountsTable<K>(std::make_index_sequence<2 * convert::kNumElementTypes>{});

template <template <class, class> class K>
inline constexpr auto kRadianceTable =
    std::array{&K<float, float>::Run, &K<float, double>::Run, &K<double, float>::Run, &K<double, double>::Run};

// The entry point's one step: the entry's kernel with the remaining arguments unchanged.
template <class Table, class... Args>
inline bool Call(const Table& table, int entry, STypedData src, STypedData dst, const Args&... args) noexcept {
  if (entry < 0) return false;
  table[static_cast<std::size_t>(entry)](src.data, dst.data, args...);
  return true;
}

// ---- The selector forms with a slot count, for the user converter's eight presets (the
// exported functions pass kSlots).

bool CountsToRadianceSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector, uint32_t count,
                           const bool* enables, const SRadianceParams* radiance, const SCommonParams& common) noexcept;
bool CountsToRadianceSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector,
                           const uint32_t* index, uint32_t count, const bool* enables, const SRadianceParams* radiance,
                           const SCommonParams& common) noexcept;
bool CountsToTemperatureSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector, uint32_t count,
                              const bool* enables, const SRadianceParams* radiance,
                              const STemperatureParams* temperature, const SCommonParams& common) noexcept;
bool CountsToTemperatureSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector,
                              const uint32_t* index, uint32_t count, const bool* enables,
                              const SRadianceParams* radiance, const STemperatureParams* temperature,
                              const SCommonParams& common) noexcept;
bool RadianceToTemperatureSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector, uint32_t count,
                                const bool* enables, const STemperatureParams* temperature,
                                const SCommonParams& common) noexcept;
bool RadianceToTemperatureSlots(uint32_t slots, STypedData src, STypedData dst, const uint8_t* selector,
                                const uint32_t* index, uint32_t count, const bool* enables,
                                const STemperatureParams* temperature, const SCommonParams& common) noexcept;

}  // namespace tqa::reduce::params
