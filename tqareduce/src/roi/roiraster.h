#pragma once
// The arithmetic the region rasterisers share: taming of outside coordinates, the
// pixel-centre span of a row, and the walk of one line segment that both the polyline
// mask and the line profile follow.
//
// Points come from files and hosts. Callers refuse points that are not finite; every
// finite coordinate beyond +-1e30 is taken as +-1e30, far outside any mask, so that no
// sum, product or rounding to single precision below overflows. Conversions to integers
// happen only after a value has been clamped to the mask in floating point.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "tqa/geometry.h"
#include "tqa/numcast.h"
#include "tqareduce/geometry.h"

namespace tqa::reduce::roi {

inline constexpr double kCoordinateLimit = 1e30;

inline double Tame(double v) noexcept { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }
inline SPointF Tame(SPointF p) noexcept { return {Tame(p.x), Tame(p.y)}; }
// A tamed coordinate in single precision (NaN stays NaN).
inline float Single(double v) noexcept { return static_cast<float>(Tame(v)); }

inline bool AllFinite(const std::vector<SPointF>& points) noexcept {
  return std::all_of(points.begin(), points.end(),
                     [](const SPointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// v clamped to [lo, hi] in floating point, then converted; NaN gives lo.
inline int64_t ClampToInt(double v, int64_t lo, int64_t hi) noexcept {
  if (!(v >= static_cast<double>(lo))) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return num::trunc_i64(v);
}

// Sets the pixels of one mask row whose centres lie in [x1, x2], ends included, within the
// columns left .. right - 1. The last column is found from 2 x2 in single precision, so a
// centre within that rounding of x2 counts as inside.
inline void FillSpan(uint8_t* row, double x1, double x2, int32_t left, int32_t right) noexcept {
  if (!(x1 <= x2) || left >= right) return;
  const double first = std::ceil(x1 - 0.5);
  const double twice = static_cast<double>(Single(2.0 * x2));
  const double last = std::floor((twice - 1.0) * 0.5);
  const int64_t from = ClampToInt(first, left, right);
  const int64_t to = ClampToInt(last, static_cast<int64_t>(left) - 1, static_cast<int64_t>(right) - 1);
  if (from <= to) std::memset(row + from, 1, static_cast<size_t>(to - from + 1));
}

// A pixel of a width x height grid when the rounded coordinates lie on it.
inline std::optional<SPoint> PixelAt(float x, float y, uint32_t width, uint32_t height) noexcept {
  if (!(x >= 0.0f && static_cast<double>(x) < width && y >= 0.0f && static_cast<double>(y) < height)) return {};
  return SPoint(static_cast<int32_t>(num::trunc_i64(x)), static_cast<int32_t>(num::trunc_i64(y)));
}

// One segment from p to q on a width x height grid (sizes below 2^31): its end pixels,
// rounded in single precision with halves away from zero, and the pixels strictly between
// them along the major axis (y when |dy| > |dx|), one per column or row, the other
// coordinate rounded from a single-precision value advanced by the slope at every step,
// a fraction of exactly one half going down. Only pixels on the grid are reported.
//
// The walk runs from the end with the smaller major coordinate; forward() tells whether
// that is p. A segment reaching farther than the grid's larger side plus 64 beyond the
// grid along its major axis is first cut there in double precision, so that a walk costs
// at most a few grid sizes; nearer segments follow the single-precision steps exactly.
class CSegmentWalk {
 public:
  CSegmentWalk(SPointF p, SPointF q, uint32_t width, uint32_t height) noexcept {
    p = Tame(p);
    q = Tame(q);
    start_ = PixelAt(std::round(Single(p.x)), std::round(Single(p.y)), width, height);
    end_ = PixelAt(std::round(Single(q.x)), std::round(Single(q.y)), width, height);
    steep_ = std::fabs(q.y - p.y) > std::fabs(q.x - p.x);
    if (steep_) {
      std::swap(p.x, p.y);
      std::swap(q.x, q.y);
      std::swap(width, height);
    }
    forward_ = !(p.x > q.x);
    if (!forward_) std::swap(p, q);
    major_ = width;
    minor_ = height;
    const double margin = static_cast<double>(std::max(width, height)) + 64.0;
    const double low = -margin;
    const double high = static_cast<double>(width) + margin;
    if (q.x < low || p.x > high) return;  // wholly beside the grid: nothing between
    if (p.x < low || q.x > high) {
      const double m = (q.y - p.y) / (q.x - p.x);
      // From the nearer end, so that a far end costs no precision near the grid.
      const auto at = [&](double x) { return std::fabs(x - p.x) <= std::fabs(x - q.x) ? p.y + (x - p.x) * m : q.y + (x - q.x) * m; };
      if (p.x < low) p = {low, at(low)};
      if (q.x > high) q = {high, at(high)};
    }
    const float dx = Single(q.x - p.x);
    slope_ = dx == 0.0f ? 1.0f : Single(q.y - p.y) / dx;
    const float first = std::floor(Single(p.x) + 0.5f);
    const float last = std::floor(Single(q.x) + 0.5f);
    y_ = Single((static_cast<double>(first) - p.x) * static_cast<double>(slope_) + p.y + static_cast<double>(slope_));
    first_ = num::trunc_i64(first);
    last_ = num::trunc_i64(last);
    walks_ = true;
  }

  bool forward() const noexcept { return forward_; }
  const std::optional<SPoint>& start() const noexcept { return start_; }  // the pixel of p
  const std::optional<SPoint>& end() const noexcept { return end_; }      // the pixel of q

  // Calls visit(SPoint) for every grid pixel strictly between the ends, in walk order.
  template <class Visit>
  void ForEachBetween(Visit&& visit) const {
    if (!walks_) return;
    float y = y_;
    const int64_t stop = std::min<int64_t>(last_, major_);
    for (int64_t i = first_ + 1; i < stop; ++i) {
      const float whole = std::floor(y);
      const float rounded = y - whole <= 0.5f ? whole : whole + 1.0f;
      if (i >= 0 && rounded >= 0.0f && static_cast<double>(rounded) < minor_) {
        const auto along = static_cast<int32_t>(i);
        const auto across = static_cast<int32_t>(num::trunc_i64(rounded));
        visit(steep_ ? SPoint(across, along) : SPoint(along, across));
      }
      y = y + slope_;
    }
  }

 private:
  std::optional<SPoint> start_, end_;
  bool steep_ = false;
  bool forward_ = true;
  bool walks_ = false;
  uint32_t major_ = 0, minor_ = 0;
  float slope_ = 1.0f;
  float y_ = 0.0f;
  int64_t first_ = 0, last_ = 0;
};

}  // namespace tqa::reduce::roi
