#include "tqafile/swapbytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tqa/cpufeatures.h"

namespace tqa::file {

namespace {

// Whole elements loaded and stored through memcpy (any alignment), in loops simple
// enough for the compiler to vectorise: frames are swapped on every read.
template <class T>
void SwapEach(const uint8_t* from, uint8_t* to, size_t count) {
  for (size_t i = 0; i < count; ++i, from += sizeof(T), to += sizeof(T)) {
    T v;
    std::memcpy(&v, from, sizeof v);
    if constexpr (sizeof(T) == 2) {
      v = static_cast<T>((v >> 8) | (v << 8));
    } else if constexpr (sizeof(T) == 4) {
      v = __builtin_bswap32(v);
    } else {
      v = __builtin_bswap64(v);
    }
    std::memcpy(to, &v, sizeof v);
  }
}

// 16-bit elements in 32-byte registers where the processor has them: the pixel data of
// every big-endian frame go through here. The same loop, so the same bits.
[[gnu::target("avx2")]] void Swap16Avx2(const uint8_t* from, uint8_t* to, size_t count) {
  for (size_t i = 0; i < count; ++i, from += 2, to += 2) {
    uint16_t v;
    std::memcpy(&v, from, sizeof v);
    v = static_cast<uint16_t>((v >> 8) | (v << 8));
    std::memcpy(to, &v, sizeof v);
  }
}

void Swap16(const uint8_t* from, uint8_t* to, size_t count) {
  if (CpuHas(kCpuAvx2)) return Swap16Avx2(from, to, count);
  SwapEach<uint16_t>(from, to, count);
}

// In place when from is to: every element is read whole before it is written.
void Swap(const uint8_t* from, uint8_t* to, size_t count, int size) {
  switch (size) {
    case 2:
      return Swap16(from, to, count);
    case 4:
      return SwapEach<uint32_t>(from, to, count);
    case 8:
      return SwapEach<uint64_t>(from, to, count);
    default:
      for (size_t i = 0; i < count; ++i, from += static_cast<size_t>(size), to += static_cast<size_t>(size)) {
        if (from != to) std::memcpy(to, from, static_cast<size_t>(size));
        std::reverse(to, to + size);
      }
  }
}

}  // namespace

void SwapBytesCopy(void* to, const void* from, int count, int size) {
  if (to == nullptr || from == nullptr || count < 1 || size < 1) return;
  Swap(static_cast<const uint8_t*>(from), static_cast<uint8_t*>(to), static_cast<size_t>(count), size);
}

void SwapBytes(void* data, int count, int size) {
  if (data == nullptr || count < 1 || size < 2) return;
  Swap(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data), static_cast<size_t>(count), size);
}

void ReverseFields(void* record, const SFieldRun* runs, size_t numRuns) {
  auto* p = static_cast<uint8_t*>(record);
  for (size_t i = 0; i < numRuns; ++i) {
    SwapBytes(p, runs[i].count, runs[i].size);
    p += size_t{runs[i].size} * runs[i].count;
  }
}

}  // namespace tqa::file
