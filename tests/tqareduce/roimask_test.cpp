// Region masks: allocation, every shape's pixels and bounding rectangle on hand-made
// cases, hostile coordinates, and random polygons and rotated ellipses against
// scikit-image's pixel-centre rasterisers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "tqareduce/roi.h"

using tqa::SRect;
using namespace tqa::reduce;

namespace {

using Points = std::vector<SPointF>;
using Art = std::vector<std::string>;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string Show(const SRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The mask as rows of '#' (1) and '.' (0); fails when a byte is neither or a padding byte
// is set.
Art Picture(const SRoi& roi) {
  Art rows;
  for (uint32_t y = 0; y < roi.bitmaskHeight; ++y) {
    std::string row;
    for (uint32_t x = 0; x < roi.bitmaskStride; ++x) {
      const uint8_t v = roi.bitmask[y * roi.bitmaskStride + x];
      EXPECT_LE(v, 1) << "byte " << x << ", " << y;
      if (x < roi.bitmaskWidth) {
        row += v ? '#' : '.';
      } else {
        EXPECT_EQ(v, 0) << "padding " << x << ", " << y;
      }
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Joined(const Art& art) {
  std::string s;
  for (const std::string& row : art) s += row + "\n";
  return s;
}

std::shared_ptr<SRoi> Masked(ERoiType type, const Points& points, uint32_t width, uint32_t height) {
  auto roi = CreateRoi("m", type, points);
  roi->CreateBitmask(width, height);
  roi->UpdateBitmask();
  return roi;
}

TEST(RoiMask, Allocation) {
  const std::pair<uint32_t, uint32_t> strides[] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {10, 12}, {12, 12}, {13, 16}, {640, 640}};
  for (const auto& [width, stride] : strides) {
    SRoi roi;
    roi.CreateBitmask(width, 3);
    ASSERT_NE(roi.bitmask, nullptr) << width;
    EXPECT_EQ(roi.bitmaskWidth, width);
    EXPECT_EQ(roi.bitmaskHeight, 3u);
    EXPECT_EQ(roi.bitmaskStride, stride) << width;
    for (uint32_t i = 0; i < 3 * stride; ++i) EXPECT_EQ(roi.bitmask[i], 0);
  }

  // The same size keeps the mask and its bytes; another size starts afresh.
  SRoi roi;
  roi.CreateBitmask(10, 4);
  uint8_t* const bytes = roi.bitmask.get();
  bytes[5] = 1;
  roi.CreateBitmask(10, 4);
  EXPECT_EQ(roi.bitmask.get(), bytes);
  EXPECT_EQ(roi.bitmask[5], 1);
  roi.CreateBitmask(10, 5);
  EXPECT_EQ(roi.bitmask[5], 0);
  EXPECT_EQ(roi.bitmaskHeight, 5u);

  roi.DestroyBitmask();
  EXPECT_EQ(roi.bitmask, nullptr);
  EXPECT_EQ(roi.bitmaskWidth | roi.bitmaskHeight | roi.bitmaskStride, 0u);

  // The whole-image region never has a mask.
  SRoi image;
  image.type = ERoiType::Image;
  image.CreateBitmask(8, 8);
  EXPECT_EQ(image.bitmask, nullptr);
  image.type = ERoiType::Rect;
  image.CreateBitmask(8, 8);
  ASSERT_NE(image.bitmask, nullptr);
  image.type = ERoiType::Image;
  image.CreateBitmask(8, 8);
  EXPECT_EQ(image.bitmask, nullptr);
  EXPECT_EQ(image.bitmaskWidth | image.bitmaskHeight | image.bitmaskStride, 0u);

  // Sides whose bounds do not fit the rectangle's int leave the region without a mask.
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{0x80000000u, 1}, {1, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    SRoi big;
    big.CreateBitmask(16, 16);
    big.CreateBitmask(width, height);
    EXPECT_EQ(big.bitmask, nullptr);
    EXPECT_EQ(big.bitmaskWidth | big.bitmaskHeight | big.bitmaskStride, 0u);
    big.UpdateBitmask();
  }
}

struct SShapeCase {
  const char* what;
  ERoiType type;
  Points points;
  uint32_t width, height;
  Art picture;
  SRect box;
};

void Check(const SShapeCase& c) {
  SCOPED_TRACE(c.what);
  const auto roi = Masked(c.type, c.points, c.width, c.height);
  EXPECT_EQ(Joined(Picture(*roi)), Joined(c.picture));
  EXPECT_EQ(Show(roi->boundingRect), Show(c.box));
}

TEST(RoiMask, PolygonFill) {
  const SShapeCase cases[] = {
      {"rect", ERoiType::Rect, {{2, 3}, {6, 3}, {6, 8}, {2, 8}}, 10, 10,
       {"..........", "..........", "..........", "..####....", "..####....", "..####....", "..####....",
        "..####....", "..........", ".........."},
       {2, 3, 6, 8}},
      {"rect on centres", ERoiType::Rect, {{2.5, 3}, {6.5, 3}, {6.5, 8}, {2.5, 8}}, 10, 10,
       {"..........", "..........", "..........", "..#####...", "..#####...", "..#####...", "..#####...",
        "..#####...", "..........", ".........."},
       {2, 3, 7, 8}},
      {"square, as a rect", ERoiType::Square, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}, 4, 4, {"....", ".##.", ".##.", "...."}, {1, 1, 3, 3}},
      // Row 4: the sloped edges span 0 .. 5, the horizontal edge at 4.2 its own 5 .. 10.
      {"L with an edge off the boundaries", ERoiType::Polygon, {{0, 0}, {10, 0}, {10, 4.2}, {5, 4.2}, {5, 10}, {0, 10}}, 10, 10,
       {"##########", "##########", "##########", "##########", "##########", "#####.....", "#####.....",
        "#####.....", "#####.....", "#####....."},
       {0, 0, 10, 10}},
      {"triangle", ERoiType::Polygon, {{0, 0}, {4, 0}, {2, 4}}, 6, 5, {"####..", ".##...", ".##...", "......", "......"}, {0, 0, 4, 4}},
      {"freehand, as a polygon", ERoiType::Freehand, {{0, 0}, {4, 0}, {2, 4}}, 6, 5, {"####..", ".##...", ".##...", "......", "......"}, {0, 0, 4, 4}},
      // Even-odd: the inner square of a doubly wound outline is a hole.
      {"doubly wound", ERoiType::Polygon, {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}}, 6, 6,
       {"######", "######", "##..##", "##..##", "######", "######"},
       {0, 0, 6, 6}},
      {"clipped", ERoiType::Rect, {{-3, -2}, {3.4, -2}, {3.4, 1.5}, {-3, 1.5}}, 5, 3, {"###..", "###..", "....."}, {0, 0, 4, 2}},
      {"outside", ERoiType::Rect, {{6, 1}, {9, 1}, {9, 2}, {6, 2}}, 5, 3, {".....", ".....", "....."}, {5, 1, 5, 2}},
      {"thin horizontal sliver", ERoiType::Polygon, {{1, 1.2}, {4, 1.2}, {4, 1.3}, {1, 1.3}}, 5, 3, {".....", ".###.", "....."}, {1, 1, 4, 2}},
  };
  for (const SShapeCase& c : cases) Check(c);
}

TEST(RoiMask, EllipseFill) {
  const Art axisAligned = {"..######..", ".########.", "##########", "##########", ".########.", "..######.."};
  const SShapeCase cases[] = {
      {"ellipse", ERoiType::Ellipse, {{0, 0}, {10, 0}, {10, 6}, {0, 6}}, 10, 6, axisAligned, {0, 0, 10, 6}},
      {"circle", ERoiType::Circle, {{0, 0}, {10, 0}, {10, 6}, {0, 6}}, 10, 6, axisAligned, {0, 0, 10, 6}},
      {"first side leftward", ERoiType::Ellipse, {{10, 6}, {0, 6}, {0, 0}, {10, 0}}, 10, 6, axisAligned, {0, 0, 10, 6}},
      // The first side pointing down: the same ellipse with the axes' roles swapped.
      {"first side downward", ERoiType::Ellipse, {{0, 0}, {0, 6}, {10, 6}, {10, 0}}, 10, 6, axisAligned, {0, 0, 10, 6}},
      {"first side upward", ERoiType::Ellipse, {{10, 6}, {10, 0}, {0, 0}, {0, 6}}, 10, 6, axisAligned, {0, 0, 10, 6}},
      {"clipped", ERoiType::Ellipse, {{-5, -3}, {5, -3}, {5, 3}, {-5, 3}}, 6, 4, {"#####.", "####..", "###...", "......"}, {0, 0, 5, 3}},
      {"three points", ERoiType::Ellipse, {{0, 0}, {10, 0}, {10, 6}}, 4, 3, {"....", "....", "...."}, {0, 0, 4, 3}},
      {"five points", ERoiType::Circle, {{0, 0}, {10, 0}, {10, 6}, {0, 6}, {0, 0}}, 4, 3, {"....", "....", "...."}, {0, 0, 4, 3}},
      {"a point", ERoiType::Ellipse, {{2, 1}, {2, 1}, {2, 1}, {2, 1}}, 4, 3, {"....", "....", "...."}, {2, 1, 2, 1}},
  };
  for (const SShapeCase& c : cases) Check(c);

  // A diamond: the ellipse of a square turned by 45 degrees is its inscribed circle.
  const double r = 5, h = r * std::sqrt(2.0);
  const auto turned = Masked(ERoiType::Ellipse, {{10 - h, 10}, {10, 10 - h}, {10 + h, 10}, {10, 10 + h}}, 20, 20);
  const auto upright = Masked(ERoiType::Ellipse, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}, 20, 20);
  EXPECT_EQ(Joined(Picture(*turned)), Joined(Picture(*upright)));
}

TEST(RoiMask, LinesAndCursors) {
  const SShapeCase cases[] = {
      {"line", ERoiType::Line, {{0, 0}, {5, 2}}, 8, 4, {"##......", "..##....", "....##..", "........"}, {0, 0, 6, 3}},
      {"line backward", ERoiType::Line, {{5, 2}, {0, 0}}, 8, 4, {"##......", "..##....", "....##..", "........"}, {0, 0, 6, 3}},
      {"steep", ERoiType::Line, {{1, 0}, {3, 4}}, 5, 5, {".#...", ".#...", "..#..", "..#..", "...#."}, {1, 0, 4, 5}},
      {"multiline", ERoiType::MultiLine, {{0, 0}, {3, 0}, {3, 2}, {0, 2}}, 5, 3, {"####.", "...#.", "####."}, {0, 0, 4, 3}},
      {"clipped", ERoiType::Line, {{-2, 1}, {9, 1}}, 5, 3, {".....", "#####", "....."}, {0, 1, 5, 2}},
      {"one point", ERoiType::Line, {{1, 1}}, 4, 3, {"....", "....", "...."}, {0, 0, 4, 3}},
      {"cursor", ERoiType::Cursor, {{4.5, 2.49}}, 6, 4, {"......", "......", ".....#", "......"}, {5, 2, 6, 3}},
      {"crosshair, as a cursor", ERoiType::Crosshair, {{4.5, 2.49}, {0, 0}}, 6, 4, {"......", "......", ".....#", "......"}, {5, 2, 6, 3}},
      {"cursor outside", ERoiType::Cursor, {{-0.6, 0}}, 3, 2, {"...", "..."}, {0, 0, 0, 0}},
      {"cursor beyond the ints", ERoiType::Cursor, {{1e12, 0}}, 3, 2, {"...", "..."}, {0, 0, 0, 0}},
      {"block", ERoiType::MeasurementCursor, {{2.4, 1.6}}, 5, 4, {".....", ".###.", ".###.", ".###."}, {1, 1, 4, 4}},
      {"block at the corner", ERoiType::MeasurementCursor, {{0, 0}}, 4, 3, {"##..", "##..", "...."}, {0, 0, 2, 2}},
      {"block at the far corner", ERoiType::MeasurementCursor, {{4, 3}}, 4, 3, {"....", "....", "...#"}, {3, 2, 4, 3}},
      {"block outside", ERoiType::MeasurementCursor, {{-5, 1}}, 4, 3, {"....", "....", "...."}, {0, 0, 0, 3}},
      // Rounded beyond the int range the point is INT32_MIN; its bounds wrap and are taken as 0.
      {"block beyond the ints", ERoiType::MeasurementCursor, {{1e12, 1}}, 4, 3, {"....", "....", "...."}, {0, 0, 0, 3}},
      {"block at the int limit", ERoiType::MeasurementCursor, {{2147483647.0, 1}}, 4, 3, {"....", "....", "...."}, {4, 0, 0, 3}},
  };
  for (const SShapeCase& c : cases) Check(c);
}

TEST(RoiMask, WhatIsLeftAlone) {
  // No points: cleared and an empty rectangle. A type beyond the shapes: cleared and the
  // whole image. An isotherm's mask is written by value elsewhere and stays as it is.
  const SShapeCase cases[] = {
      {"no points", ERoiType::Polygon, {}, 4, 2, {"....", "...."}, {0, 0, 0, 0}},
      {"unknown type", static_cast<ERoiType>(12), {{0, 0}, {4, 0}, {4, 2}}, 4, 2, {"....", "...."}, {0, 0, 4, 2}},
      {"negative type", static_cast<ERoiType>(-1), {{0, 0}, {4, 0}, {4, 2}}, 4, 2, {"....", "...."}, {0, 0, 4, 2}},
  };
  for (const SShapeCase& c : cases) {
    auto roi = CreateRoi("m", c.type, c.points);
    roi->CreateBitmask(c.width, c.height);
    std::memset(roi->bitmask.get(), 1, c.height * roi->bitmaskStride);
    roi->boundingRect = SRect(7, 7, 7, 7);
    roi->UpdateBitmask();
    EXPECT_EQ(Joined(Picture(*roi)), Joined(c.picture)) << c.what;
    EXPECT_EQ(Show(roi->boundingRect), Show(c.box)) << c.what;
  }

  auto isotherm = CreateRoi("i", ERoiType::Isotherm, {{0, 0}, {4, 0}, {4, 2}});
  isotherm->CreateBitmask(4, 2);
  isotherm->bitmask[1] = 1;
  isotherm->boundingRect = SRect(1, 2, 3, 4);
  isotherm->UpdateBitmask();
  EXPECT_EQ(Joined(Picture(*isotherm)), ".#..\n....\n");
  EXPECT_EQ(isotherm->boundingRect, SRect(1, 2, 3, 4));

  SRoi bare;  // no mask: nothing to do
  bare.scaledPoints = {{0, 0}, {1, 0}, {1, 1}};
  bare.UpdateBitmask();
  EXPECT_EQ(bare.boundingRect, SRect());
}

// Coordinates from files and hosts: a point that is not finite gives an empty mask and an
// empty rectangle; far points are shapes like any other, the walks and fills bounded by
// the mask.
TEST(RoiMask, HostileCoordinates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Art empty = {"....", "....", "...."}, full = {"####", "####", "####"};
  const SRect none;
  const SShapeCase cases[] = {
      {"polygon with NaN", ERoiType::Polygon, {{0, 0}, {4, 0}, {nan, 3}}, 4, 3, empty, none},
      {"rect with infinity", ERoiType::Rect, {{0, 0}, {kInf, 0}, {kInf, 3}, {0, 3}}, 4, 3, empty, none},
      {"ellipse with NaN", ERoiType::Ellipse, {{0, 0}, {4, 0}, {4, 3}, {0, nan}}, 4, 3, empty, none},
      {"line with -infinity", ERoiType::MultiLine, {{0, 0}, {2, 2}, {-kInf, 1}}, 4, 3, empty, none},
      {"cursor with NaN", ERoiType::Cursor, {{nan, 1}}, 4, 3, empty, none},
      {"block with NaN", ERoiType::MeasurementCursor, {{1, nan}}, 4, 3, empty, none},
      {"vast rect", ERoiType::Rect, {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}}, 4, 3, full, {0, 0, 4, 3}},
      {"largest doubles", ERoiType::Polygon, {{-1.7e308, -1.7e308}, {1.7e308, -1.7e308}, {1.7e308, 1.7e308}, {-1.7e308, 1.7e308}}, 4, 3, full, {0, 0, 4, 3}},
      {"vast ellipse", ERoiType::Ellipse, {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}}, 4, 3, full, {0, 0, 4, 3}},
      {"ellipse of 1e20", ERoiType::Ellipse, {{-1e20, -1e20}, {1e20, -1e20}, {1e20, 1e20}, {-1e20, 1e20}}, 4, 3, full, {0, 0, 4, 3}},
      {"far polygon", ERoiType::Polygon, {{1e300, 1e300}, {2e300, 1e300}, {1e300, 2e300}}, 4, 3, empty, {4, 3, 4, 3}},
      {"line across", ERoiType::Line, {{-1e300, 1}, {1e300, 1}}, 4, 3, {"....", "####", "...."}, {0, 1, 4, 2}},
      {"line from afar", ERoiType::Line, {{-1e15, -1e15}, {2, 2}}, 4, 3, {"#...", ".#..", "..#."}, {0, 0, 3, 3}},
      {"tiny steps", ERoiType::Line, {{0, 1e-300}, {3, -1e-300}}, 4, 3, {"####", "....", "...."}, {0, 0, 4, 1}},
  };
  for (const SShapeCase& c : cases) Check(c);
}

// ----- against scikit-image -----

struct SOracleShape {
  ERoiType type;
  Points points;
  std::string line;  // the peer's input
  // The shape's own inside test in double precision, for judging a disagreement: how far
  // (in pixels) the pixel centre lies from the boundary.
  double (*margin)(const SOracleShape&, double x, double y);
  double cx = 0, cy = 0, a = 0, b = 0, theta = 0;
};

std::string Number(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

// Horizontal distance from (x, y) to the nearest crossing of the outline with its row.
double PolygonMargin(const SOracleShape& s, double x, double y) {
  double best = kInf;
  const size_t n = s.points.size();
  for (size_t i = 0; i < n; ++i) {
    const SPointF p = s.points[i], q = s.points[(i + 1) % n];
    if ((p.y <= y) != (q.y <= y)) best = std::min(best, std::fabs(p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y) - x));
  }
  return best;
}

// |1 - the ellipse's quadratic form| at (x, y), about twice the distance in units of the
// semi-axes.
double EllipseMargin(const SOracleShape& s, double x, double y) {
  const double c = std::cos(s.theta), sn = std::sin(s.theta);
  const double u = (x - s.cx) * c + (y - s.cy) * sn, v = -(x - s.cx) * sn + (y - s.cy) * c;
  return std::fabs(u * u / (s.a * s.a) + v * v / (s.b * s.b) - 1) * std::min(s.a, s.b);
}

TEST(RoiMask, AgreesWithScikitImage) {
  constexpr uint32_t kWidth = 72, kHeight = 52;
  std::mt19937 random(77003);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<SOracleShape> shapes;
  const double pi = std::acos(-1.0);

  // Star-shaped (so simple) polygons, partly off the mask, and polygons through random
  // points, which cross themselves and test the even-odd rule.
  for (int i = 0; i < 160; ++i) {
    SOracleShape s{i % 8 == 0 ? ERoiType::Rect : ERoiType::Polygon, {}, "polygon", PolygonMargin};
    const int n = i % 8 == 0 ? 4 : 3 + static_cast<int>(unit(random) * 40);
    const double cx = -10 + unit(random) * (kWidth + 20), cy = -10 + unit(random) * (kHeight + 20);
    const double reach = 3 + unit(random) * 40;
    std::vector<double> angles;
    for (int k = 0; k < n; ++k) angles.push_back(unit(random) * 2 * pi);
    std::sort(angles.begin(), angles.end());
    const bool tangled = i % 3 == 2;
    for (int k = 0; k < n; ++k) {
      if (tangled) {
        s.points.push_back({cx + (unit(random) - 0.5) * 2 * reach, cy + (unit(random) - 0.5) * 2 * reach});
      } else {
        const double r = reach * (0.2 + 0.8 * unit(random));
        s.points.push_back({cx + r * std::cos(angles[k]), cy + r * std::sin(angles[k])});
      }
    }
    if (i % 8 == 0) {  // a turned rectangle
      const double t = unit(random) * pi, w = 2 + unit(random) * 30, h = 2 + unit(random) * 30;
      const double ux = std::cos(t), uy = std::sin(t);
      s.points = {{cx, cy}, {cx + w * ux, cy + w * uy}, {cx + w * ux - h * uy, cy + w * uy + h * ux}, {cx - h * uy, cy + h * ux}};
    }
    shapes.push_back(s);
  }
  // Hundreds of edges through random points, their crossings reordered wholesale from row
  // to row.
  for (int i = 0; i < 4; ++i) {
    SOracleShape s{ERoiType::Freehand, {}, "polygon", PolygonMargin};
    for (int k = 0; k < 400; ++k) s.points.push_back({unit(random) * kWidth, unit(random) * kHeight});
    shapes.push_back(s);
  }
  // Ellipses of every size and direction, exactly upright or turned by a right angle too.
  for (int i = 0; i < 160; ++i) {
    SOracleShape s{i % 2 ? ERoiType::Ellipse : ERoiType::Circle, {}, "ellipse", EllipseMargin};
    s.cx = -5 + unit(random) * (kWidth + 10);
    s.cy = -5 + unit(random) * (kHeight + 10);
    s.a = 0.3 + unit(random) * (i % 5 == 0 ? 80 : 25);
    s.b = 0.3 + unit(random) * 25;
    s.theta = i % 7 == 0 ? (i % 14 == 0 ? 0.0 : pi / 2) : (unit(random) - 0.5) * 2 * pi;
    const double ux = std::cos(s.theta), uy = std::sin(s.theta), wx = -uy, wy = ux;
    const double a = s.a, b = s.b;
    s.points = {{s.cx - a * ux - b * wx, s.cy - a * uy - b * wy},
                {s.cx + a * ux - b * wx, s.cy + a * uy - b * wy},
                {s.cx + a * ux + b * wx, s.cy + a * uy + b * wy},
                {s.cx - a * ux + b * wx, s.cy - a * uy + b * wy}};
    shapes.push_back(s);
  }

  std::ostringstream input;
  for (SOracleShape& s : shapes) {
    input << s.line << ' ' << kWidth << ' ' << kHeight;
    if (s.line == "polygon") {
      for (const SPointF& p : s.points) input << ' ' << Number(p.x) << ' ' << Number(p.y);
    } else {
      for (const double v : {s.cx, s.cy, s.a, s.b, s.theta}) input << ' ' << Number(v);
    }
    input << '\n';
  }
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("shapes"), input.str());
  std::istringstream answers(tqatest::Peer("roimask_skimage.py", {dir.file("shapes")}));

  size_t pixelsSet = 0, disagreements = 0;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const SOracleShape& s = shapes[i];
    std::string expected;
    ASSERT_TRUE(std::getline(answers, expected)) << "shape " << i;
    ASSERT_EQ(expected.size(), size_t{kWidth} * kHeight);
    const auto roi = Masked(s.type, s.points, kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const bool ours = roi->bitmask[y * roi->bitmaskStride + x] != 0;
        const bool theirs = expected[y * kWidth + x] == '1';
        pixelsSet += ours;
        if (ours == theirs) continue;
        // Only a centre within rounding of the boundary may fall either way.
        ++disagreements;
        EXPECT_LT(s.margin(s, x + 0.5, y + 0.5), 1e-4)
            << s.line << " " << i << " pixel " << x << ", " << y << (ours ? " set" : " not set");
      }
    }
  }
  EXPECT_GT(pixelsSet, 50000u);  // the shapes are not all off the mask
  EXPECT_LT(disagreements, 10u);
}

}  // namespace
