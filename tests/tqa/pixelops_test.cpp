// MinMax, the flips, interlacing and swap.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tqa/pixelops.h"

using tqa::EDataType;

namespace {

// Passes the elements with a type given separately, so type must describe S or the bytes are read
// as something else. Both results start at init, which is how a caller sees that a call wrote
// nothing.
template <class T, class S>
std::pair<T, T> MinMaxOf(std::vector<S> v, EDataType type, T init = T{}) {
  T lo = init, hi = init;
  tqa::MinMax({v.data(), type}, v.size(), lo, hi);
  return {lo, hi};
}

// An image of w x h pixels of pb bytes, each byte naming its pixel, rows padded to stride.
std::vector<uint8_t> Image(int w, int h, int pb, int stride) {
  std::vector<uint8_t> img(static_cast<size_t>(stride) * h, 0xEE);
  // A byte is (31y + 7x + 101b) mod 256, so byte 0 of pixel (1, 2) is 69. For the sizes used
  // below, byte 0 alone already differs between any two pixels of an image, so a misplaced pixel
  // can't pass for the right one.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int b = 0; b < pb; ++b) img[y * stride + x * pb + b] = static_cast<uint8_t>((y * 31 + x * 7 + b * 101) & 0xFF);
  return img;
}

// The pixel of src at (sx, sy) compared with the pixel of dst at (x, y).
bool SamePixel(const std::vector<uint8_t>& dst, int ds, int x, int y, const std::vector<uint8_t>& src, int ss,
               int sx, int sy, int pb) {
  // Compares just the pb bytes of the pixel; each image has its own stride, so padding and row
  // length may differ.
  return std::memcmp(&dst[y * ds + x * pb], &src[sy * ss + sx * pb], pb) == 0;
}

}  // namespace

TEST(MinMax, ConvertsEachElementFirst) {
  // As uint8_t, -1 becomes 255 and 1 stays 1, so the smaller source value ends as the maximum.
  // Comparing before converting would swap the results.
  auto u8 = MinMaxOf<uint8_t>(std::vector<int16_t>{-1, 1}, EDataType::Int16);
  EXPECT_EQ(u8.first, 1);
  EXPECT_EQ(u8.second, 255);
  // Fractions are cut toward zero, giving 2 and -3, and 1e10, too large for int32_t, is expected
  // as INT32_MIN and so becomes the minimum.
  auto i32 = MinMaxOf<int32_t>(std::vector<float>{2.7f, -3.9f, 1e10f}, EDataType::Flt32);
  EXPECT_EQ(i32.first, INT32_MIN);
  EXPECT_EQ(i32.second, 2);
  auto i64 = MinMaxOf<int64_t>(std::vector<uint64_t>{uint64_t{1} << 63, 1}, EDataType::UInt64);
  EXPECT_EQ(i64.first, INT64_MIN);
  EXPECT_EQ(i64.second, 1);
  // -1.0 is expected as 4294967295. 5e9 doesn't fit either; wrapped modulo 2^32 it would be
  // 705032704, which lies between the two results.
  auto u32 = MinMaxOf<uint32_t>(std::vector<double>{-1.0, 5e9, 3.0}, EDataType::Flt64);
  EXPECT_EQ(u32.first, 3u);
  EXPECT_EQ(u32.second, 4294967295u);
  // The largest uint64_t has no exact double and rounds up to 2^64.
  auto d = MinMaxOf<double>(std::vector<uint64_t>{~uint64_t{0}, 5}, EDataType::UInt64);
  EXPECT_EQ(d.first, 5.0);
  EXPECT_EQ(d.second, 18446744073709551616.0);
}

TEST(MinMax, NaNAndSignedZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Every ordered comparison with NaN is false, so a NaN taken as the starting value is never
  // replaced, while a later one never replaces anything.
  auto first = MinMaxOf<float>(std::vector<float>{nan, 1, 2}, EDataType::Flt32);
  EXPECT_TRUE(std::isnan(first.first) && std::isnan(first.second));
  auto later = MinMaxOf<float>(std::vector<float>{1, nan, 2}, EDataType::Flt32);
  EXPECT_EQ(later.first, 1.0f);
  EXPECT_EQ(later.second, 2.0f);
  // The two zeros compare equal, so the first one stays as both results and keeps its sign through
  // the widening to double.
  auto zeros = MinMaxOf<double>(std::vector<float>{-0.0f, 0.0f}, EDataType::Flt32);
  EXPECT_TRUE(std::signbit(zeros.first) && std::signbit(zeros.second));
}

TEST(MinMax, LeavesResultsAloneForNothingToRead) {
  auto none = MinMaxOf<int16_t>(std::vector<int16_t>{}, EDataType::Int16, int16_t{77});
  EXPECT_EQ(none.first, 77);
  EXPECT_EQ(none.second, 77);
  // The count is 3 here, not zero: it is the RGB24 type that leaves both results at 9.
  auto rgb = MinMaxOf<uint16_t>(std::vector<uint8_t>{1, 2, 3}, EDataType::RGB24, uint16_t{9});
  EXPECT_EQ(rgb.first, 9);
  EXPECT_EQ(rgb.second, 9);
}

// Long runs of every integer result against a plain loop, so that the vector loops and
// their tails are covered.
TEST(MinMax, LongRunsAgreeWithAPlainLoop) {
  std::mt19937 rng(5);
  // 10007 is odd, so a loop taking 2, 4, 8 or more elements at a time has a remainder to handle.
  std::vector<uint16_t> v(10007);
  for (auto& x : v) x = static_cast<uint16_t>(rng() % 60000 + 100);
  // The random values lie in 100 to 60099, so 7 and 65000 are the sure extremes, one near each end
  // of the run.
  v[9999] = 7;
  v[3] = 65000;
  uint16_t lo = 0, hi = 0;
  tqa::MinMax({v.data(), EDataType::UInt16}, v.size(), lo, hi);
  EXPECT_EQ(lo, 7);
  EXPECT_EQ(hi, 65000);
  // Read as int16_t, values above 32767 turn negative (65000 becomes -536), so the extremes differ
  // from the unsigned ones and are worked out by the loop below.
  int16_t slo = 0, shi = 0;
  tqa::MinMax({v.data(), EDataType::UInt16}, v.size(), slo, shi);
  int16_t elo = static_cast<int16_t>(v[0]), ehi = elo;
  for (uint16_t x : v) {
    const auto s = static_cast<int16_t>(x);
    if (ehi < s) ehi = s;
    if (s < elo) elo = s;
  }
  EXPECT_EQ(slo, elo);
  EXPECT_EQ(shi, ehi);
}

TEST(Flip, CopyingFormsMapEveryPixel) {
  for (int pb : {1, 2, 3, 4, 5, 6, 8, 11}) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 3}, std::pair{5, 4}, std::pair{7, 1}}) {
      // Unequal strides, each with padding, show up a flip that uses one stride for both images.
      const int ss = w * pb + 3, ds = w * pb + 5;
      const auto src = Image(w, h, pb, ss);
      for (int op = 0; op < 3; ++op) {
        std::vector<uint8_t> dst(static_cast<size_t>(ds) * h, 0xAB);
        void* s = const_cast<uint8_t*>(src.data());
        if (op == 0) tqa::flip(dst.data(), s, w, h, pb, ds, ss);
        if (op == 1) tqa::hflip(dst.data(), s, w, h, pb, ds, ss);
        if (op == 2) tqa::vflip(dst.data(), s, w, h, pb, ds, ss);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            // Op 0 reverses both axes, 1 the columns, 2 the rows. In a 5 x 4 image, destination
            // (0, 0) comes from source (4, 3), (4, 0) and (0, 3) respectively.
            const int sx = op == 2 ? x : w - 1 - x;
            const int sy = op == 1 ? y : h - 1 - y;
            EXPECT_TRUE(SamePixel(dst, ds, x, y, src, ss, sx, sy, pb)) << op << " pb " << pb << " " << x << "," << y;
          }
          for (int b = w * pb; b < ds; ++b) EXPECT_EQ(dst[y * ds + b], 0xAB);  // padding untouched
        }
        // In place gives the same pixels, padding kept.
        std::vector<uint8_t> img = src;
        if (op == 0) tqa::flip(img.data(), w, h, pb, ss);
        if (op == 1) tqa::hflip(img.data(), w, h, pb, ss);
        if (op == 2) tqa::vflip(img.data(), w, h, pb, ss);
        // dst has just been checked against the source, so it serves as the expected image here,
        // read with its own stride.
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            EXPECT_TRUE(SamePixel(img, ss, x, y, dst, ds, x, y, pb)) << "in place " << op << " pb " << pb;
        for (int y = 0; y < h; ++y)
          for (int b = w * pb; b < ss; ++b) EXPECT_EQ(img[y * ss + b], 0xEE);
      }
    }
  }
  // 2 x 2 UInt16 {a, b; c, d} with default strides gives {d, c; b, a}.
  uint16_t src[4] = {1, 2, 3, 4}, dst[4] = {};
  tqa::flip(dst, src, 2, 2, 2, -1, -1);
  EXPECT_EQ(dst[0], 4);
  EXPECT_EQ(dst[1], 3);
  EXPECT_EQ(dst[2], 2);
  EXPECT_EQ(dst[3], 1);
  tqa::flip(src, 0, 2, 2, -1);  // a width of zero does nothing
  EXPECT_EQ(src[0], 1);
}

namespace {

// Takes one byte per row, which is enough to name the row because Lettered fills a whole row with
// its letter.
std::string Rows(const std::vector<char>& img, int stride) {
  std::string s;
  for (size_t i = 0; i < img.size(); i += static_cast<size_t>(stride)) s += img[i];
  return s;
}

std::vector<char> Lettered(const std::string& rows, int stride) {
  std::vector<char> img;
  for (char c : rows) img.insert(img.end(), static_cast<size_t>(stride), c);
  return img;
}

}  // namespace

TEST(Interlace, RowOrder) {
  const int w = 3, pb = 2, stride = 6;
  for (const std::string rows : {"ABCD", "ABCDEF", "ABCDEFGHIJ", "AB"}) {
    // Even rows come first, then odd ones, counting from zero: ABCDEF gives ACEBDF.
    std::string fields;
    for (size_t i = 0; i < rows.size(); i += 2) fields += rows[i];
    for (size_t i = 1; i < rows.size(); i += 2) fields += rows[i];
    const int h = static_cast<int>(rows.size());
    auto src = Lettered(rows, stride);
    std::vector<char> dst(src.size(), '.');
    // Strides of -1 must act as w * pb, the 6 bytes that the deinterlace call below passes
    // explicitly.
    tqa::interlace(dst.data(), src.data(), w, h, pb, -1, -1);
    EXPECT_EQ(Rows(dst, stride), fields);
    std::vector<char> back(src.size(), '.');
    tqa::deinterlace(back.data(), dst.data(), w, h, pb, stride, stride);
    EXPECT_EQ(Rows(back, stride), rows);
    auto img = src;
    tqa::interlace(img.data(), w, h, pb, stride);
    // Two rows are already in field order, so AB is expected unchanged; from four rows on the
    // order really changes, as ABCD to ACBD.
    EXPECT_EQ(Rows(img, stride), h >= 4 ? fields : rows);
    tqa::deinterlace(img.data(), w, h, pb, stride);
    EXPECT_EQ(Rows(img, stride), rows);
  }
  // An odd height is refused by both directions: the copying forms leave the dots in dst, and the
  // in-place form leaves the rows as they were.
  auto odd = Lettered("ABCDE", stride);
  std::vector<char> dst(odd.size(), '.');
  tqa::interlace(dst.data(), odd.data(), w, 5, pb, -1, -1);
  tqa::deinterlace(dst.data(), odd.data(), w, 5, pb, -1, -1);
  EXPECT_EQ(Rows(dst, stride), ".....");
  tqa::interlace(odd.data(), w, 5, pb, -1);
  EXPECT_EQ(Rows(odd, stride), "ABCDE");
}

TEST(Swap, ExchangesBytes) {
  char a[] = "abcdef", b[] = "uvwxyz";
  tqa::swap(a, b, 0);
  // A negative count must do nothing, like zero, rather than turn into a huge unsigned length.
  tqa::swap(a, b, -3);
  EXPECT_STREQ(a, "abcdef");
  // Just the first four bytes change places; the last two letters of each string show that the
  // exchange stops there.
  tqa::swap(a, b, 4);
  EXPECT_STREQ(a, "uvwxef");
  EXPECT_STREQ(b, "abcdyz");
}
