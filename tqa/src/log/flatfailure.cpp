/*
 * Logs the exception being handled under the name of the function given; call it only inside a
 * catch block, as its bare rethrow terminates otherwise.
 */
#include "tqa/flatguard.h"

#include <fmt/format.h>

#include <exception>

#include "tqa/log.h"

namespace tqa::flat {

void LogFailure(const char* function) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      logger()->WriteLine(fmt::format("{}: {}", function, e.what()));
    } catch (...) {
      logger()->WriteLine(fmt::format("{}: unknown exception", function));
    }
  } catch (...) {
  }
}

}  // namespace tqa::flat
