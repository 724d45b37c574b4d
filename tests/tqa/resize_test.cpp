// ResizeImage against the sampling formulas evaluated plainly for each destination byte:
// the fast kernels must give the very same bytes for every size, stride and method, on
// every code path and with the rows shared among any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kernelpaths.h"
#include "tqa/imagefile.h"
#include "tqa/parallel.h"

namespace {

// The sampling formulas written out plainly, one destination byte at a time: normalised
// position, source coordinate, clamped neighbours, weights. Nothing is shared with the
// library, so a wrong model there cannot hide in the reference too.
namespace reference {

// u = j / (W_d - 1); a destination one pixel wide (0 / 0) samples the middle of the
// source, as the library does.
double Normalised(uint64_t j, uint64_t n) { return n == 1 ? 0.5 : double(j) / double(n - 1); }

struct SSource {
  const tqa::TypedImageView& view;
  // P(x, y) of channel c, with x and y clamped to the image.
  double operator()(int64_t x, int64_t y, int c) const {
    x = std::clamp<int64_t>(x, 0, int64_t(view.width) - 1);
    y = std::clamp<int64_t>(y, 0, int64_t(view.height) - 1);
    return static_cast<const uint8_t*>(view.data)[uint64_t(y) * view.rowStride + 3 * uint64_t(x) + uint64_t(c)];
  }
};

// The Catmull-Rom spline.
double C(double p0, double p1, double p2, double p3, double t) {
  return (-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3) * (t * t * t) + (p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3) * (t * t) +
         (-0.5 * p0 + 0.5 * p2) * t + p1;
}

// Clamped to 0 to 255, then truncated toward zero.
uint8_t Byte(double v) { return uint8_t(int(std::min(255.0, std::max(0.0, v)))); }

uint8_t Sample(const tqa::TypedImageView& s, uint64_t i, uint64_t j, int c, int method, uint64_t dw, uint64_t dh) {
  const SSource P{s};
  const double u = Normalised(j, dw), v = Normalised(i, dh);
  const double ws = double(s.width), hs = double(s.height);
  if (method == tqa::kResizeNearest) return uint8_t(P(int64_t(std::floor(u * ws)), int64_t(std::floor(v * hs)), c));
  const double x = u * ws - 0.5, y = v * hs - 0.5;
  const int64_t x0 = int64_t(std::floor(x)), y0 = int64_t(std::floor(y));
  const double fx = x - std::floor(x), fy = y - std::floor(y);
  if (method == tqa::kResizeBilinear)
    return Byte((1 - fy) * ((1 - fx) * P(x0, y0, c) + fx * P(x0 + 1, y0, c)) +
                fy * ((1 - fx) * P(x0, y0 + 1, c) + fx * P(x0 + 1, y0 + 1, c)));
  double r[4];
  for (int k = 0; k < 4; ++k) {
    const int64_t row = y0 - 1 + k;
    r[k] = C(P(x0 - 1, row, c), P(x0, row, c), P(x0 + 1, row, c), P(x0 + 2, row, c), fx);
  }
  return Byte(C(r[0], r[1], r[2], r[3], fy));
}

void Resize(const tqa::TypedImageView& s, const tqa::TypedImageView& d, int method) {
  for (uint64_t i = 0; i < d.height; ++i)
    for (uint64_t j = 0; j < d.width; ++j)
      for (int c = 0; c < 3; ++c)
        static_cast<uint8_t*>(d.data)[i * d.rowStride + 3 * j + uint64_t(c)] = Sample(s, i, j, c, method, d.width, d.height);
}

}  // namespace reference

struct SCase {
  uint64_t sw, sh, dw, dh;
  uint64_t sourcePad, destinationPad;  // bytes beyond each row
};

// Enlarging and reducing by whole and odd factors, axes of one pixel on either side,
// the same size, a change along one axis only, and rows with slack after them.
constexpr SCase kCases[] = {
    {1, 1, 1, 1, 0, 0},     {1, 1, 7, 5, 0, 0},    {7, 5, 1, 1, 0, 0},      {1, 9, 4, 1, 2, 5},
    {9, 1, 1, 4, 0, 1},     {2, 2, 3, 2, 0, 0},    {13, 11, 37, 29, 0, 0},  {37, 29, 13, 11, 7, 3},
    {64, 48, 20, 15, 1, 2}, {64, 48, 128, 96, 0, 0}, {31, 17, 31, 17, 5, 0}, {17, 23, 17, 61, 0, 4},
    {50, 3, 199, 3, 3, 3},  {3, 50, 2, 1, 0, 0},   {1, 30, 1, 45, 11, 0},   {40, 1, 77, 1, 0, 9},
    {101, 67, 320, 240, 0, 0}, {320, 240, 101, 67, 4, 1}, {5, 4, 2, 2, 0, 0}, {2, 3, 257, 2, 1, 1},
    {203, 157, 611, 419, 0, 6},
};

class ResizePaths : public tqatest::KernelPathTest {};

// Each case at the shipping concurrency and at 1, 3 and 8 threads.
TEST_P(ResizePaths, EveryCaseAndMethod) {
  std::mt19937 rng(21);
  for (unsigned threads : {0u, 1u, 3u, 8u}) {
    tqa::set_parallel_concurrency(threads);
    for (const SCase& t : kCases) {
      const uint64_t sourceStride = 3 * t.sw + t.sourcePad, destinationStride = 3 * t.dw + t.destinationPad;
      std::vector<uint8_t> source(sourceStride * t.sh);
      for (auto& v : source) v = static_cast<uint8_t>(rng());
      const tqa::TypedImageView s(source.data(), tqa::EDataType::RGB24, t.sw, t.sh, sourceStride);
      for (int method : {tqa::kResizeNearest, tqa::kResizeBilinear, tqa::kResizeBicubic}) {
        SCOPED_TRACE(testing::Message() << t.sw << "x" << t.sh << " -> " << t.dw << "x" << t.dh << " strides "
                                        << sourceStride << "/" << destinationStride << " method " << method);
        // The slack after each destination row starts out as a marker the resize must not touch.
        std::vector<uint8_t> expected(destinationStride * t.dh, 0xA5), actual(expected);
        reference::Resize(s, tqa::TypedImageView(expected.data(), tqa::EDataType::RGB24, t.dw, t.dh, destinationStride),
                          method);
        tqa::ResizeImage(s, tqa::TypedImageView(actual.data(), tqa::EDataType::RGB24, t.dw, t.dh, destinationStride),
                         method);
        ASSERT_EQ(actual, expected) << threads << " threads";
      }
    }
  }
  tqa::set_parallel_concurrency(0);
}

// Destination rows that share bytes (a stride below the row's bytes) are written in
// row order, the later row's bytes standing, as the plain loop leaves them.
TEST_P(ResizePaths, OverlappingRowsInOrder) {
  std::mt19937 rng(22);
  std::vector<uint8_t> source(3 * 40 * 30);
  for (auto& v : source) v = static_cast<uint8_t>(rng());
  const tqa::TypedImageView s(source.data(), tqa::EDataType::RGB24, 40, 30);
  const uint64_t dw = 57, dh = 45, stride = 3 * dw - 9;
  for (int method : {tqa::kResizeNearest, tqa::kResizeBilinear, tqa::kResizeBicubic}) {
    std::vector<uint8_t> expected((dh - 1) * stride + 3 * dw), actual(expected.size());
    reference::Resize(s, tqa::TypedImageView(expected.data(), tqa::EDataType::RGB24, dw, dh, stride), method);
    tqa::ResizeImage(s, tqa::TypedImageView(actual.data(), tqa::EDataType::RGB24, dw, dh, stride), method);
    EXPECT_EQ(actual, expected) << "method " << method;
  }
}

// Extreme values drive the cubic beyond 0 and 255, so both ends of the clamp are taken.
TEST_P(ResizePaths, BlackAndWhiteChecks) {
  std::vector<uint8_t> source(3 * 8 * 6);
  for (size_t p = 0; p < source.size() / 3; ++p)
    for (int c = 0; c < 3; ++c) source[3 * p + c] = ((p + p / 8 + c) % 2) ? 255 : 0;
  const tqa::TypedImageView s(source.data(), tqa::EDataType::RGB24, 8, 6);
  for (int method : {tqa::kResizeNearest, tqa::kResizeBilinear, tqa::kResizeBicubic}) {
    std::vector<uint8_t> expected(3 * 29 * 19), actual(expected.size());
    reference::Resize(s, tqa::TypedImageView(expected.data(), tqa::EDataType::RGB24, 29, 19), method);
    tqa::ResizeImage(s, tqa::TypedImageView(actual.data(), tqa::EDataType::RGB24, 29, 19), method);
    EXPECT_EQ(actual, expected) << "method " << method;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ResizePaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0}, tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

}  // namespace
