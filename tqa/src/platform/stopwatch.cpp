/*
 * Reads the monotonic clock as one count: 2 s and 5 ns give 2000000005.
 */
#include "platform/stopwatch.h"

#include <time.h>

namespace tqa::platform {

int64_t PerformanceCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kPerformanceFrequency + ts.tv_nsec;
}

}  // namespace tqa::platform
