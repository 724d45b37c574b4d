#include "platform/cpu.h"

namespace tqa::platform {

namespace cpu_detail {

std::atomic<uint32_t> g_usable{kUnknown};

uint32_t DetectOnce() noexcept {
  uint32_t expected = kUnknown;
  const uint32_t detected = CpuDetected();
  // A mask a test stored meanwhile wins over the first detection.
  if (g_usable.compare_exchange_strong(expected, detected, std::memory_order_relaxed)) return detected;
  return expected;
}

}  // namespace cpu_detail

uint32_t CpuDetected() noexcept {
#if defined(__x86_64__)
  // The compiler's run-time detection also checks that the system saves the AVX state.
  // Initialised here, since a kernel may run from another library's constructor.
  __builtin_cpu_init();
  uint32_t f = 0;
  if (__builtin_cpu_supports("sse4.1")) f |= kCpuSse41;
  if (__builtin_cpu_supports("ssse3")) f |= kCpuSsse3;
  if (__builtin_cpu_supports("avx2")) f |= kCpuAvx2;
  if (__builtin_cpu_supports("pclmul")) f |= kCpuPclmul;
  return f;
#else
  return 0;
#endif
}

void RestrictCpuFeatures(uint32_t allowed) noexcept {
  cpu_detail::g_usable.store(CpuDetected() & allowed & kCpuAllFeatures, std::memory_order_relaxed);
}

}  // namespace tqa::platform
