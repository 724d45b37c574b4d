#pragma once
// The high-resolution counter: nanoseconds of the monotonic clock.

#include <cstdint>

namespace tqa::platform {

int64_t PerformanceCounter();
constexpr int64_t kPerformanceFrequency = 1'000'000'000;

}  // namespace tqa::platform
