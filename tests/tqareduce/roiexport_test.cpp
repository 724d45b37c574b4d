// A region's exports: the SVG drawing's exact text, its rendering by rsvg-convert against
// the mask, the flattened ellipse outline, mask pictures read back by PIL
// (tests/peers/roi_pictures.py), and the refusals, failed writes included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "logcapture.h"
#include "support.h"
#include "tqa/strings.h"
#include "tqareduce/isotherm.h"
#include "tqareduce/roilist.h"

using namespace tqa::reduce;

namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// One mask pixel is drawn as 10 by 10 units, so this tile repeats once for each pixel: a black
// frame, and a dot from 4.5 to 5.5 that marks the pixel's centre.
const std::string kDefs =
    "\t<defs>\n"
    "\t\t<pattern id=\"pixelOutline\" patternUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">\n"
    "\t\t\t<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"black\" stroke-width=\"1\"/>\n"
    "\t\t\t<rect x=\"4.5\" y=\"4.5\" width=\"1\" height=\"1\" fill=\"black\" stroke=\"none\"/>\n"
    "\t\t</pattern>\n"
    "\t</defs>\n";

// Builds the whole expected document, so a comparison also pins element order: white ground, grey
// runs, the pixel grid over them, and the outline last, as later SVG elements paint over earlier
// ones. Here w and h are drawing units, ten to a pixel: a region of 4 by 5 pixels passes 40 and
// 50.
std::string Svg(int w, int h, const std::string& runs, const std::string& outline) {
  const std::string size = "width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"";
  return kHead + "<svg version=\"1.1\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\">\n" + kDefs +
         "\t<rect x=\"0\" y=\"0\" " + size + " fill=\"white\" stroke=\"none\"/>\n" + runs + "\t<rect x=\"0\" y=\"0\" " + size +
         " fill=\"url(#pixelOutline)\" stroke=\"none\"/>\n" + outline + "</svg>\n";
}

// One horizontal run of set pixels in drawing units, counted from the corner of the bounding
// rectangle. The height is fixed at 10, one pixel row, so a region of five rows needs five runs.
std::string GreyRun(int x, int y, int width) {
  return "\t<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(width) +
         "\" height=\"10\" fill=\"lightgray\" stroke=\"none\"/>\n";
}

// Takes text, not numbers, because the coordinates are written differently here: a marker has
// "40.0" where the points list has "40".
std::string Marker(const char* x, const char* y) {
  return std::string("\t<ellipse cx=\"") + x + "\" cy=\"" + y + "\" rx=\"1.5\" ry=\"1.5\" fill=\"red\" stroke=\"none\"/>\n";
}

// Returns the same region the list now holds, so tests see the bounding rectangle and mask that it
// has as a member of a list with an image size.
std::shared_ptr<SRoi> InList(CRoiList& list, std::shared_ptr<SRoi> roi) {
  list.add(roi);
  return roi;
}

// A refused export gives a text that matches no drawing. Without that check a drawing left by an
// earlier export could be read in its place, since calls share the default name.
std::string Exported(const SRoi& roi, const tqatest::TempDir& dir, const std::string& name = "r.svg") {
  if (!roi.ExportSvg(tqa::towide(dir.file(name)))) return "(refused)";
  return tqatest::ReadText(dir.file(name));
}

// The mask's pixels of the bounding rectangle, one text line a row.
std::string MaskRows(const SRoi& roi, bool whole) {
  // Both rectangles are half-open: right and bottom are the first column and row outside, which is
  // why the loops below stop before them.
  const tqa::SRect r = whole ? tqa::SRect(0, 0, static_cast<int32_t>(roi.bitmaskWidth), static_cast<int32_t>(roi.bitmaskHeight))
                             : roi.boundingRect;
  std::string rows;
  for (int y = r.top; y < r.bottom; ++y) {
    // Rows lie bitmaskStride bytes apart, which need not be the width, so the stride must be used
    // to find a row.
    for (int x = r.left; x < r.right; ++x) rows += roi.bitmask[static_cast<size_t>(y) * roi.bitmaskStride + x] ? '1' : '0';
    rows += '\n';
  }
  return rows;
}

}  // namespace

TEST(RoiSvg, TextOfEachOutline) {
  tqatest::TempDir dir;
  CRoiList list;
  list.SetImageSize(10, 10);

  // The box of this region starts at (2,3), so corner (6,8) is drawn at ((6-2)*10, (8-3)*10) =
  // (40,50). Corners sit on pixel edges, and the right and bottom edges lie just past the last
  // pixels.
  auto rect = InList(list, CreateRectRoi("r", SRectF(2, 3, 6, 8)));
  EXPECT_EQ(Exported(*rect, dir),
            Svg(40, 50, GreyRun(0, 0, 40) + GreyRun(0, 10, 40) + GreyRun(0, 20, 40) + GreyRun(0, 30, 40) + GreyRun(0, 40, 40),
                "\t<polygon fill=\"none\" stroke=\"red\" stroke-width=\"1\" points=\"0,0 40,0 40,50 0,50 \"/>\n" +
                    Marker("0.0", "0.0") + Marker("40.0", "0.0") + Marker("40.0", "50.0") + Marker("0.0", "50.0")));

  // The coordinate 4.5 goes up to pixel 5 and 2.49 down to pixel 2, so the box is the single pixel
  // from (5,2) to (6,3).
  auto cursor = InList(list, CreateCursorRoi("c", {4.5, 2.49}));
  EXPECT_EQ(cursor->boundingRect, tqa::SRect(5, 2, 6, 3));
  EXPECT_EQ(Exported(*cursor, dir),
            Svg(10, 10, GreyRun(0, 0, 10),
                "\t<rect x=\"-7.5\" y=\"2.5\" width=\"5\" height=\"5\" fill=\"none\" stroke=\"red\" stroke-width=\"1\"/>\n"));

  auto measure = InList(list, CreateRoi("m", ERoiType::MeasurementCursor, {{4.5, 2.49}}));
  const std::string m = Exported(*measure, dir);
  // Its box spans three pixels each way around the cursor's pixel.
  EXPECT_EQ(measure->boundingRect, tqa::SRect(4, 1, 7, 4));
  EXPECT_NE(m.find("\t<rect x=\"-7.5\" y=\"2.5\" width=\"25\" height=\"25\" fill=\"none\" stroke=\"red\" stroke-width=\"1\"/>\n"),
            std::string::npos)
      << m;

  auto line = InList(list, CreateLineRoi("l", {0, 0}, {5, 2}));
  const std::string l = Exported(*line, dir);
  // A line's points are drawn at pixel centres, not at edges as a rectangle's corners are: (5,2)
  // becomes (5*10+5, 2*10+5) = (55,25). Ending the searched text with the closing tag also shows
  // that nothing follows the two markers.
  EXPECT_NE(l.find("\t<polyline stroke=\"red\" stroke-width=\"1\" points=\"5,5 55,25 \"/>\n" + Marker("5.0", "5.0") +
                   Marker("55.0", "25.0") + "</svg>\n"),
            std::string::npos)
      << l;

  // Coordinates that are not whole keep their shortest text; a run reaching the last
  // column ends there.
  auto polygon = InList(list, CreateRoi("p", ERoiType::Polygon, {{0.25, 0}, {9.75, 0}, {9.75, 1.5}}));
  const std::string p = Exported(*polygon, dir);
  EXPECT_NE(p.find("points=\"2.5,0 97.5,0 97.5,15 \"/>\n" + Marker("2.5", "0.0") + Marker("97.5", "0.0") +
                   Marker("97.5", "15.0")),
            std::string::npos)
      << p;
  // In the top row the run starts at pixel 3 and is 70 units wide, so it ends at 100, the right
  // edge of the ten-pixel image.
  EXPECT_NE(p.find(GreyRun(30, 0, 70)), std::string::npos) << p;

  // Shapes without an outline of their own still draw their pixels.
  auto multi = InList(list, CreateRoi("x", static_cast<ERoiType>(50), {{1, 1}}));
  // Only outlines and markers are drawn in red, so the absence of that word means neither was
  // written.
  EXPECT_EQ(Exported(*multi, dir).find("red"), std::string::npos);
}

TEST(RoiSvg, EllipseOutlineIsFlattenedOntoTheCurve) {
  tqatest::TempDir dir;
  CRoiList list;
  list.SetImageSize(40, 30);
  const double cx = 20, cy = 15, rx = 12, ry = 7;
  auto ellipse = InList(list, CreateEllipseRoi("e", SRectF(cx - rx, cy - ry, cx + rx, cy + ry)));
  const std::string text = Exported(*ellipse, dir);
  const size_t at = text.find("points=\"");
  ASSERT_NE(at, std::string::npos) << text;
  // The 8 is the length of the searched text points=" with its quote; the list runs from there to
  // the closing quote.
  const std::string pairs = text.substr(at + 8, text.find('"', at + 8) - at - 8);
  std::vector<std::pair<double, double>> points;
  for (const std::string& pair : tqa::Split(pairs, " ")) {
    // The list ends with a space, which can leave an empty piece after the last pair.
    if (pair.empty()) continue;
    const auto xy = tqa::Split(pair, ",");
    ASSERT_EQ(xy.size(), 2u) << pair;
    // Undoes the export's mapping: ten units are one pixel, counted from the corner of the
    // bounding rectangle. With a left edge of 8, a written x of 10 is image column 9.
    points.push_back({std::stod(xy[0]) / 10 + ellipse->boundingRect.left, std::stod(xy[1]) / 10 + ellipse->boundingRect.top});
  }
  // More than 16 points shows that each quarter was really divided into short segments; the upper
  // bound keeps the drawing from growing without need.
  ASSERT_GT(points.size(), 16u);
  EXPECT_LT(points.size(), 400u);
  EXPECT_EQ(points.front(), points.back());
  // Each point lies on the ellipse within what the cubic quarters and flattening allow.
  for (const auto& [x, y] : points) {
    // Dividing by the half axes turns the ellipse into a unit circle, so a point on it has r = 1:
    // (32,15) gives hypot(12/12, 0) = 1. A cubic quarter strays from the circle by about 2.7e-4,
    // which the tolerance of 5e-4 must cover.
    const double r = std::hypot((x - cx) / rx, (y - cy) / ry);
    EXPECT_NEAR(r, 1.0, 5e-4) << x << "," << y;
  }
  // The first point is the middle of the left side, the walk goes up first.
  EXPECT_EQ(points.front(), (std::pair<double, double>{cx - rx, cy}));
  EXPECT_LT(points[1].second, cy);

  // Corners that give no ellipse leave the outline out, nothing else.
  auto flat = InList(list, CreateRoi("f", ERoiType::Ellipse, {{3, 3}, {3, 3}, {9, 9}, {3, 9}}));
  const std::string f = Exported(*flat, dir);
  // The outline is the only part of the document that would use a polygon element. The first two
  // corners coincide here, so the shape has no width to draw.
  EXPECT_EQ(f.find("polygon"), std::string::npos);
  EXPECT_NE(f.find("</svg>"), std::string::npos);
  // A side of length 0 divides nothing: no outline rather than one of NaN.
  auto closed = InList(list, CreateRoi("g", ERoiType::Ellipse, {{3, 3}, {9, 3}, {9, 9}, {3, 3}}));
  const std::string g = Exported(*closed, dir);
  EXPECT_EQ(g.find("polygon"), std::string::npos);
  EXPECT_EQ(g.find("nan"), std::string::npos);
}

TEST(RoiSvg, RendersToTheMask) {
  tqatest::TempDir dir;
  CRoiList list;
  list.SetImageSize(24, 16);
  std::vector<std::shared_ptr<SRoi>> rois = {
      InList(list, CreateRectRoi("r", SRectF(2, 3, 9, 8))),
      InList(list, CreateEllipseRoi("e", SRectF(1, 1, 15, 12))),
      InList(list, CreateRoi("p", ERoiType::Polygon, {{1, 1}, {20, 4}, {6, 14}, {3, 6}})),
      InList(list, CreateRoi("m", ERoiType::MultiLine, {{0, 0}, {10, 5}, {2, 12}})),
      InList(list, CreateCursorRoi("c", {7, 7})),
  };
  std::vector<std::string> args;
  std::string want;
  for (size_t i = 0; i < rois.size(); ++i) {
    const std::string path = dir.file("r" + std::to_string(i) + ".svg");
    ASSERT_TRUE(rois[i]->ExportSvg(tqa::towide(path))) << i;
    const tqa::SRect& r = rois[i]->boundingRect;
    // Each drawing takes four arguments, the last two its size in pixels and not in drawing units:
    // 7 and 5 for the first region, whose drawing is 70 by 50.
    args.insert(args.end(), {"svg", path, std::to_string(r.right - r.left), std::to_string(r.bottom - r.top)});
    want += MaskRows(*rois[i], false);
  }
  // One call handles all drawings, so the arguments and the expected rows must be gathered in the
  // same order.
  EXPECT_EQ(tqatest::Peer("roi_pictures.py", args), want);
}

TEST(RoiExport, BitmaskPicturesReadBack) {
  tqatest::TempDir dir;
  CRoiList list;
  list.SetImageSize(13, 9);
  // An image 13 pixels wide does not fill a BMP row up to its 4-byte boundary at 1, 8 or 24 bits a
  // pixel, so a mistake in row padding would shift the rows read back.
  auto roi = InList(list, CreateEllipseRoi("e", SRectF(1, 1, 11, 8)));
  const std::string rows = MaskRows(*roi, true);
  struct Case {
    const char* name;
    // The format follows the extension without regard to case, and an unknown one such as "dat"
    // gives a BMP.
    const char* format;
  } cases[] = {{"m.BMP", "BMP"}, {"m.dat", "BMP"}, {"m.png", "PNG"}, {"m.TIF", "TIFF"}, {"m.jpeg", "JPEG"}};
  std::vector<std::string> args;
  std::string want;
  for (const Case& c : cases) {
    ASSERT_TRUE(roi->ExportBitmask(tqa::towide(dir.file(c.name)))) << c.name;
    args.insert(args.end(), {"picture", dir.file(c.name)});
    want += std::string(c.format) + "\n" + rows;
  }
  EXPECT_EQ(tqatest::Peer("roi_pictures.py", args), want);
}

TEST(RoiExport, RefusalsAndFailedWrites) {
  tqatest::TempDir dir;
  CRoiList list;
  list.SetImageSize(8, 8);
  auto iso = InList(list, CreateAboveIsothermRoi("i", tqa::EUnit::Counts, tqa::ETempType::Celsius, 1));
  auto rect = InList(list, CreateRectRoi("r", SRectF(1, 1, 5, 5)));
  const SRoi unmasked(*rect);  // a copy has no mask
  {
    // Each refusal has its line.
    tqatest::LogCapture log;
    EXPECT_FALSE(list.imageRoi()->ExportSvg(tqa::towide(dir.file("image.svg"))));
    EXPECT_FALSE(iso->ExportSvg(tqa::towide(dir.file("iso.svg"))));
    EXPECT_FALSE(list.imageRoi()->ExportBitmask(tqa::towide(dir.file("image.bmp"))));
    EXPECT_FALSE(unmasked.ExportSvg(tqa::towide(dir.file("copy.svg"))));
    EXPECT_FALSE(unmasked.ExportBitmask(tqa::towide(dir.file("copy.bmp"))));
    const std::string lines = log.Take();
    // Five calls and five line ends: each refusal logs one line, no more.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5) << lines;
    EXPECT_NE(lines.find("region \"i\" is the whole image or an isotherm, which has no outline"), std::string::npos)
        << lines;
  }
  // A refusal must come before the file is opened, or an empty file would be left behind.
  for (const char* name : {"image.svg", "iso.svg", "image.bmp", "copy.svg", "copy.bmp"}) EXPECT_FALSE(tqatest::Exists(dir.file(name))) << name;
  // An isotherm's mask is a picture like any other.
  EXPECT_TRUE(iso->ExportBitmask(tqa::towide(dir.file("iso.bmp"))));

  // A device that takes no bytes, and a folder that does not exist.
  EXPECT_FALSE(rect->ExportSvg(L"/dev/full"));
  // On Linux this device can be opened but fails each write for lack of space, so the failure
  // shows only when bytes are written or flushed. The missing folder below fails earlier, at
  // opening.
  EXPECT_FALSE(rect->ExportBitmask(L"/dev/full"));
  EXPECT_FALSE(rect->ExportSvg(tqa::towide(dir.file("none/r.svg"))));
  EXPECT_FALSE(rect->ExportBitmask(tqa::towide(dir.file("none/r.png"))));
}
