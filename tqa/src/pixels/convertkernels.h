#pragma once
// ConvertArray's kernels: one template per (destination, source) pair, a row of
// function pointers per destination type. The rows are instantiated in a few
// translation units (convertarray_*.cpp) so that they compile in parallel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "elementtypes.h"
#include "platform/cpu.h"
#include "streamstore.h"
#include "tqa/numcast.h"

namespace tqa::pixels {

using ConvertFn = void (*)(void* dst, const void* src, uint32_t count);

// Inner loop over memory the caller has shown not to overlap: the compiler vectorises it.
template <class D, class S>
[[gnu::always_inline]] inline void ConvertLoop(unsigned char* __restrict d, const unsigned char* __restrict s,
                                               std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    num::store<D>(d + i * sizeof(D), num::convert<D>(num::load<S>(s + i * sizeof(S))));
  }
}

// The same loop compiled for the baseline and for AVX2, chosen at run time. Both give
// the same bits: the conversions only ever see values in range of the instruction.
template <class D, class S>
void ConvertDisjoint(unsigned char* d, const unsigned char* s, std::size_t n) {
  ConvertLoop<D, S>(d, s, n);
}
template <class D, class S>
[[gnu::target("avx2")]] void ConvertDisjointAvx2(unsigned char* d, const unsigned char* s, std::size_t n) {
  ConvertLoop<D, S>(d, s, n);
}

template <class D, class S, bool Avx2>
void ConvertStreaming(unsigned char* d, const unsigned char* s, std::size_t n) {
  StreamThroughBuffer<sizeof(D), sizeof(S)>(d, s, n, [](unsigned char* dd, const unsigned char* ss, std::size_t k) {
    if constexpr (Avx2) ConvertDisjointAvx2<D, S>(dd, ss, k);
    else ConvertDisjoint<D, S>(dd, ss, k);
  });
}

template <class D, class S>
void ConvertRun(void* dst, const void* src, uint32_t count) {
  const std::size_t n = count;
  if constexpr (std::is_same_v<D, S>) {
    // The bytes unchanged, NaN payloads included.
    std::memmove(dst, src, n * sizeof(S));
  } else {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    const auto db = reinterpret_cast<std::uintptr_t>(d);
    const auto sb = reinterpret_cast<std::uintptr_t>(s);
    if (db + n * sizeof(D) <= sb || sb + n * sizeof(S) <= db) {
      // Only widening conversions are bound by their stores. Streaming needs
      // element-aligned output, so that 16-byte alignment is reachable.
      const bool stream = sizeof(D) > sizeof(S) && n * sizeof(D) >= StreamBytes() && db % sizeof(D) == 0;
      const bool avx2 = platform::CpuHas(platform::kCpuAvx2);
      if (stream) {
        if (avx2) ConvertStreaming<D, S, true>(d, s, n);
        else ConvertStreaming<D, S, false>(d, s, n);
      } else if (avx2) {
        ConvertDisjointAvx2<D, S>(d, s, n);
      } else {
        ConvertDisjoint<D, S>(d, s, n);
      }
    } else {
      // Overlapping (in place): element i is read before it is written, in index order.
      for (std::size_t i = 0; i < n; ++i) {
        num::store<D>(d + i * sizeof(D), num::convert<D>(num::load<S>(s + i * sizeof(S))));
      }
    }
  }
}

template <class D, class... S>
constexpr std::array<ConvertFn, sizeof...(S)> ConvertRow(TypeList<S...>) {
  return {&ConvertRun<D, S>...};
}

// The kernel converting ConvertTypes[srcIndex] into D.
template <class D>
ConvertFn ConvertFrom(int srcIndex) {
  static constexpr auto row = ConvertRow<D>(ConvertTypes{});
  return row[static_cast<std::size_t>(srcIndex)];
}

// Instantiated in convertarray_small.cpp, convertarray_wide.cpp and convertarray_float.cpp.
extern template ConvertFn ConvertFrom<int8_t>(int);
extern template ConvertFn ConvertFrom<uint8_t>(int);
extern template ConvertFn ConvertFrom<int16_t>(int);
extern template ConvertFn ConvertFrom<uint16_t>(int);
extern template ConvertFn ConvertFrom<int32_t>(int);
extern template ConvertFn ConvertFrom<uint32_t>(int);
extern template ConvertFn ConvertFrom<int64_t>(int);
extern template ConvertFn ConvertFrom<float>(int);
extern template ConvertFn ConvertFrom<double>(int);

}  // namespace tqa::pixels
