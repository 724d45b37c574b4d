#pragma once
// Points, sizes and rectangles in pixel coordinates of an image, as doubles: x to the
// right, y down. Regions of interest keep their shapes in these.

namespace tqa::reduce {

struct SPointF {
  double x = 0;
  double y = 0;

  constexpr SPointF() noexcept = default;
  constexpr SPointF(double x_, double y_) noexcept : x(x_), y(y_) {}
  friend constexpr bool operator==(const SPointF&, const SPointF&) noexcept = default;
};

struct SSizeF {
  double width = 0;
  double height = 0;

  constexpr SSizeF() noexcept = default;
  constexpr SSizeF(double w, double h) noexcept : width(w), height(h) {}
  friend constexpr bool operator==(const SSizeF&, const SSizeF&) noexcept = default;
};

// Stored top, left, bottom, right (the order files hold them in), constructed left, top,
// right, bottom. Nothing normalises it: a rectangle may have a negative width or height.
struct SRectF {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;

  constexpr SRectF() noexcept = default;
  constexpr SRectF(double l, double t, double r, double b) noexcept : top(t), left(l), bottom(b), right(r) {}
  constexpr SRectF(SPointF corner, SSizeF size) noexcept
      : top(corner.y), left(corner.x), bottom(corner.y + size.height), right(corner.x + size.width) {}

  constexpr double width() const noexcept { return right - left; }
  constexpr double height() const noexcept { return bottom - top; }
  constexpr SPointF topLeft() const noexcept { return {left, top}; }
  constexpr SPointF topRight() const noexcept { return {right, top}; }
  constexpr SPointF bottomLeft() const noexcept { return {left, bottom}; }
  constexpr SPointF bottomRight() const noexcept { return {right, bottom}; }
  friend constexpr bool operator==(const SRectF&, const SRectF&) noexcept = default;
};

}  // namespace tqa::reduce
