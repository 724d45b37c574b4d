#pragma once
// The optional instruction sets of the processor, the one place the kernels ask before
// they take a vector path. What ships uses every feature the processor has; a test may
// mask features off, so that one machine runs each path, the baseline included.

#include <atomic>
#include <cstdint>

namespace tqa::platform {

enum CpuFeature : uint32_t {
  kCpuSse41 = 1u << 0,
  kCpuSsse3 = 1u << 1,
  kCpuAvx2 = 1u << 2,
  kCpuPclmul = 1u << 3,
};
inline constexpr uint32_t kCpuAllFeatures = kCpuSse41 | kCpuSsse3 | kCpuAvx2 | kCpuPclmul;

namespace cpu_detail {
// Held until the first question, so that a kernel called before the library's own
// initialisers still sees the processor.
inline constexpr uint32_t kUnknown = 1u << 31;
// The features the kernels may use: detected, less those a test masked off.
extern std::atomic<uint32_t> g_usable;
uint32_t DetectOnce() noexcept;
}  // namespace cpu_detail

// True when the kernels may use every feature in `features`. A relaxed load: callers ask
// once per call, never per element, and a switch is seen by the calls that follow it.
inline bool CpuHas(uint32_t features) noexcept {
  uint32_t usable = cpu_detail::g_usable.load(std::memory_order_relaxed);
  if (usable & cpu_detail::kUnknown) [[unlikely]] usable = cpu_detail::DetectOnce();
  return (usable & features) == features;
}

// The features the processor (and the operating system, for the wide registers) offers.
uint32_t CpuDetected() noexcept;

// For tests: the kernels use only the features in `allowed` that the processor has;
// kCpuAllFeatures gives the shipping choice back.
void RestrictCpuFeatures(uint32_t allowed) noexcept;

}  // namespace tqa::platform
