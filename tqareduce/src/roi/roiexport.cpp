// A region's mask written out: as a black-and-white picture, and as an SVG drawing of its
// pixels ten times enlarged with a pixel grid and the outline of its shape.
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/imagefile.h"
#include "tqa/typedimage.h"
#include "tqareduce/roi.h"

namespace tqa::reduce {

namespace {

constexpr double kBezierHalfQuarter = 0.2761423749154;
// Each level halves a segment; ten give at most 1024 points a quarter, far more than any
// ellipse of a pixel mask needs, and bound a segment whose chord is 0 or whose points
// are not finite.
constexpr int kMaxSubdivision = 10;

SPointF operator+(SPointF a, SPointF b) { return {a.x + b.x, a.y + b.y}; }
SPointF operator-(SPointF a, SPointF b) { return {a.x - b.x, a.y - b.y}; }
SPointF operator*(double k, SPointF a) { return {k * a.x, k * a.y}; }
double Length(SPointF a, SPointF b) { return std::hypot(b.x - a.x, b.y - a.y); }
SPointF Mid(SPointF a, SPointF b) { return 0.5 * (a + b); }

void Flatten(SPointF q0, SPointF q1, SPointF q2, SPointF q3, int depth, std::vector<SPointF>& out) {
  const double ratio = (Length(q0, q1) + Length(q1, q2) + Length(q2, q3)) / Length(q0, q3);
  if (depth < kMaxSubdivision && ratio >= 1.001) {
    // de Casteljau at t = 1/2: the halves' control points and the common midpoint.
    const SPointF a = Mid(q0, q1), b = Mid(q1, q2), c = Mid(q2, q3);
    const SPointF ab = Mid(a, b), bc = Mid(b, c);
    const SPointF m = 0.125 * (q0 + 3.0 * q1 + 3.0 * q2 + q3);
    Flatten(q0, a, ab, m, depth + 1, out);
    Flatten(m, bc, c, q3, depth + 1, out);
    return;
  }
  out.push_back(q3);
}

// The ellipse inscribed in the four corners, as points along four cubic Bezier quarters
// through the sides' midpoints; empty when the corners give no ellipse.
std::vector<SPointF> EllipseOutline(const std::vector<SPointF>& p) {
  if (p.size() != 4) return {};
  const double d01 = Length(p[0], p[1]), d12 = Length(p[1], p[2]), d23 = Length(p[2], p[3]), d30 = Length(p[3], p[0]);
  // The last two sides divide by their own lengths, which must not be 0 either.
  if (d01 == 0 || d12 == 0 || d23 == 0 || d30 == 0) return {};
  const double k = kBezierHalfQuarter;
  const SPointF m01 = Mid(p[0], p[1]), m12 = Mid(p[1], p[2]), m23 = Mid(p[2], p[3]), m30 = Mid(p[3], p[0]);
  const SPointF c[13] = {m30,
                         m30 + (k * d12 / d30) * (p[0] - p[3]),
                         m01 + k * (p[0] - p[1]),
                         m01,
                         m01 - k * (p[0] - p[1]),
                         m12 + k * (p[1] - p[2]),
                         m12,
                         m12 - k * (p[1] - p[2]),
                         m23 + (k * d01 / d23) * (p[2] - p[3]),
                         m23,
                         m23 - (k * d01 / d23) * (p[2] - p[3]),
                         m30 + (k * d12 / d30) * (p[3] - p[0]),
                         m30};
  std::vector<SPointF> out{c[0]};
  for (int s = 0; s < 4; ++s) Flatten(c[3 * s], c[3 * s + 1], c[3 * s + 2], c[3 * s + 3], 0, out);
  return out;
}

// A red outline through the points, (x, y) drawn at 10 (x - left + shift) and so on.
void Outline(std::string& svg, const char* opening, const std::vector<SPointF>& points, double left, double top,
             double shift) {
  if (points.empty()) return;
  std::vector<SPointF> drawn;
  for (const SPointF& p : points) drawn.push_back({10 * (p.x - left + shift), 10 * (p.y - top + shift)});
  svg += opening;
  for (const SPointF& p : drawn) svg += fmt::format("{},{} ", p.x, p.y);
  svg += "\"/>\n";
  for (const SPointF& p : drawn)
    svg += fmt::format("\t<ellipse cx=\"{:0.1f}\" cy=\"{:0.1f}\" rx=\"1.5\" ry=\"1.5\" fill=\"red\" stroke=\"none\"/>\n", p.x, p.y);
}

// floor of the difference taken in single precision, ten times, plus 2.5.
double CursorCorner(double v, double origin) {
  return 10 * std::floor(static_cast<double>(static_cast<float>(v - origin))) + 2.5;
}

constexpr const char* kPolygon = "\t<polygon fill=\"none\" stroke=\"red\" stroke-width=\"1\" points=\"";
constexpr const char* kPolyline = "\t<polyline stroke=\"red\" stroke-width=\"1\" points=\"";

// The drawing ExportSvg writes; empty when it writes none.
std::string SvgText(const SRoi& roi) {
  const std::vector<SPointF>& points = roi.scaledPoints;
  if (!roi.bitmask || roi.type == ERoiType::Image || roi.type == ERoiType::Isotherm) return {};
  const SRect r = roi.boundingRect;
  const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  const int64_t W = 10 * w, H = 10 * h;
  std::string svg = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  svg += fmt::format("<svg version=\"1.1\" viewBox=\"0 0 {} {}\">\n", W, H);
  svg += "\t<defs>\n";
  svg += "\t\t<pattern id=\"pixelOutline\" patternUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">\n";
  svg += "\t\t\t<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"black\" stroke-width=\"1\"/>\n";
  svg += "\t\t\t<rect x=\"4.5\" y=\"4.5\" width=\"1\" height=\"1\" fill=\"black\" stroke=\"none\"/>\n";
  svg += "\t\t</pattern>\n";
  svg += "\t</defs>\n";
  svg += fmt::format("\t<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"white\" stroke=\"none\"/>\n", W, H);
  // boundingRect lies on the mask (its rasteriser clamps it there).
  for (int64_t row = 0; row < h; ++row) {
    const uint8_t* line = roi.bitmask.get() + static_cast<size_t>(r.top + row) * roi.bitmaskStride + r.left;
    for (int64_t c0 = 0; c0 < w;) {
      if (line[c0] == 0) {
        ++c0;
        continue;
      }
      int64_t c1 = c0;
      while (c1 < w && line[c1] != 0) ++c1;
      svg += fmt::format("\t<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"10\" fill=\"lightgray\" stroke=\"none\"/>\n", 10 * c0,
                         10 * row, 10 * (c1 - c0));
      c0 = c1;
    }
  }
  svg += fmt::format("\t<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"url(#pixelOutline)\" stroke=\"none\"/>\n", W, H);
  const double L = r.left, T = r.top;
  switch (roi.type) {
    case ERoiType::Rect: case ERoiType::Polygon: case ERoiType::Freehand: case ERoiType::Square:
      Outline(svg, kPolygon, points, L, T, 0);
      break;
    case ERoiType::Ellipse: case ERoiType::Circle:
      Outline(svg, kPolygon, EllipseOutline(points), L, T, 0);
      break;
    case ERoiType::Line: case ERoiType::MultiLine:
      Outline(svg, kPolyline, points, L, T, 0.5);
      break;
    case ERoiType::Cursor: case ERoiType::Crosshair:
      if (!points.empty())
        svg += fmt::format("\t<rect x=\"{:0.1f}\" y=\"{:0.1f}\" width=\"5\" height=\"5\" fill=\"none\" stroke=\"red\" stroke-width=\"1\"/>\n",
                           CursorCorner(points[0].x, L), CursorCorner(points[0].y, T));
      break;
    case ERoiType::MeasurementCursor:
      if (!points.empty())
        svg += fmt::format("\t<rect x=\"{:0.1f}\" y=\"{:0.1f}\" width=\"25\" height=\"25\" fill=\"none\" stroke=\"red\" stroke-width=\"1\"/>\n",
                           CursorCorner(points[0].x, L + 1), CursorCorner(points[0].y, T + 1));
      break;
    default:
      break;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace

namespace {

bool RefuseExport(const char* who, const SRoi& roi, const std::wstring& path, const char* why) {
  logger()->WriteLine(
      fmt::format("{}: Error: region \"{}\" {}; nothing is written to \"{}\".", who, roi.name, why, toutf8(path)));
  return false;
}

// A region's mask is made against its list's image size, which a list the host made
// itself (the flat functions) does not have.
constexpr const char* kNoMask = "has no mask: it is in no list of an image size (a list of the host's own has none)";

}  // namespace

bool SRoi::ExportBitmask(const std::wstring& path) const {
  if (type == ERoiType::Image)
    return RefuseExport("SRoi::ExportBitmask", *this, path, "is the whole image, which has no mask of its own");
  if (!bitmask) return RefuseExport("SRoi::ExportBitmask", *this, path, kNoMask);
  TypedImage image(EDataType::RGB24, bitmaskWidth, bitmaskHeight);
  if (image.data == nullptr && bitmaskWidth != 0 && bitmaskHeight != 0) return false;
  auto* out = static_cast<uint8_t*>(image.data);
  for (uint32_t y = 0; y < bitmaskHeight; ++y) {
    for (uint32_t x = 0; x < bitmaskWidth; ++x) {
      const uint8_t v = bitmask[static_cast<size_t>(y) * bitmaskStride + x] != 0 ? 255 : 0;
      uint8_t* pixel = out + image.rowStride * y + 3 * static_cast<size_t>(x);
      pixel[0] = pixel[1] = pixel[2] = v;
    }
  }
  return SaveBitmapFile(image.view(), fileSystem(), path);
}

bool SRoi::ExportSvg(const std::wstring& path) const {
  if (type == ERoiType::Image || type == ERoiType::Isotherm)
    return RefuseExport("SRoi::ExportSvg", *this, path, "is the whole image or an isotherm, which has no outline");
  if (!bitmask) return RefuseExport("SRoi::ExportSvg", *this, path, kNoMask);
  const std::string svg = SvgText(*this);
  if (svg.empty()) return RefuseExport("SRoi::ExportSvg", *this, path, "cannot be drawn");
  // Written whole, beside the file it replaces, or not at all; the save's line says why.
  return SaveWholeFile(fileSystem(), path, "SRoi::ExportSvg", svg.data(), svg.size());
}

}  // namespace tqa::reduce
