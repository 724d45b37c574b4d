// ResizeImage against a plain per-pixel rendering of the same double-precision sampling:
// the fast kernels must give the very same bytes for every size, stride and method.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tqa/imagefile.h"
#include "tqa/numcast.h"

namespace {

// The straightforward rendering: every weight and index worked out where it is used.
namespace reference {

double Position(uint64_t i, uint64_t n) {
  return n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.5;
}

uint64_t Clamp(int64_t index, uint64_t size) {
  if (index < 0) return 0;
  return static_cast<uint64_t>(index) >= size ? size - 1 : static_cast<uint64_t>(index);
}

uint8_t ToByte(double v) {
  v = v < 0 ? 0 : v;
  v = v > 255 ? 255 : v;
  return static_cast<uint8_t>(tqa::num::trunc_i32(v));
}

struct SAxis {
  uint64_t index[4];
  double f;
};

std::vector<SAxis> Axis(uint64_t sourceSize, uint64_t destinationSize) {
  std::vector<SAxis> axis(destinationSize);
  for (uint64_t j = 0; j < destinationSize; ++j) {
    const double x = Position(j, destinationSize) * static_cast<double>(sourceSize) - 0.5;
    const double x0 = std::floor(x);
    const int64_t i0 = tqa::num::trunc_i64(x0);
    axis[j].f = x - x0;
    for (int k = 0; k < 4; ++k) axis[j].index[k] = Clamp(i0 - 1 + k, sourceSize);
  }
  return axis;
}

double Cubic(double p0, double p1, double p2, double p3, double t) {
  return (-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3) * (t * t * t) +
         (p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3) * (t * t) + (-0.5 * p0 + 0.5 * p2) * t + p1;
}

void Nearest(const tqa::TypedImageView& s, const tqa::TypedImageView& d) {
  for (uint64_t i = 0; i < d.height; ++i) {
    const uint64_t row =
        Clamp(tqa::num::trunc_i64(std::floor(Position(i, d.height) * static_cast<double>(s.height))), s.height);
    for (uint64_t j = 0; j < d.width; ++j) {
      const uint64_t column =
          Clamp(tqa::num::trunc_i64(std::floor(Position(j, d.width) * static_cast<double>(s.width))), s.width);
      std::memcpy(static_cast<uint8_t*>(d.data) + i * d.rowStride + 3 * j,
                  static_cast<const uint8_t*>(s.data) + row * s.rowStride + 3 * column, 3);
    }
  }
}

void Bilinear(const tqa::TypedImageView& s, const tqa::TypedImageView& d) {
  const std::vector<SAxis> columns = Axis(s.width, d.width);
  const std::vector<SAxis> rows = Axis(s.height, d.height);
  for (uint64_t i = 0; i < d.height; ++i) {
    const uint8_t* r0 = static_cast<const uint8_t*>(s.data) + rows[i].index[1] * s.rowStride;
    const uint8_t* r1 = static_cast<const uint8_t*>(s.data) + rows[i].index[2] * s.rowStride;
    const double fy = rows[i].f;
    for (uint64_t j = 0; j < d.width; ++j) {
      const uint64_t a = 3 * columns[j].index[1], b = 3 * columns[j].index[2];
      const double fx = columns[j].f;
      for (int c = 0; c < 3; ++c) {
        const double v = (1 - fy) * ((1 - fx) * r0[a + c] + fx * r0[b + c]) +
                         fy * ((1 - fx) * r1[a + c] + fx * r1[b + c]);
        static_cast<uint8_t*>(d.data)[i * d.rowStride + 3 * j + c] = ToByte(v);
      }
    }
  }
}

void Bicubic(const tqa::TypedImageView& s, const tqa::TypedImageView& d) {
  const std::vector<SAxis> columns = Axis(s.width, d.width);
  const std::vector<SAxis> rows = Axis(s.height, d.height);
  for (uint64_t i = 0; i < d.height; ++i) {
    for (uint64_t j = 0; j < d.width; ++j) {
      for (int c = 0; c < 3; ++c) {
        double r[4];
        for (int k = 0; k < 4; ++k) {
          const uint8_t* p = static_cast<const uint8_t*>(s.data) + rows[i].index[k] * s.rowStride + c;
          const uint64_t* x = columns[j].index;
          r[k] = Cubic(p[3 * x[0]], p[3 * x[1]], p[3 * x[2]], p[3 * x[3]], columns[j].f);
        }
        static_cast<uint8_t*>(d.data)[i * d.rowStride + 3 * j + c] = ToByte(Cubic(r[0], r[1], r[2], r[3], rows[i].f));
      }
    }
  }
}

void Resize(const tqa::TypedImageView& s, const tqa::TypedImageView& d, int method) {
  if (method == tqa::kResizeNearest)
    Nearest(s, d);
  else if (method == tqa::kResizeBilinear)
    Bilinear(s, d);
  else
    Bicubic(s, d);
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
};

TEST(ResizeMatchesReference, EveryCaseAndMethod) {
  std::mt19937 rng(21);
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
      ASSERT_EQ(actual, expected);
    }
  }
}

// Extreme values drive the cubic beyond 0 and 255, so both ends of the clamp are taken.
TEST(ResizeMatchesReference, BlackAndWhiteChecks) {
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

}  // namespace
