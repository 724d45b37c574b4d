// Region masks: allocation and the rasteriser of every shape.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "roi/roiraster.h"
#include "tqareduce/roi.h"

namespace tqa::reduce {

namespace {

using roi::AllFinite;
using roi::ClampToInt;
using roi::FillSpan;
using roi::Single;
using roi::Tame;

constexpr uint32_t kMaxSide = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

// The mask as the rasterisers see it: sides below 2^31, bytes cleared.
struct SMask {
  uint8_t* bytes;
  int32_t width;
  int32_t height;
  size_t stride;

  uint8_t* row(int64_t y) const noexcept { return bytes + static_cast<size_t>(y) * stride; }
  bool inside(SPoint p) const noexcept { return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height; }
  void set(SPoint p) const noexcept { row(p.y)[p.x] = 1; }
  int32_t clampX(double v) const noexcept { return static_cast<int32_t>(ClampToInt(v, 0, width)); }
  int32_t clampY(double v) const noexcept { return static_cast<int32_t>(ClampToInt(v, 0, height)); }
};

// The box of the points' single-precision coordinates, floor to ceil, clamped.
SRect SingleBox(const SMask& mask, const std::vector<SPointF>& points) noexcept {
  float left = std::numeric_limits<float>::infinity(), top = left;
  float right = -left, bottom = -left;
  for (const SPointF& p : points) {
    const float x = Single(p.x), y = Single(p.y);
    left = std::min(left, std::floor(x));
    top = std::min(top, std::floor(y));
    right = std::max(right, std::ceil(x));
    bottom = std::max(bottom, std::ceil(y));
  }
  return {mask.clampX(left), mask.clampY(top), mask.clampX(right), mask.clampY(bottom)};
}

int32_t RoundToInt(double v) noexcept { return num::trunc_i32(std::round(v)); }

void RasterisePixel(const SMask& mask, SPointF p, SRect& box) noexcept {
  const SPoint pixel(RoundToInt(p.x), RoundToInt(p.y));
  if (!mask.inside(pixel)) {
    box = SRect();
    return;
  }
  box = SRect(pixel.x, pixel.y, pixel.x + 1, pixel.y + 1);
  mask.set(pixel);
}

void RasteriseBlock(const SMask& mask, SPointF p, SRect& box) noexcept {
  const int64_t x = RoundToInt(p.x), y = RoundToInt(p.y);
  // A bound beyond the int range is taken as 0 before clamping.
  const auto bound = [](int64_t v) -> double {
    return v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max() ? 0.0 : static_cast<double>(v);
  };
  box = SRect(mask.clampX(bound(x - 1)), mask.clampY(bound(y - 1)), mask.clampX(bound(x + 2)), mask.clampY(bound(y + 2)));
  for (int32_t row = box.top; row < box.bottom; ++row) {
    if (box.left < box.right) std::memset(mask.row(row) + box.left, 1, static_cast<size_t>(box.right - box.left));
  }
}

void RasterisePolyline(const SMask& mask, const std::vector<SPointF>& points, SRect& box) noexcept {
  if (points.size() < 2) return;
  double left = std::numeric_limits<double>::infinity(), top = left;
  double right = -left, bottom = -left;
  for (const SPointF& p : points) {
    left = std::min(left, std::floor(p.x));
    top = std::min(top, std::floor(p.y));
    right = std::max(right, std::ceil(p.x + 0.5));
    bottom = std::max(bottom, std::ceil(p.y + 0.5));
  }
  box = SRect(mask.clampX(left), mask.clampY(top), mask.clampX(right), mask.clampY(bottom));
  const auto w = static_cast<uint32_t>(mask.width), h = static_cast<uint32_t>(mask.height);
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const roi::CSegmentWalk walk(points[i], points[i + 1], w, h);
    if (walk.start()) mask.set(*walk.start());
    if (walk.end()) mask.set(*walk.end());
    walk.ForEachBetween([&](SPoint pixel) { mask.set(pixel); });
  }
}

// The ellipse inscribed in four corners: centre their mean, semi-axes half the sides from
// the first corner, turned by the direction of the first side. Each row meets it where
// the quadratic in x - centre, written in the ellipse's own frame, has its roots; the
// form holds for every direction of the first side.
void RasteriseEllipse(const SMask& mask, const std::vector<SPointF>& given, SRect& box) noexcept {
  if (given.size() != 4) return;
  box = SingleBox(mask, given);
  SPointF p[4];
  for (int i = 0; i < 4; ++i) p[i] = Tame(given[i]);
  const double cx = (((p[0].x + p[1].x) + p[2].x) + p[3].x) * 0.25;
  const double cy = (((p[0].y + p[1].y) + p[2].y) + p[3].y) * 0.25;
  const double ux = p[1].x - p[0].x, uy = p[1].y - p[0].y;
  const double vx = p[3].x - p[0].x, vy = p[3].y - p[0].y;
  const double side1 = std::sqrt(ux * ux + uy * uy), side3 = std::sqrt(vx * vx + vy * vy);
  const float a = static_cast<float>(side1 / 2), b = static_cast<float>(side3 / 2);
  // The squares in single precision; sides beyond any image would overflow there.
  double a2 = a * a, b2 = b * b, a2b2 = (a * a) * (b * b);
  if (!std::isfinite(static_cast<float>(a2b2))) {
    a2 = static_cast<double>(a) * a;
    b2 = static_cast<double>(b) * b;
    a2b2 = a2 * b2;
  }
  const double theta = side1 > 0 ? std::atan2(uy / side1, ux / side1) : 0.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const double across = c * c * b2 + s * s * a2;  // coefficient of (x - cx)^2
  if (!(across > 0)) return;
  const double mixed = c * s * (a2 - b2);
  const double along = s * s * b2 + c * c * a2;
  for (int32_t y = box.top; y < box.bottom; ++y) {
    const double dy = (cy - y) - 0.5;
    const double half = dy * mixed;  // half the coefficient of (x - cx)
    const double constant = dy * dy * along - a2b2;
    const double disc = half * half - across * constant;
    if (!(disc >= 0)) continue;
    const double root = std::sqrt(disc);
    FillSpan(mask.row(y), cx + (-half - root) / across, cx + (-half + root) / across, box.left, box.right);
  }
}

// Even-odd fill at pixel centres. A sloped edge crosses the rows whose centres lie in
// [lower y, upper y); a horizontal edge off the pixel boundaries gives its own span on the
// first row whose centre is at or below it.
void RasterisePolygon(const SMask& mask, const std::vector<SPointF>& given, SRect& box) noexcept {
  box = SingleBox(mask, given);
  if (box.top >= box.bottom) return;
  struct SEdge {
    int32_t first, last;  // rows first .. last - 1
    double ya, xa, dxdy;
  };
  struct SFlat {
    int32_t row;
    double x1, x2;
  };
  std::vector<SEdge> edges;
  std::vector<SFlat> flats;
  const size_t n = given.size();
  edges.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    SPointF a = Tame(given[i]), b = Tame(given[(i + 1) % n]);
    if (std::fabs(a.y - b.y) < DBL_EPSILON) {
      if (a.y == std::floor(a.y)) continue;  // on a pixel boundary
      const double row = std::ceil(a.y - 0.5);
      if (row >= box.top && row < box.bottom) {
        flats.push_back({static_cast<int32_t>(row), std::min(a.x, b.x), std::max(a.x, b.x)});
      }
      continue;
    }
    if (a.y > b.y) std::swap(a, b);
    const auto first = static_cast<int32_t>(ClampToInt(std::ceil(a.y - 0.5), box.top, box.bottom));
    const auto last = static_cast<int32_t>(ClampToInt(std::ceil(b.y - 0.5), box.top, box.bottom));
    if (first < last) edges.push_back({first, last, a.y, a.x, (b.x - a.x) / (b.y - a.y)});
  }
  std::stable_sort(edges.begin(), edges.end(), [](const SEdge& l, const SEdge& r) { return l.first < r.first; });
  std::stable_sort(flats.begin(), flats.end(), [](const SFlat& l, const SFlat& r) { return l.row < r.row; });

  // The active edges stay in the order of their crossings on the row before, so that an
  // insertion sort of each row's crossings has little to move; outlines that reorder
  // their edges wholesale from row to row are sorted outright.
  struct SCrossing {
    double x;
    const SEdge* edge;
  };
  std::vector<SCrossing> active;
  std::vector<double> crossings;
  size_t nextEdge = 0, nextFlat = 0;
  for (int32_t y = box.top; y < box.bottom; ++y) {
    std::erase_if(active, [y](const SCrossing& c) { return c.edge->last <= y; });
    while (nextEdge < edges.size() && edges[nextEdge].first == y) active.push_back({0, &edges[nextEdge++]});
    const double centre = y + 0.5;
    for (SCrossing& c : active) c.x = (centre - c.edge->ya) * c.edge->dxdy + c.edge->xa;
    size_t budget = 8 * active.size() + 64;
    for (size_t i = 1; i < active.size() && budget > 0; ++i) {
      const SCrossing c = active[i];
      size_t j = i;
      for (; j > 0 && active[j - 1].x > c.x && budget > 0; --j, --budget) active[j] = active[j - 1];
      active[j] = c;
    }
    if (budget == 0) {
      std::stable_sort(active.begin(), active.end(), [](const SCrossing& l, const SCrossing& r) { return l.x < r.x; });
    }
    crossings.clear();
    for (const SCrossing& c : active) crossings.push_back(c.x);
    for (; nextFlat < flats.size() && flats[nextFlat].row == y; ++nextFlat) {
      crossings.push_back(flats[nextFlat].x1);
      crossings.push_back(flats[nextFlat].x2);
    }
    uint8_t* const row = mask.row(y);
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) FillSpan(row, crossings[k], crossings[k + 1], box.left, box.right);
  }
}

}  // namespace

void SRoi::CreateBitmask(uint32_t width, uint32_t height) noexcept {
  if (type == ERoiType::Image) {
    DestroyBitmask();
    return;
  }
  if (width == bitmaskWidth && height == bitmaskHeight) return;
  DestroyBitmask();
  if (width > kMaxSide || height > kMaxSide) return;
  const uint32_t stride = width & 3 ? (width & ~3u) + 4 : width;
  const size_t bytes = static_cast<size_t>(height) * stride;
  bitmask.reset(new (std::nothrow) uint8_t[bytes]);
  if (!bitmask) return;
  std::memset(bitmask.get(), 0, bytes);
  bitmaskWidth = width;
  bitmaskHeight = height;
  bitmaskStride = stride;
}

void SRoi::DestroyBitmask() noexcept {
  bitmask.reset();
  bitmaskWidth = 0;
  bitmaskHeight = 0;
  bitmaskStride = 0;
}

void SRoi::UpdateBitmask() noexcept {
  if (!bitmask || type == ERoiType::Isotherm) return;
  const SMask mask{bitmask.get(), static_cast<int32_t>(bitmaskWidth), static_cast<int32_t>(bitmaskHeight), bitmaskStride};
  std::memset(mask.bytes, 0, static_cast<size_t>(bitmaskHeight) * bitmaskStride);
  boundingRect = SRect();
  if (scaledPoints.empty()) return;
  boundingRect = SRect(0, 0, mask.width, mask.height);
  const auto shape = static_cast<int32_t>(type);
  if (shape < 0 || shape > static_cast<int32_t>(ERoiType::Crosshair)) return;
  if (!AllFinite(scaledPoints)) {
    boundingRect = SRect();
    return;
  }
  switch (type) {
    case ERoiType::Rect:
    case ERoiType::Square:
    case ERoiType::Polygon:
    case ERoiType::Freehand:
      RasterisePolygon(mask, scaledPoints, boundingRect);
      break;
    case ERoiType::Ellipse:
    case ERoiType::Circle:
      RasteriseEllipse(mask, scaledPoints, boundingRect);
      break;
    case ERoiType::Line:
    case ERoiType::MultiLine:
      RasterisePolyline(mask, scaledPoints, boundingRect);
      break;
    case ERoiType::Cursor:
    case ERoiType::Crosshair:
      RasterisePixel(mask, scaledPoints.front(), boundingRect);
      break;
    case ERoiType::MeasurementCursor:
      RasteriseBlock(mask, scaledPoints.front(), boundingRect);
      break;
    default:
      break;
  }
}

}  // namespace tqa::reduce
