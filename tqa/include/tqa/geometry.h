#pragma once
// Integer point, size and half-open rectangle (left <= x < right, top <= y < bottom).
// Nothing normalises a rectangle: with right < left it has a negative width and contains
// no point. Arithmetic wraps around in 32 bits, as the files that hold these values
// expect, instead of overflowing.

#include <cstdint>

namespace tqa {

namespace geometry_detail {
constexpr int32_t add(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t sub(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
}  // namespace geometry_detail

struct SPoint {
  int32_t x = 0;
  int32_t y = 0;

  constexpr SPoint() noexcept = default;
  constexpr SPoint(int32_t x_, int32_t y_) noexcept : x(x_), y(y_) {}
  friend constexpr bool operator==(const SPoint&, const SPoint&) noexcept = default;
};

struct SSize {
  int32_t width = 0;
  int32_t height = 0;

  constexpr SSize() noexcept = default;
  constexpr SSize(int32_t w, int32_t h) noexcept : width(w), height(h) {}
  friend constexpr bool operator==(const SSize&, const SSize&) noexcept = default;
};

struct SRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  constexpr SRect() noexcept = default;
  constexpr SRect(int32_t l, int32_t t, int32_t r, int32_t b) noexcept
      : left(l), top(t), right(r), bottom(b) {}

  constexpr void Set(int32_t l, int32_t t, int32_t r, int32_t b) noexcept {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  constexpr bool Contains(SPoint p) const noexcept {
    return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
  }
  // Grows by dx on the left and the right, dy at the top and the bottom (negative shrinks).
  constexpr void Inflate(int dx, int dy) noexcept {
    left = geometry_detail::sub(left, dx);
    right = geometry_detail::add(right, dx);
    top = geometry_detail::sub(top, dy);
    bottom = geometry_detail::add(bottom, dy);
  }
  constexpr void Offset(int dx, int dy) noexcept {
    left = geometry_detail::add(left, dx);
    right = geometry_detail::add(right, dx);
    top = geometry_detail::add(top, dy);
    bottom = geometry_detail::add(bottom, dy);
  }
  constexpr int width() const noexcept { return geometry_detail::sub(right, left); }
  constexpr int height() const noexcept { return geometry_detail::sub(bottom, top); }
  constexpr SPoint origin() const noexcept { return SPoint(left, top); }
  constexpr SSize size() const noexcept { return SSize(width(), height()); }
  friend constexpr bool operator==(const SRect&, const SRect&) noexcept = default;
};

}  // namespace tqa
