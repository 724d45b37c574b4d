// The region record: defaults, copies without the mask, the shape creation and edit
// functions, pixel indices, centre pixels and the line profile (against a model of the
// ideal line).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tqareduce/roi.h"

using tqa::SPoint;
using tqa::SRect;
using namespace tqa::reduce;

namespace {

using Points = std::vector<SPointF>;
using Pixels = std::vector<SPoint>;

// Joins the pixels in list order into text such as "(1,0)(2,1)", so two lists compare equal only
// with the same order and repeats, and a mismatch prints coordinates.
std::string Show(const Pixels& pixels) {
  std::string s;
  for (const SPoint& p : pixels) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return s;
}

// Changes the region it is handed and returns the same pointer, so no second region comes into
// being. Scaled and image size are set alike, so scaled points and image points share one scale.
std::shared_ptr<SRoi> WithMask(std::shared_ptr<SRoi> roi, uint32_t width, uint32_t height) {
  roi->scaledWidth = roi->imageWidth = width;
  roi->scaledHeight = roi->imageHeight = height;
  // The order matters: CreateBitmask supplies the buffer and its sizes, and UpdateBitmask then
  // rasterises the shape into it and sets boundingRect.
  roi->CreateBitmask(width, height);
  roi->UpdateBitmask();
  return roi;
}

// Every field but the mask.
void ExpectSameFields(const SRoi& a, const SRoi& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.drawName, b.drawName);
  EXPECT_EQ(a.drawMinMaxMarkers, b.drawMinMaxMarkers);
  EXPECT_EQ(a.namePos, b.namePos);
  EXPECT_EQ(a.color, b.color);
  EXPECT_EQ(a.paletteIndex, b.paletteIndex);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.useEmissivity, b.useEmissivity);
  EXPECT_EQ(a.emissivity, b.emissivity);
  EXPECT_EQ(a.useDistance, b.useDistance);
  EXPECT_EQ(a.distance, b.distance);
  EXPECT_EQ(a.scaledWidth, b.scaledWidth);
  EXPECT_EQ(a.scaledHeight, b.scaledHeight);
  EXPECT_EQ(a.scaledPoints, b.scaledPoints);
  EXPECT_EQ(a.boundingRect, b.boundingRect);
  EXPECT_EQ(a.trackMode, b.trackMode);
  EXPECT_EQ(a.minColor, b.minColor);
  EXPECT_EQ(a.maxColor, b.maxColor);
  EXPECT_EQ(a.isothermMin, b.isothermMin);
  EXPECT_EQ(a.isothermMax, b.isothermMax);
  EXPECT_EQ(a.minValueScaled, b.minValueScaled);
  EXPECT_EQ(a.maxValueScaled, b.maxValueScaled);
  EXPECT_EQ(a.useMin, b.useMin);
  EXPECT_EQ(a.useMax, b.useMax);
  EXPECT_EQ(a.isothermDirty, b.isothermDirty);
  EXPECT_EQ(a.invert, b.invert);
  EXPECT_EQ(a.imageWidth, b.imageWidth);
  EXPECT_EQ(a.imageHeight, b.imageHeight);
  EXPECT_EQ(a.points, b.points);
  EXPECT_EQ(a.useOwnValues, b.useOwnValues);
  EXPECT_EQ(a.indices, b.indices);
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.centerValue, b.centerValue);
  EXPECT_EQ(a.centerStatus, b.centerStatus);
  EXPECT_EQ(a.centerPosition, b.centerPosition);
  // From here the statistics compared are the ones that Unusual fills in.
  EXPECT_EQ(a.stats.mean, b.stats.mean);
  EXPECT_EQ(a.stats.minValue, b.stats.minValue);
  EXPECT_EQ(a.stats.maxPosition, b.stats.maxPosition);
  EXPECT_EQ(a.stats.numPixels, b.stats.numPixels);
  EXPECT_EQ(a.stats.area, b.stats.area);
  EXPECT_EQ(a.stats.statusFlags, b.stats.statusFlags);
  EXPECT_EQ(a.onImageStat, b.onImageStat);
}

// Having no mask means a null buffer together with three zero sizes; a size left over from an
// earlier mask would fail here.
void ExpectNoMask(const SRoi& roi) {
  EXPECT_EQ(roi.bitmask, nullptr);
  EXPECT_EQ(roi.bitmaskWidth, 0u);
  EXPECT_EQ(roi.bitmaskHeight, 0u);
  EXPECT_EQ(roi.bitmaskStride, 0u);
}

TEST(Roi, Defaults) {
  const SRoi roi;
  EXPECT_EQ(roi.name, "ROI");
  EXPECT_TRUE(roi.drawName);
  EXPECT_TRUE(roi.drawMinMaxMarkers);
  EXPECT_EQ(roi.namePos, ERoiNamePos::TopLeft);
  EXPECT_EQ(roi.color, 255u);
  EXPECT_EQ(roi.paletteIndex, -1);
  EXPECT_EQ(roi.type, ERoiType::Rect);
  EXPECT_FALSE(roi.useEmissivity);
  EXPECT_EQ(roi.emissivity, 1.0);
  EXPECT_FALSE(roi.useDistance);
  EXPECT_EQ(roi.distance, 1.0);
  // The OR of the four sizes is 0 only when each of them is 0, so one check covers them all.
  EXPECT_EQ(roi.scaledWidth | roi.scaledHeight | roi.imageWidth | roi.imageHeight, 0u);
  EXPECT_TRUE(roi.scaledPoints.empty() && roi.points.empty());
  EXPECT_EQ(roi.boundingRect, SRect());
  ExpectNoMask(roi);
  EXPECT_EQ(roi.trackMode, EIsothermTrackMode::ByValue);
  EXPECT_EQ(roi.minColor | roi.maxColor, 0);
  // Isotherm limits and their dirty flags are held per unit, and each unit starts out dirty.
  for (int u = 0; u < kIsothermUnitCount; ++u) {
    EXPECT_EQ(roi.isothermMin[u], 0.0);
    EXPECT_EQ(roi.isothermMax[u], 0.0);
    EXPECT_TRUE(roi.isothermDirty[u]);
  }
  EXPECT_EQ(roi.minValueScaled, 0.1);
  EXPECT_EQ(roi.maxValueScaled, 0.9);
  EXPECT_TRUE(roi.useMin && roi.useMax);
  EXPECT_FALSE(roi.invert || roi.useOwnValues);
  EXPECT_TRUE(roi.indices.empty() && roi.values.empty() && roi.status.empty());
  EXPECT_EQ(roi.centerValue, 0.0);
  EXPECT_EQ(roi.centerStatus, 0);
  EXPECT_EQ(roi.centerPosition, SPointF());
  EXPECT_EQ(roi.stats.numPixels, 0u);
  EXPECT_EQ(roi.stats.mean, 0.0);
  EXPECT_EQ(roi.onImageStat, ERoiOnImageStatistic::None);
}

// A region with every field away from its default, and a mask.
SRoi Unusual() {
  SRoi roi;
  roi.name = "Hot spot \xC3\xA4";
  roi.drawName = false;
  roi.drawMinMaxMarkers = false;
  roi.namePos = ERoiNamePos::BottomRight;
  roi.color = 0x123456;
  roi.paletteIndex = 7;
  roi.type = ERoiType::Polygon;
  roi.useEmissivity = true;
  roi.emissivity = 0.95;
  roi.useDistance = true;
  roi.distance = 12.5;
  // The image size set below, 32 x 24, is twice this 16 x 12 in both directions, and the image
  // points are twice the scaled ones: (9, 2) here is (18, 4) there.
  roi.scaledWidth = 16;
  roi.scaledHeight = 12;
  roi.scaledPoints = {{1, 1}, {9, 2}, {5, 8}};
  roi.trackMode = EIsothermTrackMode::ByColor;
  roi.minColor = 3;
  roi.maxColor = 250;
  for (int u = 0; u < kIsothermUnitCount; ++u) {
    roi.isothermMin[u] = -u - 0.5;
    roi.isothermMax[u] = u * 10.25;
    // Multiples of three are dirty and the other units are not, so a copy that reset the flags to
    // their default of true would be noticed.
    roi.isothermDirty[u] = u % 3 == 0;
  }
  roi.minValueScaled = 0.25;
  roi.maxValueScaled = 0.75;
  roi.useMin = false;
  roi.useMax = false;
  roi.invert = true;
  roi.imageWidth = 32;
  roi.imageHeight = 24;
  roi.points = {{2, 2}, {18, 4}, {10, 16}};
  roi.useOwnValues = true;
  roi.indices = {5, 6, 7};
  roi.values = {1.5f, -2.0f, 3.25f};
  roi.status = {0, 1, 0x18};
  roi.centerValue = 42.5;
  roi.centerStatus = 0x21;
  roi.centerPosition = {4.5, 3.5};
  roi.stats.mean = 21.75;
  roi.stats.minValue = -3;
  roi.stats.maxPosition = SPoint(7, 2);
  roi.stats.numPixels = 17;
  roi.stats.area = 0.125;
  roi.stats.statusFlags = 0x21;
  roi.onImageStat = ERoiOnImageStatistic::StdDev;
  // The mask has the scaled size, not the image size. It comes after the shape fields because
  // UpdateBitmask reads them; it also fills boundingRect, which is not set by hand here.
  roi.CreateBitmask(16, 12);
  roi.UpdateBitmask();
  return roi;
}

// Covers copy construction, assignment over a region that already owns a mask, and
// self-assignment, the one case in which the mask stays.
TEST(Roi, CopiesLeaveTheMaskBehind) {
  const SRoi source = Unusual();
  // Without these two preconditions the checks below could pass for nothing: a source with no mask
  // yields copies with none, and a default rectangle would match one that was never copied.
  ASSERT_NE(source.bitmask, nullptr);
  ASSERT_NE(source.boundingRect, SRect());

  const SRoi copy(source);
  ExpectSameFields(copy, source);
  ExpectNoMask(copy);

  SRoi assigned;
  assigned.type = ERoiType::Line;
  // The target starts with a mask of another size and another type. Assignment has to drop that 40
  // x 30 mask, or the new fields would be paired with the pixels of the old shape.
  assigned.CreateBitmask(40, 30);
  assigned = source;
  ExpectSameFields(assigned, source);
  ExpectNoMask(assigned);

  // Once given a mask the copy rasterises the same shape.
  assigned.CreateBitmask(16, 12);
  assigned.UpdateBitmask();
  // Compares the first 12 * 16 = 192 bytes of the two buffers.
  EXPECT_EQ(std::memcmp(assigned.bitmask.get(), source.bitmask.get(), 12 * 16), 0);

  SRoi self = Unusual();
  const uint8_t* const mask = self.bitmask.get();
  // Going through a reference makes this a real self-assignment without the compiler warning that
  // a plain "self = self" can draw.
  SRoi& alias = self;
  self = alias;
  // The same address shows that the buffer was neither released nor replaced. Dropping the mask
  // before checking for self-assignment would lose it here.
  EXPECT_EQ(self.bitmask.get(), mask);
  EXPECT_EQ(self.bitmaskWidth, 16u);
  ExpectSameFields(self, source);
}

TEST(Roi, CreationFunctions) {
  // The constructor takes left, top, right, bottom; the two asserts pin that order, since swapping
  // left and top would shift all the expected corners below.
  const SRectF rect(3, 2, 9, 7);  // left 3, top 2, right 9, bottom 7
  ASSERT_EQ(rect.top, 2);
  ASSERT_EQ(rect.left, 3);
  // Corners start at the top left and go through top right and bottom right to bottom left; the
  // creation and edit functions share this order.
  const Points corners = {{3, 2}, {9, 2}, {9, 7}, {3, 7}};
  struct SCase {
    std::shared_ptr<SRoi> roi;
    ERoiType type;
    Points points;
  };
  // Ellipses and circles are stored as the corners of their box: centre (6, 4.5) with radii (3,
  // 2.5) gives 6 - 3 = 3 to 9 and 4.5 - 2.5 = 2 to 7, the same corners as the rectangle. The
  // radius 0.1f is expected as double(0.1f), which differs from 0.1. Type 57 has to come back
  // unchanged. The last case builds the rectangle from a corner and a size: 3 + 6 = 9 and 2 + 5 =
  // 7.
  const SCase cases[] = {
      {CreateRectRoi("r", rect), ERoiType::Rect, corners},
      {CreateEllipseRoi("r", rect), ERoiType::Ellipse, corners},
      {CreateEllipseRoi("r", {6, 4.5}, {3, 2.5}), ERoiType::Ellipse, corners},
      {CreateCircleRoi("r", {10, 10}, 4), ERoiType::Ellipse, {{6, 6}, {14, 6}, {14, 14}, {6, 14}}},
      {CreateCircleRoi("r", {0, 0}, 0.1f), ERoiType::Ellipse,
       {{-double(0.1f), -double(0.1f)}, {double(0.1f), -double(0.1f)}, {double(0.1f), double(0.1f)}, {-double(0.1f), double(0.1f)}}},
      {CreateCursorRoi("r", {4.5, -1}), ERoiType::Cursor, {{4.5, -1}}},
      {CreateLineRoi("r", {5, 2}, {0, 0}), ERoiType::Line, {{5, 2}, {0, 0}}},
      {CreateRoi("r", ERoiType::Freehand, {{1, 2}, {3, 4}, {5, 0}}), ERoiType::Freehand, {{1, 2}, {3, 4}, {5, 0}}},
      {CreateRoi("r", static_cast<ERoiType>(57), {{1, 2}}), static_cast<ERoiType>(57), {{1, 2}}},
      {CreateRectRoi("r", SRectF(SPointF(3, 2), SSizeF(6, 5))), ERoiType::Rect, corners},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(c.roi->name, "r");
    EXPECT_EQ(c.roi->type, c.type);
    EXPECT_EQ(c.roi->scaledPoints, c.points);
    EXPECT_EQ(c.roi->points, c.points);
    // A created region knows no image yet: its sizes are 0, and both point lists hold the same
    // coordinates.
    EXPECT_EQ(c.roi->imageWidth | c.roi->imageHeight | c.roi->scaledWidth | c.roi->scaledHeight, 0u);
    ExpectNoMask(*c.roi);
    EXPECT_EQ(c.roi->color, 255u);
  }
  // Two creations give two regions.
  EXPECT_NE(CreateRectRoi("a", rect), CreateRectRoi("a", rect));
}

TEST(Roi, EditsTakeTheCurrentImageAndRebuildTheMask) {
  auto roi = WithMask(CreateCursorRoi("c", {1, 1}), 320, 240);
  // Puts the image at twice the scaled size, so the edit has something to undo: afterwards the
  // image size is 320 x 240 again and both point lists are equal.
  roi->imageWidth = 640;
  roi->imageHeight = 480;
  roi->points = {{2, 2}};
  EditRectRoi(roi, SRectF(10, 20, 14, 23));
  EXPECT_EQ(roi->type, ERoiType::Rect);
  EXPECT_EQ(roi->imageWidth, 320u);
  EXPECT_EQ(roi->imageHeight, 240u);
  const Points rect = {{10, 20}, {14, 20}, {14, 23}, {10, 23}};
  EXPECT_EQ(roi->scaledPoints, rect);
  EXPECT_EQ(roi->points, rect);
  EXPECT_EQ(roi->boundingRect, SRect(10, 20, 14, 23));
  std::vector<uint32_t> indices;
  roi->GetIndicies(320, 240, indices);
  // Right and bottom edges are exclusive: 14 - 10 = 4 columns times 23 - 20 = 3 rows gives 12
  // pixels.
  EXPECT_EQ(indices.size(), 12u);

  struct SCase {
    // The lambdas below capture nothing, so each converts to this plain function pointer.
    void (*edit)(const std::shared_ptr<SRoi>&);
    ERoiType type;
    Points points;
  };
  const SCase cases[] = {
      {[](const std::shared_ptr<SRoi>& r) { EditEllipseRoi(r, SRectF(0, 0, 10, 6)); }, ERoiType::Ellipse,
       {{0, 0}, {10, 0}, {10, 6}, {0, 6}}},
      {[](const std::shared_ptr<SRoi>& r) { EditEllipseRoi(r, {5, 3}, {5, 3}); }, ERoiType::Ellipse,
       {{0, 0}, {10, 0}, {10, 6}, {0, 6}}},
      {[](const std::shared_ptr<SRoi>& r) { EditCircleRoi(r, {5, 5}, 2); }, ERoiType::Ellipse,
       {{3, 3}, {7, 3}, {7, 7}, {3, 7}}},
      {[](const std::shared_ptr<SRoi>& r) { EditCursorRoi(r, {7, 8}); }, ERoiType::Cursor, {{7, 8}}},
      {[](const std::shared_ptr<SRoi>& r) { EditLineRoi(r, {1, 2}, {3, 4}); }, ERoiType::Line, {{1, 2}, {3, 4}}},
  };
  for (const SCase& c : cases) {
    // The starting type is not among the expected ones and its point lies outside the 20 x 10
    // mask, so the type, points and mask checked below have to come from the edit itself.
    auto target = WithMask(CreateRoi("t", ERoiType::MeasurementCursor, {{100, 100}}), 20, 10);
    c.edit(target);
    EXPECT_EQ(target->type, c.type);
    EXPECT_EQ(target->scaledPoints, c.points);
    EXPECT_EQ(target->points, c.points);
    // The mask is that of a fresh region of the new shape.
    auto fresh = WithMask(CreateRoi("f", c.type, c.points), 20, 10);
    // The test does not call UpdateBitmask on the target after the edit, so a match with the fresh
    // region means the edit rebuilt both rectangle and mask.
    EXPECT_EQ(target->boundingRect, fresh->boundingRect);
    EXPECT_EQ(std::memcmp(target->bitmask.get(), fresh->bitmask.get(), 10 * 20), 0);
  }

  // EditRoiPoints keeps the type; a region never added keeps its image size 0.
  auto loose = CreateRoi("p", ERoiType::Polygon, {{0, 0}, {1, 0}, {0, 1}});
  // With no mask to rebuild, the edit only replaces the points; it must not allocate a mask for a
  // 0 x 0 image.
  EditRoiPoints(loose, {{2, 2}, {4, 2}, {3, 5}, {1, 4}});
  EXPECT_EQ(loose->type, ERoiType::Polygon);
  EXPECT_EQ(loose->points.size(), 4u);
  EXPECT_EQ(loose->imageWidth, 0u);
  ExpectNoMask(*loose);

  // No region, no effect.
  EditRectRoi(nullptr, SRectF(0, 0, 1, 1));
  EditRoiPoints(nullptr, {});
}

TEST(Roi, Indices) {
  SRoi whole;
  whole.type = ERoiType::Image;
  // The old entries have to vanish: GetIndicies replaces the caller's list, whereas
  // GetCenterIndicies appends to it.
  std::vector<uint32_t> out = {99, 98};
  // A region of type Image needs no mask; it lists all 4 * 3 = 12 pixels.
  whole.GetIndicies(4, 3, out);
  EXPECT_EQ(out, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

  // Row-major, exactly the bytes the mask sets, the values and status kept and sized.
  auto tri = WithMask(CreateRoi("t", ERoiType::Polygon, {{1, 0.5}, {9, 3}, {2, 7.5}}), 11, 9);
  // One entry in each list beforehand shows that resizing keeps what is there and fills only the
  // new places with zero.
  tri->values = {7.0f};
  tri->status = {3};
  // This form writes to the region's own indices and brings values and status to the same length.
  tri->GetIndicies(11, 9);
  std::vector<uint32_t> expected;
  for (uint32_t y = 0; y < 9; ++y) {
    for (uint32_t x = 0; x < 11; ++x) {
      // Two different row lengths are in play: the mask is read with its stride, while the index
      // is built from the image width of 11.
      if (tri->bitmask[y * tri->bitmaskStride + x]) expected.push_back(y * 11 + x);
    }
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(tri->indices, expected);
  ASSERT_EQ(tri->values.size(), expected.size());
  ASSERT_EQ(tri->status.size(), expected.size());
  EXPECT_EQ(tri->values[0], 7.0f);
  EXPECT_EQ(tri->status[0], 3);
  for (size_t i = 1; i < expected.size(); ++i) EXPECT_EQ(tri->values[i] + tri->status[i], 0);

  // A line's ends rounded up from a half lie beyond its rectangle and are still listed.
  auto line = WithMask(CreateLineRoi("l", {0.5, 0.5}, {3.5, 0.5}), 8, 4);
  // The ends round to (1, 1) and (4, 1), indices 9 and 12 at width 8, though the rectangle stops
  // before column 4 and row 1. A scan limited to the rectangle would miss both.
  ASSERT_EQ(line->boundingRect, SRect(0, 0, 4, 1));
  line->GetIndicies(8, 4, out);
  EXPECT_EQ(out, (std::vector<uint32_t>{2, 3, 9, 12}));

  // A caller's size larger than the mask reads nothing beyond it; a rectangle set by hand
  // is bounded by the mask too.
  auto block = WithMask(CreateRoi("b", ERoiType::MeasurementCursor, {{4, 3}}), 5, 4);
  // The difference between these edges does not fit in 32 bits, so the rectangle has to be cut to
  // the mask before any width is computed. The cursor at (4, 3) covers columns 3 to 4 and rows 2
  // to 3, and the indices use the caller's width: 2 * 60000 + 3 = 120003.
  block->boundingRect = SRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  block->GetIndicies(60000, 60000, out);
  EXPECT_EQ(out, (std::vector<uint32_t>{120003, 120004, 180003, 180004}));
}

TEST(Roi, CenterPixels) {
  struct SCase {
    Points points;
    uint16_t width, height;
    SPointF center;
    std::vector<uint32_t> indices;
  };
  // The centre is the middle of the points less one in each direction: (2, 3) to (7, 6) has its
  // middle at (4.5, 4.5), giving (3.5, 3.5). The four pixels combine the coordinates rounded down
  // and up, here columns 3 and 4 with rows 3 and 4, so a whole-numbered centre lists one pixel
  // four times. Only the pixels are clamped, not the reported centre: (34, 0.75) gives column 9
  // with rows 0 and 1. A NaN coordinate falls to 0.
  const SCase cases[] = {
      {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 10, 10, {1, 1}, {11, 11, 11, 11}},
      {{{2, 3}, {7, 3}, {7, 6}, {2, 6}}, 10, 10, {3.5, 3.5}, {33, 34, 43, 44}},
      {{{5, 5}}, 10, 10, {4, 4}, {44, 44, 44, 44}},
      {{}, 10, 10, {-1, -1}, {0, 0, 0, 0}},                       // clamped to the first pixel
      {{{30, 1}, {40, 2.5}}, 10, 10, {34, 0.75}, {9, 9, 19, 19}},  // clamped to the last column
      {{{0, 0}, {4, 4}}, 0, 10, {1, 1}, {}},                       // no image, no pixel
      {{{std::nan(""), 3}, {4, 3}}, 10, 10, {std::nan(""), 2}, {20, 20, 20, 20}},
      {{{-1e300, 1e300}}, 8, 8, {-1e300, 1e300}, {56, 56, 56, 56}},
  };
  for (const SCase& c : cases) {
    SRoi roi;
    roi.scaledPoints = c.points;
    // The entry 123 has to survive in front, since this call appends.
    std::vector<uint32_t> out = {123};
    SPointF center;
    roi.GetCenterIndicies(c.width, c.height, out, center);
    // NaN never equals itself, so this case needs its own check.
    if (std::isnan(c.center.x)) {
      EXPECT_TRUE(std::isnan(center.x));
    } else {
      EXPECT_EQ(center.x, c.center.x);
    }
    EXPECT_EQ(center.y, c.center.y);
    std::vector<uint32_t> expected = {123};
    expected.insert(expected.end(), c.indices.begin(), c.indices.end());
    EXPECT_EQ(out, expected) << c.width << " x " << c.height;
  }

  // The region's own lists: appended, centre stored, values and status sized.
  auto roi = CreateRectRoi("r", SRectF(0, 0, 4, 4));
  roi->indices = {1, 2};
  roi->values = {5.0f, 6.0f};
  roi->status = {1, 2};
  // The four appended entries are the ones GetCenter later takes off the end, so values and status
  // must grow along with the indices.
  roi->GetCenterIndicies(10, 10);
  EXPECT_EQ(roi->indices, (std::vector<uint32_t>{1, 2, 11, 11, 11, 11}));
  EXPECT_EQ(roi->centerPosition, SPointF(1, 1));
  EXPECT_EQ(roi->values, (std::vector<float>{5, 6, 0, 0, 0, 0}));
  EXPECT_EQ(roi->status, (std::vector<uint8_t>{1, 2, 0, 0, 0, 0}));
}

TEST(Roi, CenterValue) {
  SRoi roi;
  roi.values = {1, 2, 3, 4, 5, 6};
  roi.status = {0x80, 0x01, 0x02, 0x00, 0x20, 0x00};
  roi.indices = {10, 11, 12, 13, 14, 15};
  // Averages the last four values, (3 + 4 + 5 + 6) / 4 = 4.5, and ORs their status, 0x02 | 0x20 =
  // 0x22. It then removes those four from all three lists; the flags 0x80 and 0x01 of the
  // remaining pixels do not count.
  roi.GetCenter();
  EXPECT_EQ(roi.centerValue, 4.5);
  EXPECT_EQ(roi.centerStatus, 0x22);
  EXPECT_EQ(roi.values, (std::vector<float>{1, 2}));
  EXPECT_EQ(roi.status, (std::vector<uint8_t>{0x80, 0x01}));
  EXPECT_EQ(roi.indices, (std::vector<uint32_t>{10, 11}));

  // The sums are single precision: each 1 is lost against 1e8.
  roi.values = {1e8f, 1, 1, 1};
  roi.status = {0, 0, 0, 0};
  roi.indices = {0, 1, 2, 3};
  roi.GetCenter();
  // Neighbouring floats near 1e8 are 8 apart, so adding 1 changes nothing and 1e8 / 4 remains. A
  // sum in double precision would give 25000000.75.
  EXPECT_EQ(roi.centerValue, 25000000.0);
  EXPECT_TRUE(roi.values.empty() && roi.status.empty() && roi.indices.empty());

  // Fewer than four values: nothing changes.
  roi.values = {1, 2, 3};
  roi.status = {1, 1, 1};
  roi.centerValue = -1;
  roi.GetCenter();
  EXPECT_EQ(roi.centerValue, -1);
  EXPECT_EQ(roi.values.size(), 3u);

  // Shorter status and index lists than values are never grown.
  roi.values = {1, 1, 1, 1, 1};
  roi.status = {4};
  roi.indices = {};
  roi.GetCenter();
  // Five values leave one after the centre is taken. The single status entry still counts towards
  // centerStatus, and it stays because its list is no longer than the values that remain.
  EXPECT_EQ(roi.centerValue, 1.0);
  EXPECT_EQ(roi.centerStatus, 4);
  EXPECT_EQ(roi.values.size(), 1u);
  EXPECT_EQ(roi.status.size(), 1u);
  EXPECT_TRUE(roi.indices.empty());
}

// The pixels of all segments lie one after another in a single list; counts holds one number per
// segment, so a segment is found by adding up the counts before it.
struct SProfile {
  Pixels pixels;
  std::vector<uint32_t> counts;
};

// The mask size sets the area the profile is clipped to, so width and height are part of each
// case.
SProfile Profile(ERoiType type, const Points& points, uint32_t width, uint32_t height) {
  auto roi = WithMask(CreateRoi("p", type, points), width, height);
  SProfile profile;
  roi->GetLineProfilePoints(profile.pixels, profile.counts);
  return profile;
}

TEST(Roi, LineProfileCases) {
  struct SCase {
    const char* what;
    ERoiType type;
    Points points;
    uint32_t width, height;
    Pixels pixels;
    std::vector<uint32_t> counts;
  };
  // The ideal heights at x = 0 to 5 are 0, 0.4, 0.8, 1.2, 1.6 and 2, which round to 0, 0, 1, 1, 2,
  // 2.
  const Pixels shallow = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
  const Pixels shallowBack(shallow.rbegin(), shallow.rend());
  // A shared vertex is counted with the earlier segment, hence {4, 2} for six pixels. In the steep
  // case x is 1.5 at y = 1 and becomes 1, as the walk rounds halves down. A segment clipped away
  // entirely still has a count of 0, so "no mask" gives {0, 0}, whereas too few points, another
  // type or one infinite coordinate leave counts empty, even if other segments are finite.
  const SCase cases[] = {
      {"shallow", ERoiType::Line, {{0, 0}, {5, 2}}, 10, 10, shallow, {6}},
      {"shallow backward", ERoiType::Line, {{5, 2}, {0, 0}}, 10, 10, shallowBack, {6}},
      {"steep", ERoiType::Line, {{1, 0}, {3, 4}}, 10, 10, {{1, 0}, {1, 1}, {2, 2}, {2, 3}, {3, 4}}, {5}},
      {"steep backward", ERoiType::Line, {{3, 4}, {1, 0}}, 10, 10, {{3, 4}, {2, 3}, {2, 2}, {1, 1}, {1, 0}}, {5}},
      {"shared vertex once", ERoiType::MultiLine, {{0, 0}, {3, 0}, {3, 2}}, 10, 10,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}}, {4, 2}},
      {"back along itself", ERoiType::MultiLine, {{0, 1}, {2, 1}, {0, 1}}, 10, 10,
       {{0, 1}, {1, 1}, {2, 1}, {1, 1}, {0, 1}}, {3, 2}},
      {"a point twice", ERoiType::Line, {{2.2, 2.4}, {1.8, 1.6}}, 10, 10, {{2, 2}}, {1}},
      // The ends round halves up, the walk between them down.
      {"ends rounded", ERoiType::Line, {{0.5, 0.5}, {3.5, 0.5}}, 10, 10, {{1, 1}, {2, 0}, {3, 0}, {4, 1}}, {4}},
      {"clipped", ERoiType::Line, {{-2, 1}, {6, 1}}, 4, 3, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {4}},
      {"outside", ERoiType::MultiLine, {{-5, -5}, {-1, -9}, {2, 1}}, 4, 3, {{2, 0}, {2, 1}}, {0, 2}},
      {"no mask", ERoiType::MultiLine, {{0, 0}, {5, 2}, {1, 1}}, 0, 0, {}, {0, 0}},
      {"one point", ERoiType::Line, {{1, 1}}, 10, 10, {}, {}},
      {"not a line", ERoiType::Polygon, {{0, 0}, {5, 0}, {5, 5}}, 10, 10, {}, {}},
      {"not finite", ERoiType::MultiLine, {{0, 0}, {5, 0}, {5, std::numeric_limits<double>::infinity()}}, 10, 10,
       {}, {}},
      // Far points are cut in double precision and the walk stays on the grid.
      {"from afar", ERoiType::Line, {{-1e9, -1e9}, {3, 3}}, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {4}},
      {"across from afar", ERoiType::Line, {{-1e300, 2}, {1e300, 2}}, 4, 3, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}, {4}},
      {"steep from afar", ERoiType::Line, {{1, 1e12}, {1, -1e12}}, 3, 4, {{1, 3}, {1, 2}, {1, 1}, {1, 0}}, {4}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SProfile profile = Profile(c.type, c.points, c.width, c.height);
    EXPECT_EQ(Show(profile.pixels), Show(c.pixels));
    EXPECT_EQ(profile.counts, c.counts);
  }

  // The form without counts, appending to what is there.
  auto roi = CreateLineRoi("l", {0, 0}, {5, 2});
  // UpdateBitmask is not called: the profile needs the size of the mask, not its contents.
  roi->CreateBitmask(10, 10);
  Pixels out = {{9, 9}};
  roi->GetLineProfilePoints(out);
  Pixels expected = {{9, 9}};
  expected.insert(expected.end(), shallow.begin(), shallow.end());
  EXPECT_EQ(Show(out), Show(expected));
}

// Against the ideal line: each segment's pixels run one column (or row) at a time from
// its first end to its second, and every pixel lies within half a pixel (and rounding) of
// the line through the rounded ends; the profile holds exactly the pixels the mask sets.
TEST(Roi, LineProfileFollowsTheIdealLine) {
  // The fixed seed repeats the same shapes on each run with the same standard library, so a
  // reported trial number can be looked at again.
  std::mt19937 random(20240611);
  // The range goes beyond the 64 x 48 mask on all sides, so many segments are clipped or miss it
  // altogether.
  std::uniform_real_distribution<double> coordinate(-20, 84);
  for (int trial = 0; trial < 300; ++trial) {
    // Gives 2 to 5 points, so 1 to 4 segments.
    Points points(2 + trial % 4);
    for (SPointF& p : points) p = {coordinate(random), coordinate(random)};
    auto roi = WithMask(CreateRoi("m", ERoiType::MultiLine, points), 64, 48);
    Pixels pixels;
    std::vector<uint32_t> counts;
    roi->GetLineProfilePoints(pixels, counts);
    // Holds for clipped segments too, and lets counts[s] be read below for each segment.
    ASSERT_EQ(counts.size(), points.size() - 1);

    std::set<std::pair<int, int>> profileSet, maskSet;
    for (const SPoint& p : pixels) {
      ASSERT_TRUE(p.x >= 0 && p.x < 64 && p.y >= 0 && p.y < 48) << Show({p});
      profileSet.insert({p.x, p.y});
    }
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        if (roi->bitmask[y * roi->bitmaskStride + x]) maskSet.insert({x, y});
      }
    }
    // Sets are compared because crossing segments may list a pixel twice, while the mask holds it
    // once.
    EXPECT_EQ(profileSet, maskSet) << "trial " << trial;

    size_t at = 0;
    for (size_t s = 0; s + 1 < points.size(); ++s) {
      // The expected end pixels are rounded from single precision; near a half, rounding the
      // double could pick the neighbouring pixel.
      const double ax = std::round(float(points[s].x)), ay = std::round(float(points[s].y));
      const double bx = std::round(float(points[s + 1].x)), by = std::round(float(points[s + 1].y));
      // Steepness is judged on the unrounded ends; with equal extents the line counts as not steep
      // and x is the major axis.
      const bool steep = std::fabs(points[s + 1].y - points[s].y) > std::fabs(points[s + 1].x - points[s].x);
      ASSERT_LE(at + counts[s], pixels.size());
      // Reset for each segment, because clipping can leave a gap between the last pixel of one
      // segment and the first of the next.
      const SPoint* previous = nullptr;
      for (size_t k = at; k < at + counts[s]; ++k) {
        const SPoint& p = pixels[k];
        const double major = steep ? p.y : p.x, minor = steep ? p.x : p.y;
        // m stands for the major axis and n for the minor one, so the checks below serve steep and
        // shallow segments alike.
        const double m0 = steep ? ay : ax, m1 = steep ? by : bx, n0 = steep ? ax : ay, n1 = steep ? bx : by;
        // Between the ends along the major axis, on the line within half a pixel.
        EXPECT_GE(major, std::min(m0, m1));
        EXPECT_LE(major, std::max(m0, m1));
        const double rawM0 = steep ? points[s].y : points[s].x, rawM1 = steep ? points[s + 1].y : points[s + 1].x;
        const double rawN0 = steep ? points[s].x : points[s].y, rawN1 = steep ? points[s + 1].x : points[s + 1].y;
        // End pixels are exempt because both of their coordinates are rounded separately: an end
        // at (0.5, 0.5) becomes (1, 1), which can lie more than half a pixel off the line.
        if ((major != m0 || minor != n0) && (major != m1 || minor != n1)) {
          // Interpolates between the unrounded ends: from (0, 0) to (5, 2), x = 3 gives 3 * 2 / 5
          // = 1.2, and the pixel at y = 1 is 0.2 away. The 1e-4 below leaves room for rounding.
          const double ideal = rawN0 + (major - rawM0) * (rawN1 - rawN0) / (rawM1 - rawM0);
          EXPECT_LE(std::fabs(minor - ideal), 0.5 + 1e-4) << "trial " << trial << " pixel " << Show({p});
        }
        // If both ends round to the same major coordinate there is no direction to test.
        if (previous != nullptr && m0 != m1) {
          const double before = steep ? previous->y : previous->x;
          EXPECT_EQ(std::fabs(major - before), 1.0) << "trial " << trial << " pixel " << Show({p});
          // The product is positive only when the step and the segment point the same way, so a
          // walk in reverse fails.
          EXPECT_EQ((major - before) * (m1 - m0) > 0, true) << "trial " << trial;
        }
        previous = &p;
      }
      at += counts[s];
    }
    // The counts must add up to the full list, so no pixel is left without a segment.
    EXPECT_EQ(at, pixels.size());
  }
}

}  // namespace
