// Rebuilding a region's mask on a 640 x 512 image, as every shape edit and rescale does:
// a turned ellipse (one quadratic per row and a block set per span) and a polygon of
// 1,000 vertices (edge list by first row, active list per row). Beside each the plain
// per-pixel inside test of the same shape at every pixel centre, and clearing the mask's
// bytes with memset, the limit of any rasteriser that writes the whole mask.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tqareduce/roi.h"

namespace {

using tqa::reduce::SPointF;

constexpr uint32_t kWidth = 640, kHeight = 512;
const double kPi = std::acos(-1.0);

struct SEllipse {
  double cx = 320, cy = 256, a = 290, b = 170, theta = 0.5;
  std::vector<SPointF> Corners() const {
    const double ux = std::cos(theta), uy = std::sin(theta), wx = -uy, wy = ux;
    return {{cx - a * ux - b * wx, cy - a * uy - b * wy},
            {cx + a * ux - b * wx, cy + a * uy - b * wy},
            {cx + a * ux + b * wx, cy + a * uy + b * wy},
            {cx - a * ux + b * wx, cy - a * uy + b * wy}};
  }
};

// A star of 1,000 vertices, its radius swinging between 120 and 250 pixels.
std::vector<SPointF> Star() {
  std::vector<SPointF> points;
  for (int i = 0; i < 1000; ++i) {
    const double t = 2 * kPi * i / 1000, r = i % 2 ? 250 : 120 + 40 * std::sin(7 * t);
    points.push_back({320 + r * std::cos(t), 256 + r * std::sin(t)});
  }
  return points;
}

std::shared_ptr<tqa::reduce::SRoi> Region(tqa::reduce::ERoiType type, std::vector<SPointF> points) {
  auto roi = tqa::reduce::CreateRoi("bench", type, points);
  roi->CreateBitmask(kWidth, kHeight);
  return roi;
}

void Finish(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight); }

void BM_EllipseMask(benchmark::State& state) {
  auto roi = Region(tqa::reduce::ERoiType::Ellipse, SEllipse().Corners());
  for (auto _ : state) {
    roi->UpdateBitmask();
    benchmark::DoNotOptimize(roi->bitmask.get());
  }
  Finish(state);
}

void BM_EllipsePerPixel(benchmark::State& state) {
  const SEllipse e;
  std::vector<uint8_t> mask(size_t{kWidth} * kHeight);
  const double c = std::cos(e.theta), s = std::sin(e.theta);
  for (auto _ : state) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const double dx = x + 0.5 - e.cx, dy = y + 0.5 - e.cy;
        const double u = dx * c + dy * s, v = dy * c - dx * s;
        mask[size_t{y} * kWidth + x] = u * u / (e.a * e.a) + v * v / (e.b * e.b) <= 1;
      }
    }
    benchmark::DoNotOptimize(mask.data());
  }
  Finish(state);
}

void BM_PolygonMask(benchmark::State& state) {
  auto roi = Region(tqa::reduce::ERoiType::Polygon, Star());
  for (auto _ : state) {
    roi->UpdateBitmask();
    benchmark::DoNotOptimize(roi->bitmask.get());
  }
  Finish(state);
}

// The crossing-number test of every pixel centre against every edge.
void BM_PolygonPerPixel(benchmark::State& state) {
  const std::vector<SPointF> points = Star();
  std::vector<uint8_t> mask(size_t{kWidth} * kHeight);
  for (auto _ : state) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      const double cy = y + 0.5;
      for (uint32_t x = 0; x < kWidth; ++x) {
        const double cx = x + 0.5;
        bool inside = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
          const SPointF& p = points[i];
          const SPointF& q = points[j];
          if ((p.y <= cy) != (q.y <= cy) && cx <= p.x + (cy - p.y) * (q.x - p.x) / (q.y - p.y)) inside = !inside;
        }
        mask[size_t{y} * kWidth + x] = inside;
      }
    }
    benchmark::DoNotOptimize(mask.data());
  }
  Finish(state);
}

void BM_MemsetMask(benchmark::State& state) {
  std::vector<uint8_t> mask(size_t{kWidth} * kHeight);
  for (auto _ : state) {
    std::memset(mask.data(), 0, mask.size());
    benchmark::DoNotOptimize(mask.data());
    benchmark::ClobberMemory();
  }
  Finish(state);
}

}  // namespace

BENCHMARK(BM_EllipseMask);
BENCHMARK(BM_EllipsePerPixel);
BENCHMARK(BM_PolygonMask);
BENCHMARK(BM_PolygonPerPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetMask);
