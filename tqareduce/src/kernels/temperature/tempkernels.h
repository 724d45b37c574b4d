#pragma once
// The radiance-to-temperature kernels: one loop over a source and a destination element
// type (float or double each), a walk (which source element and which selector each
// output reads) and a value rule (the method, fixed per call, with its output scale as a
// compile-time constant). The four instances of a form come from the pair switch of
// Dispatch; each method's forms live in their own translation unit.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "platforms/user/math/radiometricsteps.h"
#include "tqa/numcast.h"
#include "tqa/typeddata.h"
#include "tqareduce/areas.h"

namespace tqa::reduce::temperature {

// ---- Walks: step(source position, selector position) for each output in order, until a
// step returns false. Rows and columns count in 32 bits, positions in size_t, so that a
// last row or column of 65535 ends and r * width + c cannot wrap.

struct Dense {
  uint32_t count;
  template <class Step>
  [[gnu::always_inline]] bool operator()(Step&& step) const {
    for (uint32_t i = 0; i < count; ++i)
      if (!step(std::size_t{i}, std::size_t{i})) return false;
    return true;
  }
};

// Source and selector read through the list (the index forms).
struct Listed {
  const uint32_t* list;
  uint32_t count;
  template <class Step>
  [[gnu::always_inline]] bool operator()(Step&& step) const {
    for (uint32_t i = 0; i < count; ++i)
      if (!step(std::size_t{list[i]}, std::size_t{list[i]})) return false;
    return true;
  }
};

// Values already gathered in list order; only the selector is read through the list.
struct ListedSelectors {
  const uint32_t* list;
  uint32_t count;
  template <class Step>
  [[gnu::always_inline]] bool operator()(Step&& step) const {
    for (uint32_t i = 0; i < count; ++i)
      if (!step(std::size_t{i}, std::size_t{list[i]})) return false;
    return true;
  }
};

struct AreaWalk {
  uint16_t width;
  SArea area;
  template <class Step>
  [[gnu::always_inline]] bool operator()(Step&& step) const {
    for (uint32_t r = area.row0; r <= area.row1; ++r) {
      const std::size_t line = std::size_t{r} * width;
      for (uint32_t c = area.col0; c <= area.col1; ++c)
        if (!step(line + c, line + c)) return false;
    }
    return true;
  }
};

struct MaskedAreaWalk {
  uint16_t width;
  SArea area;
  const uint8_t* mask;
  uint32_t rowLength;
  template <class Step>
  [[gnu::always_inline]] bool operator()(Step&& step) const {
    for (uint32_t r = area.row0; r <= area.row1; ++r) {
      const std::size_t line = std::size_t{r} * width;
      const uint8_t* m = mask + std::size_t{r} * rowLength;
      for (uint32_t c = area.col0; c <= area.col1; ++c)
        if (m[c] != 0 && !step(line + c, line + c)) return false;
    }
    return true;
  }
};

struct ScanLineWalk {
  uint16_t width;
  const std::vector<SScanLine>* lines;
  template <class Step>
  [[gnu::always_inline]] bool operator()(Step&& step) const {
    for (const SScanLine& l : *lines) {
      const std::size_t line = std::size_t{l.row} * width;
      for (uint32_t c = l.col0; c <= l.col1; ++c)
        if (!step(line + c, line + c)) return false;
    }
    return true;
  }
};

// ---- The loop: value rule v turns source value x at selector position q into out (false
// stops the call); each value is read before its result is stored, and a rule that cannot
// fail (kCanFail false) lets the compiler drop the test.

template <class Src, class Dst, class Walk, class Value>
inline bool Run(void* dst, const void* src, const Walk& walk, const Value& value) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  std::size_t k = 0;
  return walk([&](std::size_t p, std::size_t q) __attribute__((always_inline)) {
    const double x = num::convert<double>(num::load<Src>(s + p * sizeof(Src)));
    Dst out;
    if (!value.template Apply<Dst>(x, q, out)) return false;
    num::store<Dst>(d + k * sizeof(Dst), out);
    ++k;
    return true;
  });
}

// ---- The output scale as a type, chosen once per call.

template <ETempType T>
using Unit = std::integral_constant<ETempType, T>;

template <class F>
[[gnu::always_inline]] inline decltype(auto) WithUnit(ETempType type, F&& f) {
  switch (type) {
    case ETempType::Fahrenheit:
      return f(Unit<ETempType::Fahrenheit>{});
    case ETempType::Kelvin:
      return f(Unit<ETempType::Kelvin>{});
    case ETempType::Rankine:
      return f(Unit<ETempType::Rankine>{});
    default:
      return f(Unit<ETempType::Celsius>{});
  }
}

// ---- The pair of element types: f.template operator()<Src, Dst>() for the pair, false
// for any other type. The four instances of a form are made here, in the form's own
// translation unit.

inline int PairOf(EDataType dst, EDataType src) noexcept {
  const auto side = [](EDataType t) { return t == EDataType::Flt32 ? 0 : t == EDataType::Flt64 ? 1 : -1; };
  const int d = side(dst), s = side(src);
  return d < 0 || s < 0 ? -1 : 2 * s + d;
}

template <class F>
inline bool ForPair(STypedData dst, STypedData src, F&& f) noexcept {
  switch (PairOf(dst.type, src.type)) {
    case 0:
      return f.template operator()<float, float>();
    case 1:
      return f.template operator()<float, double>();
    case 2:
      return f.template operator()<double, float>();
    case 3:
      return f.template operator()<double, double>();
    default:
      return false;
  }
}

// A form's whole call: the pair, then the output scale, then the loop over the walk with
// the value rule that make(unit) builds.
template <class Walk, class Make>
inline bool Convert(STypedData dst, STypedData src, ETempType type, const Walk& walk, Make&& make) noexcept {
  return ForPair(dst, src, [&]<class Src, class Dst>() {
    return WithUnit(type, [&](auto unit) { return Run<Src, Dst>(dst.data, src.data, walk, make(unit)); });
  });
}

using radiometric::Interpolate;

}  // namespace tqa::reduce::temperature
