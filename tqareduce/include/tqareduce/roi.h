#pragma once
// One region of interest of an image: its shape and points, how it is drawn, its object
// parameter overrides and isotherm settings, its mask, and the pixel lists measured for
// it. Regions are shared, never copied behind a caller's back: every creation function
// returns a std::shared_ptr<SRoi>, and lists and hosts hold those pointers.
//
// Points are kept twice: `points` as last set or stored, in the coordinates of an
// imageWidth x imageHeight image, and `scaledPoints` in those of the current image
// (scaledWidth x scaledHeight). The mask, the centre and the line profile use
// scaledPoints. By shape the points are:
//   Rect, Square, Ellipse, Circle     (left, top), (right, top), (right, bottom), (left, bottom)
//   Line                              start, end
//   MultiLine                         two or more vertices in order
//   Polygon, Freehand                 three or more vertices, the last joined to the first
//   Cursor, Crosshair, MeasurementCursor   one point
//   Isotherm, Image                   none
//
// The mask holds one byte per pixel, 1 inside and 0 outside, at y x bitmaskStride + x,
// bitmaskStride being bitmaskWidth rounded up to a multiple of 4; it is either absent
// with its three sizes 0 or holds bitmaskHeight x bitmaskStride bytes. The polygon and
// ellipse fills take the pixels whose centres (x + 0.5, y + 0.5) lie inside the shape,
// edges included; lines and cursors round their points to the nearest pixel. A shape
// with a point that is not finite has an empty mask and an empty bounding rectangle.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/geometry.h"
#include "tqareduce/export.h"
#include "tqareduce/geometry.h"
#include "tqareduce/roitypes.h"
#include "tqareduce/stats.h"

namespace tqa::reduce {

struct TQAREDUCE_API SRoi {
  std::string name = "ROI";
  bool drawName = true;
  bool drawMinMaxMarkers = true;
  ERoiNamePos namePos = ERoiNamePos::TopLeft;
  uint32_t color = 255;  // 0x00BBGGRR
  int32_t paletteIndex = -1;
  ERoiType type = ERoiType::Rect;
  bool useEmissivity = false;
  double emissivity = 1.0;
  bool useDistance = false;
  double distance = 1.0;
  uint32_t scaledWidth = 0;
  uint32_t scaledHeight = 0;
  std::vector<SPointF> scaledPoints;
  // Half-open pixel bounds of the shape as its rasteriser computed them from the points,
  // clamped to the mask; not the tight box of the set pixels.
  SRect boundingRect;
  std::unique_ptr<uint8_t[]> bitmask;
  uint32_t bitmaskWidth = 0;
  uint32_t bitmaskHeight = 0;
  uint32_t bitmaskStride = 0;
  EIsothermTrackMode trackMode = EIsothermTrackMode::ByValue;
  uint8_t minColor = 0;
  uint8_t maxColor = 0;
  std::array<double, kIsothermUnitCount> isothermMin{};
  std::array<double, kIsothermUnitCount> isothermMax{};
  double minValueScaled = 0.1;
  double maxValueScaled = 0.9;
  bool useMin = true;
  bool useMax = true;
  std::array<bool, kIsothermUnitCount> isothermDirty{true, true, true, true, true, true, true, true};
  bool invert = false;
  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  std::vector<SPointF> points;
  bool useOwnValues = false;
  std::vector<uint32_t> indices;  // y x width + x
  std::vector<float> values;      // one per index
  std::vector<uint8_t> status;    // one per index
  double centerValue = 0;
  uint8_t centerStatus = 0;
  SPointF centerPosition;
  CStats stats;
  ERoiOnImageStatistic onImageStat = ERoiOnImageStatistic::None;

  SRoi();
  // A copy has every field but the mask, which it lacks until CreateBitmask is called.
  SRoi(const SRoi& other);
  SRoi& operator=(const SRoi& other);
  ~SRoi();

  // A cleared mask of the size, kept with its contents when the size is unchanged. The
  // Image region never has one. A size whose bounds do not fit 31 bits, or whose bytes
  // cannot be allocated, leaves the region without a mask.
  void CreateBitmask(uint32_t width, uint32_t height) noexcept;
  void DestroyBitmask() noexcept;
  // Clears the mask and rasterises the shape of scaledPoints into it, writing
  // boundingRect; nothing without a mask and for an Isotherm.
  void UpdateBitmask() noexcept;

  // The row-major indices (y x width + x) of the region's pixels in a width x height
  // image: every pixel without a mask, else those the mask sets.
  void GetIndicies(uint16_t width, uint16_t height, std::vector<uint32_t>& out) const;
  // Fills indices and sizes values and status to match.
  void GetIndicies(uint16_t width, uint16_t height);
  // Appends the four pixels around the centre of the points' bounding box, moved one
  // pixel up and left, clamped to the image (nothing for an empty image).
  void GetCenterIndicies(uint16_t width, uint16_t height, std::vector<uint32_t>& out, SPointF& center) const;
  // Appends them to indices, sets centerPosition and sizes values and status to match.
  void GetCenterIndicies(uint16_t width, uint16_t height);
  // Takes the last four values and status bytes as the centre and drops them with their
  // indices; nothing with fewer than four values.
  void GetCenter() noexcept;

  // The pixels of a Line or MultiLine from its first point to its last, each segment's
  // pixels in order and a shared vertex once, appended to out; counts gets the number
  // each segment added. Pixels outside the mask's size are left out. Nothing for other
  // shapes, or when a point is not finite.
  void GetLineProfilePoints(std::vector<SPoint>& out) const;
  void GetLineProfilePoints(std::vector<SPoint>& out, std::vector<uint32_t>& counts) const;

  // The whole mask as a picture, white where it is set and black elsewhere, in the format
  // the extension names (.png, .jpg/.jpeg, .tif/.tiff, else BMP). False without a mask
  // and when the file cannot be written.
  bool ExportBitmask(const std::wstring& path) const;
  // The pixels of boundingRect enlarged ten times as an SVG drawing: the set pixels grey,
  // a pixel grid, and the outline of the shape from scaledPoints in red. False, and no
  // file, without a mask and for Image and Isotherm regions; false when the file cannot
  // be created or written whole.
  bool ExportSvg(const std::wstring& path) const;

  // Isotherms (tqareduce/isotherm.h): the kind the use flags and invert give, and the
  // stale flag of every unit but the one named set (its own left as it is).
  EIsothermType isothermType() const noexcept;
  void MarkAllAsDityExcept(EIsothermUnit unit) noexcept;

 private:
  void CopyFieldsFrom(const SRoi& other);
};

// New regions with the name and the shape's points in scaledPoints and points, every other
// field at its default; none has a mask yet.
TQAREDUCE_API std::shared_ptr<SRoi> CreateRectRoi(const std::string& name, SRectF rect);
TQAREDUCE_API std::shared_ptr<SRoi> CreateEllipseRoi(const std::string& name, SRectF rect);
TQAREDUCE_API std::shared_ptr<SRoi> CreateEllipseRoi(const std::string& name, SPointF center, SSizeF radii);
// An Ellipse, not a Circle.
TQAREDUCE_API std::shared_ptr<SRoi> CreateCircleRoi(const std::string& name, SPointF center, float radius);
TQAREDUCE_API std::shared_ptr<SRoi> CreateCursorRoi(const std::string& name, SPointF point);
TQAREDUCE_API std::shared_ptr<SRoi> CreateLineRoi(const std::string& name, SPointF start, SPointF end);
TQAREDUCE_API std::shared_ptr<SRoi> CreateRoi(const std::string& name, ERoiType type, const std::vector<SPointF>& pts);

// Shape edits: the new points are in the coordinates of the current image, so imageWidth
// and imageHeight take scaledWidth and scaledHeight; type and points are set as by the
// creation function of the same name, and the mask is rebuilt. EditRoiPoints keeps the
// type. A null region is left alone.
TQAREDUCE_API void EditRectRoi(std::shared_ptr<SRoi> roi, SRectF rect);
TQAREDUCE_API void EditEllipseRoi(std::shared_ptr<SRoi> roi, SRectF rect);
TQAREDUCE_API void EditEllipseRoi(std::shared_ptr<SRoi> roi, SPointF center, SSizeF radii);
TQAREDUCE_API void EditCircleRoi(std::shared_ptr<SRoi> roi, SPointF center, float radius);
TQAREDUCE_API void EditCursorRoi(std::shared_ptr<SRoi> roi, SPointF point);
TQAREDUCE_API void EditLineRoi(std::shared_ptr<SRoi> roi, SPointF start, SPointF end);
TQAREDUCE_API void EditRoiPoints(std::shared_ptr<SRoi> roi, const std::vector<SPointF>& pts);

}  // namespace tqa::reduce
