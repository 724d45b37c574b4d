#include "tqa/cpufeatures.h"

#include "platform/cpu.h"

namespace tqa {

// The platform layer sits below every public header, so it keeps its own copy of the bits.
static_assert(uint32_t{kCpuSse41} == uint32_t{platform::kCpuSse41} && uint32_t{kCpuSsse3} == uint32_t{platform::kCpuSsse3} &&
              uint32_t{kCpuAvx2} == uint32_t{platform::kCpuAvx2} && uint32_t{kCpuPclmul} == uint32_t{platform::kCpuPclmul} &&
              kCpuAllFeatures == platform::kCpuAllFeatures);

bool CpuHas(uint32_t features) noexcept { return platform::CpuHas(features); }
uint32_t CpuDetected() noexcept { return platform::CpuDetected(); }
void RestrictCpuFeatures(uint32_t allowed) noexcept { platform::RestrictCpuFeatures(allowed); }

}  // namespace tqa
