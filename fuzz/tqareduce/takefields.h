#pragma once
// Fuzz inputs read as a row of plain fields, and the check that stops a run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fuzzfields {

// The next sizeof out bytes into out; false, nothing taken, when fewer are left.
template <class T>
bool Take(const uint8_t*& data, size_t& size, T& out) {
  if (size < sizeof out) return false;
  std::memcpy(&out, data, sizeof out);
  data += sizeof out;
  size -= sizeof out;
  return true;
}

inline void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace fuzzfields
