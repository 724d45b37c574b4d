// Frame-data adjustment: grey crop, shift, mask, mirror and flip; RGB and YUY2 field
// order, mirror and flip; YUY2 to RGB over every (Y, U, V) against numpy
// (tests/peers/yuy2_rgb.py); UYVY too, against numpy and OpenCV (tests/peers/yuv422.py);
// and the arguments that must write nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "support.h"
#include "tqa/crc.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/adjustframe.h"
#include "tqareduce/yuy2.h"

using tqa::SGuid;
using tqa::SRect;
using tqa::reduce::AdjustFrameData;
using tqa::reduce::AdjustFrameDataSizes;
using tqa::reduce::ConvertYUY2ToRGB;

namespace {

const SGuid kGrey = tqa::kPixelTypeGrayscaleUInt16;
const SGuid kRGB = tqa::kPixelTypeRGB24;
const SGuid kYUY2 = tqa::kPixelTypeYUY2;

// Samples 0, 1, 2, ... so that every output names the source sample it came from.
std::vector<uint16_t> Counting(size_t n) {
  std::vector<uint16_t> v(n);
  std::iota(v.begin(), v.end(), uint16_t{0});
  return v;
}

std::vector<uint16_t> Grey(const std::vector<uint16_t>& src, int w, int h, SRect offset, int shift, int mask,
                           bool mirror = false, bool flip = false, bool interlaced = false) {
  std::vector<uint16_t> out(static_cast<size_t>(w * h), 0xEEEE);
  AdjustFrameData(out.data(), src.data(), w, h, kGrey, offset, shift, mask, interlaced, mirror, flip);
  return out;
}

// An RGB frame whose pixel (row r, column c) is (r, c, 0x5A).
std::vector<uint8_t> RGBFrame(int w, int h) {
  std::vector<uint8_t> v;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) v.insert(v.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(c), 0x5A});
  return v;
}

// The source row each output row came from, read from the first byte of its pixels.
std::vector<int> RGBRows(const std::vector<uint8_t>& out, int w, int h) {
  std::vector<int> rows;
  for (int r = 0; r < h; ++r) rows.push_back(out[static_cast<size_t>(3 * w * r)]);
  return rows;
}

// A YUY2 frame of distinct rows: pixel pair p of row r is (Y = 20 + 3r + p, U = 90 + r,
// Y = 200 - r, V = 160 - p); an odd width ends in a lone (Y, U) pair of bytes.
std::vector<uint8_t> YUY2Frame(int w, int h) {
  std::vector<uint8_t> v;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const int p = c / 2;
      v.push_back(static_cast<uint8_t>(c % 2 == 0 ? 20 + 3 * r + p : 200 - r));
      v.push_back(static_cast<uint8_t>(c % 2 == 0 ? 90 + r : 160 - p));
    }
  return v;
}

// A row order: frame height, interlaced and flip, and the rows the test expects.
struct FieldCase {
  int height;
  bool interlaced, flip;
  std::vector<int> rows;
};

}  // namespace

TEST(AdjustFrameData, GreyCutsTheImageOutOfItsMargins) {
  // Margins left 2, top 1, right 3 around a 4 x 2 image: rows of 9 samples.
  const auto src = Counting(9 * 3);
  const auto out = Grey(src, 4, 2, SRect(2, 1, 3, 99), 0, 0xFFFF);
  EXPECT_EQ(out, (std::vector<uint16_t>{11, 12, 13, 14, 20, 21, 22, 23}));
  // interlaced plays no part for grey frames.
  EXPECT_EQ(Grey(src, 4, 2, SRect(2, 1, 3, 0), 0, 0xFFFF, false, false, true), out);
  // "UInt16 PS" has the grey type as its base.
  std::vector<uint16_t> ps(8, 0);
  AdjustFrameData(ps.data(), src.data(), 4, 2, tqa::kPixelTypeUInt16PS, SRect(2, 1, 3, 0), 0, 0xFFFF, false, false,
                  false);
  EXPECT_EQ(ps, out);
}

TEST(AdjustFrameData, GreyShiftsWithinSixteenBitsAndMasks) {
  struct Case {
    int shift, mask;
    uint16_t sample, want;
  };
  const Case cases[] = {
      {2, 0x3FFF, 0x1234, 0x08D0}, {-2, 0x3FFF, 0xFFFC, 0x3FFF}, {16, 0xFFFF, 0x1234, 0},
      {-16, 0xFFFF, 0xFFFF, 0},    {31, 0xFFFF, 0xFFFF, 0},      {-31, -1, 0xFFFF, 0},
      {32, 0xFFFF, 0x1234, 0x1234}, {-33, 0xFFFF, 0x1234, 0x091A}, {34, 0xFFFF, 0x1234, 0x48D0},
      {INT_MIN, 0xFFFF, 0x1234, 0x1234}, {0, 0x10F0F, 0x1234, 0x0204}, {0, -1, 0xBEEF, 0xBEEF},
      {4, 0xFFFF, 0xABCD, 0xBCD0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Grey({c.sample}, 1, 1, SRect(), c.shift, c.mask), std::vector<uint16_t>{c.want})
        << "shift " << c.shift << " mask " << c.mask;
  }
}

// Mirror and flip read the image of the frame; without margins that is the whole frame.
TEST(AdjustFrameData, GreyMirrorAndFlip) {
  const auto src = Counting(6);  // 3 x 2
  EXPECT_EQ(Grey(src, 3, 2, SRect(), 0, 0xFFFF, true, false), (std::vector<uint16_t>{2, 1, 0, 5, 4, 3}));
  EXPECT_EQ(Grey(src, 3, 2, SRect(), 0, 0xFFFF, false, true), (std::vector<uint16_t>{3, 4, 5, 0, 1, 2}));
  EXPECT_EQ(Grey(src, 3, 2, SRect(), 0, 0xFFFF, true, true), (std::vector<uint16_t>{5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(Grey(src, 3, 2, SRect(), 1, 0x7, true, true), (std::vector<uint16_t>{2, 0, 6, 4, 2, 0}));
  // With margins the image is cut out first, then mirrored or flipped.
  const auto framed = Counting(9 * 3);
  EXPECT_EQ(Grey(framed, 4, 2, SRect(2, 1, 3, 0), 0, 0xFFFF, true, false),
            (std::vector<uint16_t>{14, 13, 12, 11, 23, 22, 21, 20}));
  EXPECT_EQ(Grey(framed, 4, 2, SRect(2, 1, 3, 0), 0, 0xFFFF, true, true),
            (std::vector<uint16_t>{23, 22, 21, 20, 14, 13, 12, 11}));
}

TEST(AdjustFrameData, RGBFieldOrderMirrorAndFlip) {
  // rows: the source row of each output row.
  const FieldCase cases[] = {
      {4, false, false, {0, 1, 2, 3}}, {4, false, true, {3, 2, 1, 0}},  {4, true, false, {0, 2, 1, 3}},
      {4, true, true, {3, 1, 2, 0}},   {5, true, false, {0, 3, 1, 4, 2}}, {5, true, true, {2, 4, 1, 3, 0}},
      {1, true, false, {0}},           {2, true, true, {1, 0}},
  };
  const int w = 3;
  for (const FieldCase& c : cases) {
    for (bool mirror : {false, true}) {
      const auto src = RGBFrame(w, c.height);
      std::vector<uint8_t> out(src.size(), 0xEE);
      AdjustFrameData(out.data(), src.data(), w, c.height, kRGB, SRect(7, 7, 7, 7), 5, 0, c.interlaced, mirror, c.flip);
      EXPECT_EQ(RGBRows(out, w, c.height), c.rows)
          << "height " << c.height << " interlaced " << c.interlaced << " flip " << c.flip << " mirror " << mirror;
      // Pixels move as three-byte units; shift, mask and margins play no part.
      for (int r = 0; r < c.height; ++r)
        for (int col = 0; col < w; ++col) {
          const uint8_t* p = out.data() + 3 * (w * r + col);
          EXPECT_EQ(p[1], mirror ? w - 1 - col : col);
          EXPECT_EQ(p[2], 0x5A);
        }
    }
  }
}

// Each output row is the conversion of the source row the rule names, mirrored or not.
TEST(AdjustFrameData, YUY2FieldOrderMirrorAndFlip) {
  // rows: the output row of each source row.
  const FieldCase cases[] = {
      {5, false, false, {0, 1, 2, 3, 4}}, {5, false, true, {4, 3, 2, 1, 0}}, {5, true, false, {0, 2, 4, 1, 3}},
      {5, true, true, {3, 1, 4, 2, 0}},   {4, true, false, {0, 2, 1, 3}},    {4, true, true, {2, 0, 3, 1}},
      {2, true, true, {0, 1}},            {1, true, true, {0}},
  };
  for (int w : {4, 5}) {
    for (const FieldCase& c : cases) {
      for (bool mirror : {false, true}) {
        const auto src = YUY2Frame(w, c.height);
        std::vector<uint8_t> out(static_cast<size_t>(3 * w * c.height), 0xEE);
        AdjustFrameData(out.data(), src.data(), w, c.height, kYUY2, SRect(), 0, 0, c.interlaced, mirror, c.flip);
        for (int k = 0; k < c.height; ++k) {
          std::vector<uint8_t> row(static_cast<size_t>(3 * w), 0xEE);
          // Mirrored, the pairs of an odd row follow its lone pixel, which comes first.
          ConvertYUY2ToRGB(row.data() + (mirror && w % 2 != 0 ? 3 : 0), src.data() + 2 * w * k, w, mirror);
          if (w % 2 != 0) {
            // The lone last pixel: its Y with neutral chroma, a grey.
            const int y = src[static_cast<size_t>(2 * w * k + 2 * (w - 1))];
            std::vector<uint8_t> grey(6);
            const uint8_t pair[4] = {static_cast<uint8_t>(y), 128, static_cast<uint8_t>(y), 128};
            ConvertYUY2ToRGB(grey.data(), pair, 2, false);
            std::memcpy(row.data() + 3 * (mirror ? 0 : w - 1), grey.data(), 3);
          }
          const uint8_t* got = out.data() + 3 * w * c.rows[static_cast<size_t>(k)];
          EXPECT_EQ(std::vector<uint8_t>(got, got + 3 * w), row)
              << "width " << w << " height " << c.height << " interlaced " << c.interlaced << " flip " << c.flip
              << " mirror " << mirror << " source row " << k;
        }
      }
    }
  }
}

TEST(ConvertYUY2ToRGB, EveryYUVMatchesNumpy) {
  const std::string want = tqatest::Peer("yuy2_rgb.py");
  std::vector<uint8_t> pairs(4 * 65536), rgb(6 * 65536);
  uint32_t reg = tqa::InitCRC32();
  for (int y = 0; y < 256; ++y) {
    for (int k = 0; k < 65536; ++k) {
      pairs[4 * k] = static_cast<uint8_t>(y);
      pairs[4 * k + 1] = static_cast<uint8_t>(k >> 8);
      pairs[4 * k + 2] = static_cast<uint8_t>(255 - y);
      pairs[4 * k + 3] = static_cast<uint8_t>(k);
    }
    ConvertYUY2ToRGB(rgb.data(), pairs.data(), 2 * 65536, false);
    reg = tqa::CalcMultBlockCRC32(rgb.data(), static_cast<uint32_t>(rgb.size()), reg);
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", tqa::FiniCRC32(reg));
  EXPECT_EQ(std::string(hex) + "\n", want);
}

TEST(ConvertYUY2ToRGB, MirrorWritesTheRunBackwardsAndAnOddPixelIsLeft) {
  const uint8_t src[] = {16, 128, 235, 128, 81, 90, 145, 240, 7, 9};
  for (auto convert : {&ConvertYUY2ToRGB, &tqa::reduce::ConvertUYVYToRGB}) {
    for (int count : {0, 1, 5}) {
      SCOPED_TRACE(std::to_string(count) + (convert == &ConvertYUY2ToRGB ? " YUY2" : " UYVY"));
      std::vector<uint8_t> fwd(15, 0xEE), back(15, 0xEE);
      convert(fwd.data(), src, count, false);
      convert(back.data(), src, count, true);
      const int converted = count / 2 * 2;
      // The pairs' pixels; the odd last pixel and everything behind it unwritten.
      EXPECT_EQ(std::vector<uint8_t>(fwd.begin() + 3 * converted, fwd.end()),
                std::vector<uint8_t>(15 - 3 * converted, 0xEE));
      EXPECT_EQ(std::vector<uint8_t>(back.begin() + 3 * converted, back.end()),
                std::vector<uint8_t>(15 - 3 * converted, 0xEE));
      // Mirrored, source pixel j lands at converted - 1 - j.
      for (int j = 0; j < converted; ++j)
        EXPECT_EQ(std::vector<uint8_t>(back.begin() + 3 * (converted - 1 - j), back.begin() + 3 * (converted - j)),
                  std::vector<uint8_t>(fwd.begin() + 3 * j, fwd.begin() + 3 * (j + 1)))
            << j;
    }
  }
}

// The colours of the conversion's own cases, exact; the same bytes under UYVY read their
// first byte as chroma.
TEST(ConvertYUY2ToRGB, ColourCases) {
  struct Case {
    uint8_t y, u, v;
    uint8_t rgb[3];
  } cases[] = {{16, 128, 128, {0, 0, 0}},       {235, 128, 128, {255, 255, 255}}, {128, 128, 128, {130, 130, 130}},
               {0, 128, 128, {0, 0, 0}},        {255, 128, 128, {255, 255, 255}}, {81, 90, 240, {255, 0, 0}},
               {41, 240, 110, {0, 0, 255}},     {145, 54, 34, {0, 255, 1}}};
  for (const auto& c : cases) {
    const uint8_t yuy2[4] = {c.y, c.u, c.y, c.v};
    const uint8_t uyvy[4] = {c.u, c.y, c.v, c.y};
    uint8_t a[6], b[6];
    ConvertYUY2ToRGB(a, yuy2, 2, false);
    tqa::reduce::ConvertUYVYToRGB(b, uyvy, 2, false);
    for (const uint8_t* out : {a, a + 3, b, b + 3})
      EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(c.rgb, c.rgb + 3))
          << int(c.y) << " " << int(c.u) << " " << int(c.v);
  }
  const uint8_t same[4] = {81, 90, 145, 240};
  uint8_t a[6], b[6];
  ConvertYUY2ToRGB(a, same, 2, false);
  tqa::reduce::ConvertUYVYToRGB(b, same, 2, false);
  EXPECT_NE(std::vector<uint8_t>(a, a + 6), std::vector<uint8_t>(b, b + 6));
}

// Random data in both byte orders: the numpy model of the integer rule exactly, and
// OpenCV's cvtColor within 2 on every byte of a pixel whose luma is not below black.
TEST(ConvertYUY2ToRGB, RandomDataMatchesNumpyAndOpenCV) {
  constexpr int kWidth = 64, kHeight = 16, kPixels = kWidth * kHeight;
  const std::vector<uint8_t> src = tqatest::RandomBytes(2 * kPixels, 56);
  tqatest::TempDir dir;
  const std::string path = dir.file("yuv");
  tqatest::WriteFile(path, src);
  std::istringstream lines(tqatest::Peer("yuv422.py", {path, std::to_string(kWidth)}));
  std::vector<std::vector<uint8_t>> peer;
  for (std::string line; std::getline(lines, line);) peer.push_back(tqatest::FromHex(line));
  ASSERT_EQ(peer.size(), 4u);
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order ? "UYVY" : "YUY2");
    std::vector<uint8_t> rgb(3 * kPixels);
    (order ? tqa::reduce::ConvertUYVYToRGB : ConvertYUY2ToRGB)(rgb.data(), src.data(), kPixels, false);
    EXPECT_EQ(rgb, peer[order]);
    ASSERT_EQ(peer[2 + order].size(), rgb.size());
    // OpenCV lifts a luma below black (16) to black before it converts; the integer rule
    // takes it as it is, so those pixels are left out of the comparison.
    int worst = 0, compared = 0;
    for (int j = 0; j < kPixels; ++j) {
      if (src[static_cast<size_t>(4 * (j / 2) + 2 * (j % 2) + order)] < 16) continue;
      ++compared;
      for (int c = 0; c < 3; ++c) {
        const size_t i = static_cast<size_t>(3 * j + c);
        worst = std::max(worst, std::abs(int(rgb[i]) - int(peer[2 + order][i])));
      }
    }
    EXPECT_GT(compared, kPixels * 4 / 5);
    EXPECT_LE(worst, 2) << "against OpenCV";
  }
}

// Nothing is written for other pixel types, sizes of 0 or less and negative margins; the
// sizes the caller checks against the frame are 0 for the same arguments.
TEST(AdjustFrameData, WritesNothingForOtherTypesEmptySizesAndNegativeMargins) {
  const std::vector<uint16_t> src(64, 0x1111);
  struct Case {
    const char* what;
    SGuid type;
    int w, h;
    SRect offset;
  };
  const Case cases[] = {
      {"UYVY", tqa::kPixelTypeUYVY, 2, 2, SRect()},     {"UInt8", tqa::kPixelTypeUInt8, 2, 2, SRect()},
      {"RGB48", tqa::kPixelTypeRGB48, 2, 2, SRect()},   {"unregistered", SGuid{1, 2, 3, {}}, 2, 2, SRect()},
      {"zero width", kGrey, 0, 2, SRect()},             {"negative height", kRGB, 2, -3, SRect()},
      {"negative width", kYUY2, INT_MIN, 2, SRect()},   {"negative left", kGrey, 2, 2, SRect(-1, 0, 0, 0)},
      {"negative top", kGrey, 2, 2, SRect(0, -4, 0, 0)}, {"negative right", kGrey, 2, 2, SRect(0, 0, -2, 0)},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> out(64, 0xEEEE);
    AdjustFrameData(out.data(), src.data(), c.w, c.h, c.type, c.offset, 0, 0xFFFF, false, true, true);
    EXPECT_EQ(out, std::vector<uint16_t>(64, 0xEEEE)) << c.what;
    const auto sizes = AdjustFrameDataSizes(c.w, c.h, c.type, c.offset);
    EXPECT_EQ(sizes.source, 0) << c.what;
    EXPECT_EQ(sizes.destination, 0) << c.what;
  }
}

TEST(AdjustFrameData, SizesOfSourceAndDestination) {
  struct Case {
    SGuid type;
    int w, h;
    SRect offset;
    int64_t source, destination;
  };
  const Case cases[] = {
      {kGrey, 4, 2, SRect(2, 1, 3, 50), 2 * 3 * 9, 16},
      {tqa::kPixelTypeUInt16PS, 640, 512, SRect(), 655360, 655360},
      {kRGB, 3, 5, SRect(-1, -1, -1, -1), 45, 45},
      {kYUY2, 5, 3, SRect(), 30, 45},
      // In 64 bits: margins and sizes near the 32-bit limits do not wrap.
      {kGrey, INT_MAX, 2, SRect(INT_MAX, 0, INT_MAX, 0), 2 * 2 * (3 * int64_t{INT_MAX}), 4 * int64_t{INT_MAX}},
      {kGrey, 2, INT_MAX, SRect(0, INT_MAX, 0, 0), 2 * (2 * int64_t{INT_MAX}) * 2, 4 * int64_t{INT_MAX}},
      // Beyond what 64 bits count: refused.
      {kGrey, INT_MAX, INT_MAX, SRect(INT_MAX, INT_MAX, INT_MAX, 0), 0, 0},
      {kYUY2, 65536, 65536, SRect(), 2 * (int64_t{1} << 32), 3 * (int64_t{1} << 32)},
  };
  for (const Case& c : cases) {
    const auto sizes = AdjustFrameDataSizes(c.w, c.h, c.type, c.offset);
    EXPECT_EQ(sizes.source, c.source) << c.w << " x " << c.h;
    EXPECT_EQ(sizes.destination, c.destination) << c.w << " x " << c.h;
  }
}
