#pragma once
// Helpers of the image codec tests: memory streams over bytes, a stream that forwards to
// a memory file the test keeps, the pixels of an image, the marker list of a JPEG read by
// Python (not by our scanner), and files made by peers in a scratch folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqa/tiff.h"
#include "tqa/typedimage.h"

namespace imagecheck {

// Lowers the size a classic TIFF is held to while it lives.
struct SClassicLimit {
  explicit SClassicLimit(uint64_t bytes) { tqa::CMultiPageTIFFFile::SetClassicLimit(bytes); }
  ~SClassicLimit() { tqa::CMultiPageTIFFFile::SetClassicLimit(0); }
  SClassicLimit(const SClassicLimit&) = delete;
  SClassicLimit& operator=(const SClassicLimit&) = delete;
};

using tqatest::Bytes;
using tqatest::Contents;
using tqatest::FileOf;
using tqatest::Fill;
using tqatest::FromHex;

// The rows of an image with their padding, as the image holds them.
inline Bytes Pixels(const tqa::TypedImage& image) {
  const uint8_t* p = static_cast<const uint8_t*>(image.data);
  return p ? Bytes(p, p + image.rowStride * image.height) : Bytes();
}

// n bytes of a xorshift sequence started from the seed.
inline Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13; x ^= x >> 17; x ^= x << 5;
    v = static_cast<uint8_t>(x);
  }
  return b;
}

inline std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

using tqatest::CForwardFile;

struct SMarker {
  int code;
  int length;  // -1 for markers without a length
  long offset;
};

// A 16 x 8 CMYK JPEG as PIL writes it: a sound header over a colour space without RGB.
inline Bytes CmykJpeg() {
  tqatest::TempDir dir;
  const std::string path = dir.file("cmyk.jpg");
  tqatest::Python("import sys\nfrom PIL import Image\nImage.new('CMYK', (16, 8), (10, 20, 30, 40)).save(sys.argv[1])\n",
                  {path});
  return tqatest::ReadFile(path);
}

// The markers of a JPEG up to its first scan header, as Python walks them.
inline std::vector<SMarker> PythonMarkers(const std::string& path) {
  const std::string out = tqatest::Peer("jpeg_markers.py", {path});
  std::vector<SMarker> markers;
  std::istringstream in(out);
  SMarker m{};
  while (in >> m.code >> m.length >> m.offset) markers.push_back(m);
  return markers;
}

// A suite whose files a peer script writes once into a scratch folder; the script prints
// "name expected-hex" lines, kept in expected(). Script is a type with a static `name`
// member, the script's file name in tests/peers/.
template <class Script>
class PeerFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tqatest::TempDir;
    std::istringstream lines(tqatest::Peer(Script::name, {dir_->path()}));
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
  // Every file the script wrote, by name, with its expected bytes.
  static const std::map<std::string, Bytes>& all() { return expected_; }

 private:
  static inline tqatest::TempDir* dir_ = nullptr;
  static inline std::map<std::string, Bytes> expected_;
};

}  // namespace imagecheck
