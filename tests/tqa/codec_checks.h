#pragma once
// Helpers of the JPEG, radiometric JPEG and TIFF tests: streams over test bytes, a stream
// whose writes fail, and the marker list of a JPEG read by Python (not by our scanner).

#include <gtest/gtest.h>

#include "shortfile.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/memfile.h"

namespace codeccheck {

using Bytes = std::vector<uint8_t>;

inline void Fill(tqa::CMemFile& f, const Bytes& bytes) {
  f.Reset();
  if (!bytes.empty()) f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  f.SeekToBegin();
}

inline Bytes Contents(const tqa::CMemFile& f) { return Bytes(f.data(), f.data() + f.size()); }

inline Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13; x ^= x >> 17; x ^= x << 5;
    v = static_cast<uint8_t>(x);
  }
  return b;
}


// A 16 x 8 CMYK JPEG as PIL writes it: a sound header over a colour space without RGB.
inline Bytes CmykJpeg() {
  tqatest::TempDir dir;
  const std::string path = dir.file("cmyk.jpg");
  tqatest::Python("import sys\nfrom PIL import Image\nImage.new('CMYK', (16, 8), (10, 20, 30, 40)).save(sys.argv[1])\n",
                  {path});
  return tqatest::ReadFile(path);
}

// A stream that forwards to a memory file the test keeps, so that its bytes outlive an
// owner that destroys the stream.
class CForwardFile : public tqa::IFile {
 public:
  explicit CForwardFile(tqa::CMemFile* target) : t_(target) {}
  uint32_t Write(const void* data, uint32_t count) override { return t_->Write(data, count); }
  uint32_t Read(void* data, uint32_t count) override { return t_->Read(data, count); }
  int64_t GetSize() override { return t_->GetSize(); }
  int64_t GetPosition() override { return t_->GetPosition(); }
  int64_t Seek(int64_t offset, uint32_t origin) override { return t_->Seek(offset, origin); }
  bool SetSize(int64_t size) override { return t_->SetSize(size); }
  void Flush() override {}
  void Close() override {}
  bool canRead() override { return true; }
  bool canWrite() override { return true; }

 private:
  tqa::CMemFile* t_;
};

struct SMarker {
  int code;
  int length;  // -1 for markers without a length
  long offset;
};

// The markers of a JPEG up to its first scan header, as Python walks them.
inline std::vector<SMarker> PythonMarkers(const std::string& path) {
  const std::string out = tqatest::Python(R"(
import sys
d = open(sys.argv[1], 'rb').read()
i = 0
while i + 1 < len(d):
    assert d[i] == 0xFF, i
    c = d[i + 1]
    if c == 0xD8 or 0xD0 <= c <= 0xD7:
        print(c, -1, i); i += 2; continue
    n = d[i + 2] << 8 | d[i + 3]
    print(c, n, i)
    if c == 0xDA: break
    i += 2 + n
)", {path});
  std::vector<SMarker> markers;
  std::istringstream in(out);
  SMarker m{};
  while (in >> m.code >> m.length >> m.offset) markers.push_back(m);
  return markers;
}

}  // namespace codeccheck
