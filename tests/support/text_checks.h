#pragma once
// Helpers of the text tests: hex forms for exchanging bytes with Python, random texts
// and Python's answers read back line by line.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "support.h"

namespace textcheck {

using tqatest::Hex;

// Up to maxLength characters drawn from the alphabet.
template <class Rng>
std::string RandomText(Rng& rng, std::string_view alphabet, size_t maxLength) {
  std::string s;
  const size_t n = rng() % (maxLength + 1);
  for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
  return s;
}

// Each byte as one wide unit (no decoding).
inline std::wstring Widen(std::string_view s) {
  std::wstring w;
  for (unsigned char c : s) w += static_cast<wchar_t>(c);
  return w;
}

// The text with its ASCII letters in lower or upper case, every other byte as it is.
inline std::string AsciiLower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}
inline std::string AsciiUpper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// Runs the script, given as text or as a peer's name, on a file holding `input` (passed
// as its first argument) and returns its output lines.
template <class FRun>
std::vector<std::string> LinesOnInput(const std::string& input, FRun run) {
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("in.txt"), input);
  const std::string out = run(dir.file("in.txt"));
  std::vector<std::string> lines;
  size_t pos = 0;
  for (size_t end; (end = out.find('\n', pos)) != std::string::npos; pos = end + 1)
    lines.push_back(out.substr(pos, end - pos));
  return lines;
}
inline std::vector<std::string> PythonLines(const std::string& script, const std::string& input) {
  return LinesOnInput(input, [&](const std::string& path) { return tqatest::Python(script, {path}); });
}
inline std::vector<std::string> PeerLines(const std::string& name, const std::string& input) {
  return LinesOnInput(input, [&](const std::string& path) { return tqatest::Peer(name, {path}); });
}

// The fields of a line split at each separator (empty fields kept, none for an empty
// line); bytes of any value, NUL included, pass through.
inline std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= line.size() && !line.empty()) {
    const size_t end = std::min(line.find(separator, start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace textcheck
