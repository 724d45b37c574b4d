#pragma once
// Checks shared by the region-list fuzz targets.
#include <cstdlib>
#include <string>

namespace roilistfuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Names of other bytes may change in an XML text (line ends, control characters).
inline bool Printable(const std::string& s) {
  for (const char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace roilistfuzz
