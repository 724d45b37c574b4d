#pragma once
// Helpers of the image codec tests: memory streams over bytes, a stream whose writes
// run out, and files made by Python's PIL in a scratch folder.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shortfile.h"

#include "support.h"
#include "tqa/memfile.h"
#include "tqa/typedimage.h"

namespace imagecheck {

using Bytes = std::vector<uint8_t>;

inline tqa::CMemFile FileOf(const Bytes& bytes) {
  tqa::CMemFile f;
  if (!bytes.empty()) f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  f.SeekToBegin();
  return f;
}

inline Bytes Contents(const tqa::CMemFile& f) { return Bytes(f.data(), f.data() + f.size()); }

inline Bytes Pixels(const tqa::TypedImage& image) {
  const uint8_t* p = static_cast<const uint8_t*>(image.data);
  return p ? Bytes(p, p + image.rowStride * image.height) : Bytes();
}


inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Starts every peer script: d is the folder, rnd(n) n random bytes (seeded).
inline const char* kPeerPreamble = R"PY(
import sys, os, struct, zlib, subprocess, random
from PIL import Image
d = sys.argv[1]
random.seed(7)
def rnd(n):
    return bytes(random.randrange(256) for _ in range(n))
)PY";

// A suite whose files a Python script writes once into a scratch folder; the script
// prints "name expected-hex" lines, kept in expected(). Script is a type with a static
// `text` member.
template <class Script>
class PeerFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tqatest::TempDir;
    std::istringstream lines(tqatest::Python(std::string(kPeerPreamble) + Script::text, {dir_->path()}));
    std::string name, hex;
    while (lines >> name >> hex) expected_[name] = FromHex(hex);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static Bytes Raw(const std::string& name) { return tqatest::ReadFile(dir_->file(name)); }
  static tqa::CMemFile Open(const std::string& name) { return FileOf(Raw(name)); }
  static Bytes& expected(const std::string& name) { return expected_[name]; }

 private:
  static inline tqatest::TempDir* dir_ = nullptr;
  static inline std::map<std::string, Bytes> expected_;
};

}  // namespace imagecheck
