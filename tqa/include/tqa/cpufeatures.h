#pragma once
// The optional instruction sets the kit's kernels may use, for the kernels of every
// library: each asks here once per call before it takes a vector path, so that one switch
// holds them all. A test (or a host chasing a suspected fault) may mask features off; the
// results are the same bits on every path.

#include <cstdint>

#include "tqa/export.h"

namespace tqa {

enum ECpuFeature : uint32_t {
  kCpuSse41 = 1u << 0,
  kCpuSsse3 = 1u << 1,
  kCpuAvx2 = 1u << 2,
  kCpuPclmul = 1u << 3,
};
inline constexpr uint32_t kCpuAllFeatures = kCpuSse41 | kCpuSsse3 | kCpuAvx2 | kCpuPclmul;

// True when the kernels may use every feature in `features`.
TQA_API bool CpuHas(uint32_t features) noexcept;

// The features the processor (and the operating system, for the wide registers) offers.
TQA_API uint32_t CpuDetected() noexcept;

// The kernels use only the features in `allowed` that the processor has;
// kCpuAllFeatures gives the shipping choice back.
TQA_API void RestrictCpuFeatures(uint32_t allowed) noexcept;

}  // namespace tqa
