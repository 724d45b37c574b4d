#pragma once
// Exchange of doubles with the Python peers in tests/peers/: the test lists cases as JSON
// (every double as the 16 hex digits of its bits, so nothing is lost to decimal text),
// the peer answers one line per case of such bit patterns.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"

namespace peercheck {

inline std::string Bits(double v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
  return text;
}

inline double FromBits(std::string_view text) {
  uint64_t bits = 0;
  std::from_chars(text.data(), text.data() + text.size(), bits, 16);
  return std::bit_cast<double>(bits);
}

// The cases of one peer run; each Add starts a case, the setters give it fields.
class Cases {
 public:
  Cases& Add(const std::string& op) {
    if (!json_.empty()) json_ += "},\n";
    json_ += "{\"op\": \"" + op + "\"";
    ++count_;
    return *this;
  }
  Cases& Number(const std::string& key, double v) {
    json_ += ", \"" + key + "\": \"" + Bits(v) + "\"";
    return *this;
  }
  Cases& Numbers(const std::string& key, const std::vector<double>& v) {
    json_ += ", \"" + key + "\": [";
    for (size_t i = 0; i < v.size(); ++i) json_ += (i ? ", \"" : "\"") + Bits(v[i]) + "\"";
    json_ += "]";
    return *this;
  }
  Cases& Text(const std::string& key, const std::string& v) {
    json_ += ", \"" + key + "\": \"" + v + "\"";
    return *this;
  }
  Cases& Int(const std::string& key, long long v) {
    json_ += ", \"" + key + "\": " + std::to_string(v);
    return *this;
  }
  Cases& Flags(const std::string& key, const std::vector<bool>& v) {
    json_ += ", \"" + key + "\": [";
    for (size_t i = 0; i < v.size(); ++i) json_ += std::string(i ? ", " : "") + (v[i] ? "true" : "false");
    json_ += "]";
    return *this;
  }
  size_t size() const { return count_; }

  // Runs tests/peers/<script> over the cases; one vector of doubles per case.
  std::vector<std::vector<double>> Run(const std::string& script) const;

 private:
  std::string json_;
  size_t count_ = 0;
};

// Runs tests/peers/<script> with the arguments; one vector of doubles per output line.
inline std::vector<std::vector<double>> RunPeer(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::vector<double>> results;
  std::istringstream lines(tqatest::Peer(script, args));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<double> values;
    for (std::string w; words >> w;) values.push_back(FromBits(w));
    results.push_back(std::move(values));
  }
  return results;
}

inline std::vector<std::vector<double>> Cases::Run(const std::string& script) const {
  tqatest::TempDir dir;
  const std::string input = dir.file("cases.json");
  tqatest::WriteFile(input, "[\n" + json_ + (json_.empty() ? "" : "}") + "\n]\n");
  auto results = RunPeer(script, {input});
  EXPECT_EQ(results.size(), count_);
  results.resize(count_);
  return results;
}

// Bit-for-bit equality of two vectors of doubles, NaNs of the same bits included.
inline ::testing::AssertionResult SameBits(const std::vector<double>& got, const std::vector<double>& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "size " << got.size() << " against " << want.size();
  for (size_t i = 0; i < got.size(); ++i)
    if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(want[i]))
      return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " (" << Bits(got[i])
                                           << ") against " << want[i] << " (" << Bits(want[i]) << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace peercheck

namespace peercheck {

// The output of a peer that names its lines: "<name> <hex>" gives bytes, "<name> <n> <n>..."
// (two words or more after the name) decimal integers.
struct SNamedLines {
  std::map<std::string, std::vector<uint8_t>> bytes;
  std::map<std::string, std::vector<int64_t>> numbers;
};

inline SNamedLines NamedLines(const std::string& script) {
  SNamedLines out;
  std::istringstream text(tqatest::Peer(script));
  for (std::string line; std::getline(text, line);) {
    std::istringstream words(line);
    std::string name;
    std::vector<std::string> rest;
    words >> name;
    for (std::string w; words >> w;) rest.push_back(w);
    if (rest.size() == 1) {
      std::vector<uint8_t>& b = out.bytes[name];
      for (size_t i = 0; i + 1 < rest[0].size(); i += 2) {
        unsigned v = 0;
        std::from_chars(rest[0].data() + i, rest[0].data() + i + 2, v, 16);
        b.push_back(static_cast<uint8_t>(v));
      }
    } else {
      for (const std::string& w : rest) {
        int64_t v = 0;
        std::from_chars(w.data(), w.data() + w.size(), v);
        out.numbers[name].push_back(v);
      }
    }
  }
  return out;
}

}  // namespace peercheck
