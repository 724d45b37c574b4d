#pragma once
// Bytes in tests: memory streams over them and back, hexadecimal forms for exchanging
// them with peers, and seeded random bytes.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tqa/memfile.h"

namespace tqatest {

using Bytes = std::vector<uint8_t>;

// Empties f, writes the bytes and rewinds.
inline void Fill(tqa::CMemFile& f, const Bytes& bytes) {
  f.Reset();
  if (!bytes.empty()) f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  f.SeekToBegin();
}

// A memory stream holding the bytes, positioned at its start.
inline tqa::CMemFile FileOf(const Bytes& bytes) {
  tqa::CMemFile f;
  Fill(f, bytes);
  return f;
}
inline tqa::CMemFile FileOf(const std::string& text) { return FileOf(Bytes(text.begin(), text.end())); }

// Everything a memory stream holds, whatever its position.
inline Bytes Contents(const tqa::CMemFile& f) { return Bytes(f.data(), f.data() + f.size()); }

// Lower-case hexadecimal, two digits a byte (Python's bytes.hex()).
inline std::string Hex(const void* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (size_t i = 0; i < n; ++i) {
    const unsigned c = static_cast<const unsigned char*>(data)[i];
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}
inline std::string Hex(std::string_view bytes) { return Hex(bytes.data(), bytes.size()); }

// The bytes of hexadecimal digit pairs, either case; a trailing odd digit is ignored.
inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// n bytes from a Mersenne twister with the given seed.
inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace tqatest
