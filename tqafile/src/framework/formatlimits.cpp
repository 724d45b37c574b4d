#include "framework/formatlimits.h"

#include <fmt/format.h>

#include "tqa/log.h"

namespace tqa::file::detail {

SFormatLimits& FormatLimits() {
  static SFormatLimits limits;
  return limits;
}

std::string LimitText(uint64_t bytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // A size field of n bits holds up to 2^n - 1 bytes: "4 GiB" names that limit.
  if (bytes >= kGiB - 1 && (bytes + 1) % kGiB == 0) return fmt::format("{} GiB", (bytes + 1) / kGiB);
  return fmt::format("{} bytes", bytes);
}

std::string FramesText(uint64_t frames) { return fmt::format("{} frames", frames); }

void LogLimit(const std::string& line) { logger()->WriteLine(line); }

}  // namespace tqa::file::detail
