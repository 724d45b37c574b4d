#pragma once
// MinMax's kernels: one template per (result, source) pair, instantiated for every
// source type of NumericTypes from minmax_int.cpp and minmax_float.cpp.

#include <array>
#include <cstddef>
#include <cstdint>

#include "elementtypes.h"
#include "tqa/numcast.h"

namespace tqa::pixels {

template <class T, class S>
void MinMaxRun(const void* data, uint64_t count, T& min, T& max) {
  const auto* p = static_cast<const unsigned char*>(data);
  T lo = num::convert<T>(num::load<S>(p));
  T hi = lo;
  // Selects rather than branches, so that integer results vectorise; for floating-point
  // results the order of the strict comparisons keeps NaN and signed-zero rules.
  for (uint64_t i = 1; i < count; ++i) {
    const T v = num::convert<T>(num::load<S>(p + i * sizeof(S)));
    hi = hi < v ? v : hi;
    lo = v < lo ? v : lo;
  }
  min = lo;
  max = hi;
}

template <class T>
using MinMaxFn = void (*)(const void*, uint64_t, T&, T&);

template <class T, class... S>
constexpr std::array<MinMaxFn<T>, sizeof...(S)> MinMaxRow(TypeList<S...>) {
  return {&MinMaxRun<T, S>...};
}

template <class T>
void MinMaxOf(STypedData data, uint64_t count, T& min, T& max) {
  static constexpr auto row = MinMaxRow<T>(NumericTypes{});
  const int s = NumericIndex(data.type);
  if (s < 0 || count == 0 || data.data == nullptr) return;
  row[static_cast<std::size_t>(s)](data.data, count, min, max);
}

}  // namespace tqa::pixels
