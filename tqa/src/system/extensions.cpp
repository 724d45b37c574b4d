#include "tqa/extensions.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "platform/extensions.h"
#include "tqa/log.h"

namespace tqa {

void CExtensionLibraries::Ensure() noexcept {
  if (state_.load(std::memory_order_acquire) != 0) return;
  uint8_t expected = 0;
  if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return;
  std::vector<std::string_view> skip;
  for (const char* const* s = skip_; s != nullptr && *s != nullptr; ++s) skip.emplace_back(*s);
  // The object is a static of the library that takes the extensions, so its own address
  // names that library's file.
  const auto loads = platform::LoadExtensionLibraries(this, pattern_ == nullptr ? "" : pattern_, skip);
  for (const auto& load : loads) {
    if (!load.error.empty()) {
      logger()->WriteLine(fmt::format("CExtensionLibraries::Ensure({}): cannot load {}: {}", pattern_, load.path,
                                      load.error));
    }
  }
}

}  // namespace tqa
