#include "tqafile/swapbytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tqa::file {

namespace {

// Whole elements loaded and stored through memcpy (any alignment), in loops simple
// enough for the compiler to vectorise: frames are swapped on every read.
template <class T>
void SwapEach(uint8_t* p, size_t count) {
  for (size_t i = 0; i < count; ++i, p += sizeof(T)) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (sizeof(T) == 2) {
      v = static_cast<T>((v >> 8) | (v << 8));
    } else if constexpr (sizeof(T) == 4) {
      v = __builtin_bswap32(v);
    } else {
      v = __builtin_bswap64(v);
    }
    std::memcpy(p, &v, sizeof v);
  }
}

}  // namespace

void SwapBytes(void* data, int count, int size) {
  if (data == nullptr || count < 1 || size < 2) return;
  auto* p = static_cast<uint8_t*>(data);
  const auto n = static_cast<size_t>(count);
  switch (size) {
    case 2:
      return SwapEach<uint16_t>(p, n);
    case 4:
      return SwapEach<uint32_t>(p, n);
    case 8:
      return SwapEach<uint64_t>(p, n);
    default:
      for (size_t i = 0; i < n; ++i, p += static_cast<size_t>(size)) std::reverse(p, p + size);
  }
}

void ReverseFields(void* record, const SFieldRun* runs, size_t numRuns) {
  auto* p = static_cast<uint8_t*>(record);
  for (size_t i = 0; i < numRuns; ++i) {
    SwapBytes(p, runs[i].count, runs[i].size);
    p += size_t{runs[i].size} * runs[i].count;
  }
}

}  // namespace tqa::file
