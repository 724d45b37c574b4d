// The region record, its shapes and the pixel lists measured for it.
#include "tqareduce/roi.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "roi/roiraster.h"

namespace tqa::reduce {

namespace {

// Builds regions from shapes, edits them, and turns their masks into lists of pixel indices.
// Shapes are kept as points, a rectangle or ellipse as four corners, and every edit of a shape
// goes through EditRoiPoints, which ends by renewing the mask. For measuring, GetIndicies starts
// the list, GetCenterIndicies appends four pixels around the centre, and once values and status
// are filled GetCenter takes those four off the end again. That order matters, since GetIndicies
// clears the list and GetCenter looks only at the tail.
std::vector<SPointF> Corners(SRectF rect) {
  return {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
}

// Radii are half sizes: centre (10, 10) with radii (3, 2) spans 7 to 13 across and 8 to 12 down.
SRectF AroundCentre(SPointF center, SSizeF radii) {
  return SRectF(center.x - radii.width, center.y - radii.height, center.x + radii.width, center.y + radii.height);
}

// Both point lists start out equal. No mask is made here, so a new region has none until
// UpdateBitmask is called on it.
std::shared_ptr<SRoi> MakeRoi(const std::string& name, ERoiType type, std::vector<SPointF> pts) {
  auto roi = std::make_shared<SRoi>();
  roi->name = name;
  roi->type = type;
  roi->scaledPoints = std::move(pts);
  roi->points = roi->scaledPoints;
  return roi;
}

void EditShape(const std::shared_ptr<SRoi>& roi, ERoiType type, std::vector<SPointF> pts) {
  if (!roi) return;
  // Set before the points, because EditRoiPoints ends in UpdateBitmask, which should find the new
  // type together with the new points.
  roi->type = type;
  EditRoiPoints(roi, pts);
}

// The clamp of floor or ceil of v to 0 .. count - 1 (count at least 1).
uint32_t ClampIndex(double v, uint32_t count) noexcept {
  return static_cast<uint32_t>(roi::ClampToInt(v, 0, static_cast<int64_t>(count) - 1));
}

}  // namespace

SRoi::SRoi() = default;
SRoi::~SRoi() = default;

// The copy gets the settings and the measured results but not the mask of other.
SRoi::SRoi(const SRoi& other) { CopyFieldsFrom(other); }

SRoi& SRoi::operator=(const SRoi& other) {
  // Without this test, assigning a region to itself would throw its mask away.
  if (this != &other) {
    // The old mask belongs to the shape about to be overwritten, and CopyFieldsFrom would leave it
    // in place.
    DestroyBitmask();
    CopyFieldsFrom(other);
  }
  return *this;
}

// Every field but the four of the mask, which stay as they are.
void SRoi::CopyFieldsFrom(const SRoi& o) {
  // The list is written out by hand: a field added to SRoi must be added here as well, or copies
  // silently lose it.
  name = o.name;
  drawName = o.drawName;
  drawMinMaxMarkers = o.drawMinMaxMarkers;
  namePos = o.namePos;
  color = o.color;
  paletteIndex = o.paletteIndex;
  type = o.type;
  useEmissivity = o.useEmissivity;
  emissivity = o.emissivity;
  useDistance = o.useDistance;
  distance = o.distance;
  scaledWidth = o.scaledWidth;
  scaledHeight = o.scaledHeight;
  scaledPoints = o.scaledPoints;
  boundingRect = o.boundingRect;
  trackMode = o.trackMode;
  minColor = o.minColor;
  maxColor = o.maxColor;
  isothermMin = o.isothermMin;
  isothermMax = o.isothermMax;
  minValueScaled = o.minValueScaled;
  maxValueScaled = o.maxValueScaled;
  useMin = o.useMin;
  useMax = o.useMax;
  isothermDirty = o.isothermDirty;
  invert = o.invert;
  imageWidth = o.imageWidth;
  imageHeight = o.imageHeight;
  points = o.points;
  useOwnValues = o.useOwnValues;
  indices = o.indices;
  values = o.values;
  status = o.status;
  centerValue = o.centerValue;
  centerStatus = o.centerStatus;
  centerPosition = o.centerPosition;
  stats = o.stats;
  onImageStat = o.onImageStat;
}

std::shared_ptr<SRoi> CreateRectRoi(const std::string& name, SRectF rect) {
  return MakeRoi(name, ERoiType::Rect, Corners(rect));
}
std::shared_ptr<SRoi> CreateEllipseRoi(const std::string& name, SRectF rect) {
  return MakeRoi(name, ERoiType::Ellipse, Corners(rect));
}
std::shared_ptr<SRoi> CreateEllipseRoi(const std::string& name, SPointF center, SSizeF radii) {
  return CreateEllipseRoi(name, AroundCentre(center, radii));
}
std::shared_ptr<SRoi> CreateCircleRoi(const std::string& name, SPointF center, float radius) {
  return CreateEllipseRoi(name, center, SSizeF(radius, radius));
}
std::shared_ptr<SRoi> CreateCursorRoi(const std::string& name, SPointF point) {
  return MakeRoi(name, ERoiType::Cursor, {point});
}
std::shared_ptr<SRoi> CreateLineRoi(const std::string& name, SPointF start, SPointF end) {
  return MakeRoi(name, ERoiType::Line, {start, end});
}
std::shared_ptr<SRoi> CreateRoi(const std::string& name, ERoiType type, const std::vector<SPointF>& pts) {
  return MakeRoi(name, type, pts);
}

void EditRectRoi(std::shared_ptr<SRoi> roi, SRectF rect) { EditShape(roi, ERoiType::Rect, Corners(rect)); }
void EditEllipseRoi(std::shared_ptr<SRoi> roi, SRectF rect) { EditShape(roi, ERoiType::Ellipse, Corners(rect)); }
void EditEllipseRoi(std::shared_ptr<SRoi> roi, SPointF center, SSizeF radii) {
  EditShape(roi, ERoiType::Ellipse, Corners(AroundCentre(center, radii)));
}
void EditCircleRoi(std::shared_ptr<SRoi> roi, SPointF center, float radius) {
  EditEllipseRoi(std::move(roi), center, SSizeF(radius, radius));
}
void EditCursorRoi(std::shared_ptr<SRoi> roi, SPointF point) { EditShape(roi, ERoiType::Cursor, {point}); }
void EditLineRoi(std::shared_ptr<SRoi> roi, SPointF start, SPointF end) {
  EditShape(roi, ERoiType::Line, {start, end});
}

void EditRoiPoints(std::shared_ptr<SRoi> roi, const std::vector<SPointF>& pts) {
  if (!roi) return;
  // The new points are given at the scaled size, so the image size is set to it and both point
  // lists hold the same coordinates.
  roi->imageWidth = roi->scaledWidth;
  roi->imageHeight = roi->scaledHeight;
  // pts may be the region's own points or scaledPoints; copying in this order still gives both
  // lists the new shape.
  roi->scaledPoints = pts;
  roi->points = roi->scaledPoints;
  roi->UpdateBitmask();
}

// Lists the pixels row by row, as y * width + x. A region without a mask stands for the whole
// image and gets every index.
void SRoi::GetIndicies(uint16_t width, uint16_t height, std::vector<uint32_t>& out) const {
  out.clear();
  if (!bitmask) {
    // Two 16-bit sizes cannot overflow this: 65535 * 65535 is 4294836225, which still fits 32
    // bits.
    const uint32_t count = static_cast<uint32_t>(width) * height;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) out.push_back(i);
    return;
  }
  // The rectangle widened by one pixel to the right and below: a line's end rounded up
  // from a half lands just beyond it. Never beyond the mask, whatever size is passed.
  const SRect& r = boundingRect;
  // min and max of opposite edges allow for a rectangle whose edges are swapped, and the 64-bit
  // sums below keep the + 1 from overflowing.
  const int64_t top = std::max<int64_t>(0, std::min(r.top, r.bottom));
  const int64_t bottom = std::min<int64_t>({height, bitmaskHeight, int64_t{std::max(r.top, r.bottom)} + 1});
  const int64_t left = std::max<int64_t>(0, std::min(r.left, r.right));
  const int64_t right = std::min<int64_t>({width, bitmaskWidth, int64_t{std::max(r.left, r.right)} + 1});
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t* const row = bitmask.get() + static_cast<size_t>(y) * bitmaskStride;
    for (int64_t x = left; x < right; ++x) {
      // The index counts in the width passed in, while the mask row is found by the mask's own
      // stride. With width 640, pixel (3, 2) becomes 2 * 640 + 3 = 1283.
      if (row[x] != 0) out.push_back(static_cast<uint32_t>(y * width + x));
    }
  }
}

void SRoi::GetIndicies(uint16_t width, uint16_t height) {
  GetIndicies(width, height, indices);
  // Keeps the three lists equally long. resize does not reset entries that were already there, so
  // old values stay until new ones are written.
  values.resize(indices.size());
  status.resize(indices.size());
}

// Appends to out without clearing it, unlike GetIndicies. The centre is that of the points'
// bounding box, less one in each direction; a region without points gives (-1, -1), which clamps
// to pixel 0.
void SRoi::GetCenterIndicies(uint16_t width, uint16_t height, std::vector<uint32_t>& out, SPointF& center) const {
  double left = 0, top = 0, right = 0, bottom = 0;
  if (!scaledPoints.empty()) {
    left = right = scaledPoints.front().x;
    top = bottom = scaledPoints.front().y;
    for (const SPointF& p : scaledPoints) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
  }
  center.x = (left + right) / 2 - 1;
  center.y = (top + bottom) / 2 - 1;
  // An empty image has no pixel to name.
  if (width == 0 || height == 0) return;
  // A centre between pixels takes both neighbours, a whole one the same pixel twice. Points from x
  // = 10 to 21 give 14.5 and so 14 and 15; from 10 to 20 they give 14 and 14.
  const uint32_t x0 = ClampIndex(std::floor(center.x), width), x1 = ClampIndex(std::ceil(center.x), width);
  const uint32_t y0 = ClampIndex(std::floor(center.y), height), y1 = ClampIndex(std::ceil(center.y), height);
  for (const uint32_t y : {y0, y1}) {
    // Always four entries, repeated ones included, because GetCenter removes exactly four.
    for (const uint32_t x : {x0, x1}) out.push_back(y * width + x);
  }
}

void SRoi::GetCenterIndicies(uint16_t width, uint16_t height) {
  GetCenterIndicies(width, height, indices, centerPosition);
  values.resize(indices.size());
  status.resize(indices.size());
}

void SRoi::GetCenter() noexcept {
  const size_t n = values.size();
  // Fewer than four values cannot include the centre pixels; the previous centre result then
  // stays.
  if (n < 4) return;
  // Summed in single precision in a fixed order, since another order could round differently.
  // Values 10, 11, 12 and 13 give 46, and a centre value of 11.5.
  const float sum = ((values[n - 3] + values[n - 4]) + values[n - 2]) + values[n - 1];
  centerValue = static_cast<double>(sum) * 0.25;
  uint8_t bits = 0;
  // Joins the flags of the last four entries, so a bit set on one of them shows in the result: 0,
  // 1, 0 and 4 give 5. The subtraction is capped so that a shorter status list cannot wrap the
  // start below 0.
  for (size_t i = status.size() - std::min<size_t>(4, status.size()); i < status.size(); ++i) bits |= status[i];
  centerStatus = bits;
  const size_t keep = n - 4;
  values.resize(keep);
  // Only ever shortens: resizing a list that is already shorter would add entries.
  if (status.size() > keep) status.resize(keep);
  if (indices.size() > keep) indices.resize(keep);
}

void SRoi::GetLineProfilePoints(std::vector<SPoint>& out) const {
  std::vector<uint32_t> counts;
  GetLineProfilePoints(out, counts);
}

// Appends to both lists without clearing them. counts gets one entry per segment, the number of
// pixels that segment added, so a caller can split out into segments again. Other region types and
// points that are not finite add nothing.
void SRoi::GetLineProfilePoints(std::vector<SPoint>& out, std::vector<uint32_t>& counts) const {
  if (type != ERoiType::Line && type != ERoiType::MultiLine) return;
  if (!roi::AllFinite(scaledPoints)) return;
  std::vector<SPoint> between;
  for (size_t i = 0; i + 1 < scaledPoints.size(); ++i) {
    const roi::CSegmentWalk walk(scaledPoints[i], scaledPoints[i + 1], bitmaskWidth, bitmaskHeight);
    uint32_t added = 0;
    const auto appendDistinct = [&](const std::optional<SPoint>& pixel) {
      // A segment starts where the one before ended, and the shared corner is listed once, for the
      // earlier segment. Two segments of 4 and 3 pixels that share a corner give counts 4 and 2.
      if (pixel && (out.empty() || out.back() != *pixel)) {
        out.push_back(*pixel);
        ++added;
      }
    };
    appendDistinct(walk.start());
    // A backward walk runs from the second point to the first; each of its pixels goes in
    // front of the ones before it (the same pixel twice in a row once), so that the
    // segment's pixels still run from its first point to its second.
    between.clear();
    walk.ForEachBetween([&](SPoint pixel) {
      if (walk.forward() || between.empty() || between.back() != pixel) between.push_back(pixel);
    });
    if (!walk.forward()) std::reverse(between.begin(), between.end());
    out.insert(out.end(), between.begin(), between.end());
    added += static_cast<uint32_t>(between.size());
    appendDistinct(walk.end());
    counts.push_back(added);
  }
}

}  // namespace tqa::reduce
