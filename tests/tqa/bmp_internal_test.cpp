// The BMP reader's row reorder (blue-green-red to red-green-blue) on each path, plain
// and SSSE3 shuffles, against the pixels a test turns round itself: every row length
// around the shuffle's 15-byte steps and 16-byte loads, and rows cut short by the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image_checks.h"
#include "kernelpaths.h"
#include "tqa/bmp.h"

namespace {

using imagecheck::Bytes;

// An uncompressed 24-bit bitmap of the given rows as stored (bottom-up, blue first).
Bytes Bitmap(uint32_t width, uint32_t height, const Bytes& stored) {
  Bytes b(54, 0);
  const auto put32 = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  b[26] = 1;
  b[28] = 24;
  put32(34, 3 * width * height);
  b.insert(b.end(), stored.begin(), stored.end());
  return b;
}

// What the reader must give: rows top-down, each pixel red first; bytes the file does not
// hold read as zero.
Bytes Expected(uint32_t width, uint32_t height, Bytes stored) {
  const size_t row = 3 * size_t{width};
  stored.resize(row * height, 0);
  Bytes out(row * height);
  for (size_t k = 0; k < height; ++k) {
    for (size_t x = 0; x < row; x += 3) {
      const uint8_t* from = &stored[k * row + x];
      uint8_t* px = &out[(height - 1 - k) * row + x];
      px[0] = from[2], px[1] = from[1], px[2] = from[0];
    }
  }
  return out;
}

class BmpPaths : public tqatest::KernelPathTest {};

TEST_P(BmpPaths, RowsTurnRoundAtEveryLength) {
  std::mt19937 rng(8);
  for (uint32_t width = 1; width <= 48; ++width) {
    for (uint32_t height : {1u, 3u}) {
      Bytes stored(3 * width * height);
      for (auto& v : stored) v = static_cast<uint8_t>(rng());
      tqa::CMemFile f = imagecheck::FileOf(Bitmap(width, height, stored));
      tqa::TypedImage image;
      ASSERT_TRUE(tqa::LoadBMP(&f, image)) << width;
      EXPECT_EQ(imagecheck::Pixels(image), Expected(width, height, stored)) << width << "x" << height;
    }
  }
}

TEST_P(BmpPaths, WideRowsAndRowsCutShort) {
  std::mt19937 rng(9);
  // Rows of 3,063 bytes: the reader takes them in runs of a few dozen, so 70 rows are
  // read in three.
  const uint32_t width = 1021, height = 70;
  Bytes stored(3 * width * height);
  for (auto& v : stored) v = static_cast<uint8_t>(rng());
  // The whole image, then files that end inside the second row (at a pixel and inside one)
  // and inside a row of a later run.
  for (size_t cut : {stored.size(), 3 * size_t{width} + 300, 3 * size_t{width} + 301, 3 * size_t{width} * 40 + 301}) {
    const Bytes part(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut));
    // A stream that cannot tell its size, so that the reader meets the end while reading.
    tqatest::ShortFile f;
    const Bytes file = Bitmap(width, height, part);
    f.Write(file.data(), static_cast<uint32_t>(file.size()));
    f.SeekToBegin();
    f.hideSize = true;
    tqa::TypedImage image;
    ASSERT_TRUE(tqa::LoadBMP(&f, image)) << cut;
    EXPECT_EQ(imagecheck::Pixels(image), Expected(width, height, part)) << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, BmpPaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0},
                                         tqatest::KernelPath{"ssse3", tqa::kCpuSsse3}),
                         tqatest::KernelPathName);

}  // namespace
