#include <cmath>
#include <cstring>
#include <vector>

#include "tqa/imagefile.h"
#include "tqa/numcast.h"

namespace tqa {

namespace {

// The normalised position of index i of n: 0 to 1 from the first to the last; the
// middle when the axis has one pixel (i / (n - 1) would be 0 / 0).
double Position(uint64_t i, uint64_t n) {
  return n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.5;
}

uint64_t Clamp(int64_t index, uint64_t size) {
  if (index < 0) return 0;
  return static_cast<uint64_t>(index) >= size ? size - 1 : static_cast<uint64_t>(index);
}

// Clamped to 0 to 255, then truncated toward zero (the weighted sums are never NaN).
uint8_t ToByte(double v) {
  v = v < 0 ? 0 : v;
  v = v > 255 ? 255 : v;
  return static_cast<uint8_t>(num::trunc_i32(v));
}

// Source sample positions along one axis, the same for every row or column.
struct SAxis {
  uint64_t index[4];  // clamped indices x0 - 1, x0, x0 + 1, x0 + 2
  double f;           // fraction beyond x0
};

std::vector<SAxis> Axis(uint64_t sourceSize, uint64_t destinationSize) {
  std::vector<SAxis> axis(destinationSize);
  for (uint64_t j = 0; j < destinationSize; ++j) {
    const double x = Position(j, destinationSize) * static_cast<double>(sourceSize) - 0.5;
    const double x0 = std::floor(x);
    const int64_t i0 = num::trunc_i64(x0);
    axis[j].f = x - x0;
    for (int k = 0; k < 4; ++k) axis[j].index[k] = Clamp(i0 - 1 + k, sourceSize);
  }
  return axis;
}

double Cubic(double p0, double p1, double p2, double p3, double t) {
  return (-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3) * (t * t * t) +
         (p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3) * (t * t) + (-0.5 * p0 + 0.5 * p2) * t + p1;
}

void Nearest(const TypedImageView& s, const TypedImageView& d) {
  std::vector<uint64_t> columns(d.width);
  for (uint64_t j = 0; j < d.width; ++j)
    columns[j] = Clamp(num::trunc_i64(std::floor(Position(j, d.width) * static_cast<double>(s.width))), s.width);
  for (uint64_t i = 0; i < d.height; ++i) {
    const uint64_t row = Clamp(num::trunc_i64(std::floor(Position(i, d.height) * static_cast<double>(s.height))), s.height);
    const uint8_t* src = static_cast<const uint8_t*>(s.data) + row * s.rowStride;
    uint8_t* dst = static_cast<uint8_t*>(d.data) + i * d.rowStride;
    for (uint64_t j = 0; j < d.width; ++j) std::memcpy(dst + 3 * j, src + 3 * columns[j], 3);
  }
}

void Bilinear(const TypedImageView& s, const TypedImageView& d) {
  // Per column: the byte offsets of the two source pixels and their weights.
  struct SColumn {
    uint64_t a, b;
    double fx, gx;
  };
  std::vector<SColumn> columns(d.width);
  {
    const std::vector<SAxis> axis = Axis(s.width, d.width);
    for (uint64_t j = 0; j < d.width; ++j)
      columns[j] = {3 * axis[j].index[1], 3 * axis[j].index[2], axis[j].f, 1 - axis[j].f};
  }
  const std::vector<SAxis> rowAxis = Axis(s.height, d.height);
  for (uint64_t i = 0; i < d.height; ++i) {
    const SAxis& ry = rowAxis[i];
    const uint8_t* r0 = static_cast<const uint8_t*>(s.data) + ry.index[1] * s.rowStride;
    const uint8_t* r1 = static_cast<const uint8_t*>(s.data) + ry.index[2] * s.rowStride;
    const double fy = ry.f, gy = 1 - fy;
    uint8_t* dst = static_cast<uint8_t*>(d.data) + i * d.rowStride;
    for (uint64_t j = 0; j < d.width; ++j) {
      const SColumn cx = columns[j];
      for (int c = 0; c < 3; ++c) {
        const double v = gy * (cx.gx * r0[cx.a + c] + cx.fx * r0[cx.b + c]) +
                         fy * (cx.gx * r1[cx.a + c] + cx.fx * r1[cx.b + c]);
        dst[3 * j + c] = ToByte(v);
      }
    }
  }
}

void Bicubic(const TypedImageView& s, const TypedImageView& d) {
  const std::vector<SAxis> columns = Axis(s.width, d.width);
  const std::vector<SAxis> rowAxis = Axis(s.height, d.height);
  for (uint64_t i = 0; i < d.height; ++i) {
    const SAxis& ry = rowAxis[i];
    const uint8_t* rows[4];
    for (int k = 0; k < 4; ++k) rows[k] = static_cast<const uint8_t*>(s.data) + ry.index[k] * s.rowStride;
    uint8_t* dst = static_cast<uint8_t*>(d.data) + i * d.rowStride;
    for (uint64_t j = 0; j < d.width; ++j) {
      const SAxis& cx = columns[j];
      for (int c = 0; c < 3; ++c) {
        double r[4];
        for (int k = 0; k < 4; ++k) {
          const uint8_t* p = rows[k] + c;
          r[k] = Cubic(p[3 * cx.index[0]], p[3 * cx.index[1]], p[3 * cx.index[2]], p[3 * cx.index[3]], cx.f);
        }
        dst[3 * j + c] = ToByte(Cubic(r[0], r[1], r[2], r[3], ry.f));
      }
    }
  }
}

}  // namespace

void ResizeImage(TypedImageView source, TypedImageView destination, int method) {
  if (method < kResizeNearest || method > kResizeBicubic) return;
  if (destination.height == 0 || destination.width == 0) return;
  if (source.width == 0 || source.height == 0 || !source.data || !destination.data) return;
  if (method == kResizeNearest)
    Nearest(source, destination);
  else if (method == kResizeBilinear)
    Bilinear(source, destination);
  else
    Bicubic(source, destination);
}

}  // namespace tqa
