#pragma once
// The log line of an image reader or writer that gives up: the function's name, a colon
// and why, as one time-stamped line of the process-wide log.

#include <string>
#include <string_view>

#include "tqa/log.h"

namespace tqa::detail {

// Always false, so that a refusal is one statement: return Refused("LoadX", "why").
inline bool Refused(std::string_view function, std::string_view reason) {
  std::string line;
  line.reserve(function.size() + 2 + reason.size());
  line.append(function).append(": ").append(reason);
  logger()->WriteLine(line);
  return false;
}

}  // namespace tqa::detail
