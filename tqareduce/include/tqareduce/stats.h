#pragma once
// Statistics of one set of pixels (a whole frame, a region of interest, an isotherm): the
// record, a calculator that fills it one sample at a time, and GetStats, which fills it in
// one pass over typed pixel data.
//
// Two sets of pixels are told apart. The considered pixels are every sample offered to a
// pass; they give the all-pixel extremes, the bounding box and the centre. The valid
// pixels are the considered ones whose status byte has neither bit 3 nor bit 4 set
// (status & 0x18 == 0); they give everything else. Comparisons are strict, so among equal
// values the first sample wins.

#include <cstdint>

#include "tqa/geometry.h"
#include "tqa/span.h"
#include "tqa/typeddata.h"
#include "tqa/typedimage.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

// Status bits that leave a pixel out of the statistics. A value that is not finite (NaN,
// an infinity) is left out of the valid pixels' count, sums and extremes too, whatever its
// status; its status still reaches statusFlags.
inline constexpr uint8_t kStatsExcluded = 0x18;

struct SFloatPoint {
  float x = 0;
  float y = 0;
};

// A plain record: copying and moving copy every field.
struct CStats {
  double mean = 0;
  double sum = 0;
  // Population variance of the valid values; while a pass runs, their sum of squares.
  double variance = 0;
  double standardDeviation = 0;
  double minValue = 0;
  double maxValue = 0;
  SPoint minPosition;
  SPoint maxPosition;
  // Input positions: the raster index (row x width + column) for the image form of
  // GetStats, the sample number for its span form and for the calculator.
  uint32_t minIndex = 0;
  uint32_t maxIndex = 0;
  double allMinValue = 0;
  double allMaxValue = 0;
  SPoint allMinPosition;
  SPoint allMaxPosition;
  uint32_t allMinIndex = 0;
  uint32_t allMaxIndex = 0;
  uint32_t numPixels = 0;
  // Filled by the record's owner (object distance and field of view), never by a pass.
  double area = 0;
  double length = 0;
  double areaWeightedSum = 0;
  double centerValue = 0;
  bool areaValid = false;
  SFloatPoint centerPosition;
  double pixelArea = 0;
  // Smallest and largest column and row of the considered pixels, both inclusive.
  SPoint topLeft;
  SPoint bottomRight;
  uint32_t topLeftIndex = 0;
  uint32_t bottomRightIndex = 0;
  int32_t boxWidth = 0;
  int32_t boxHeight = 0;
  uint8_t statusFlags = 0;  // OR of the status bytes of the pixels not excluded by their status
  uint8_t minStatus = 0;
  uint8_t maxStatus = 0;
  uint8_t centerStatus = 0;  // OR of the status bytes of the centre pixel or pixels
};

// Fills a record one sample at a time, working directly in it: the fields are meaningful
// only after Finish. Start, AddData for every sample, Finish; Start again for a new pass.
class TQAREDUCE_API CStatsCalculator {
 public:
  explicit CStatsCalculator(CStats& stats) noexcept : stats_(stats) {}

  // Clears the sums, the count and the status fields; every other field keeps its value
  // until the first sample overwrites it.
  void Start() noexcept;
  // One considered sample with its status byte, column and row.
  void AddData(double value, uint8_t status, int32_t x, int32_t y) noexcept;
  // Box size, mean, variance and deviation, centre position. A pass without valid
  // samples leaves the mean and the valid extremes as they were.
  void Finish() noexcept;

 private:
  CStats& stats_;
  int32_t counter_ = 0;
};

// Image form: the statistics of image (Int8 to Int64, Flt32, Flt64; any other type leaves
// the record untouched), its pixels tightly packed whatever the view's row stride.
// mask, when its data is set, selects the pixels whose byte at y x rowStride + x is not 0;
// status, when its data is set, holds one byte per pixel at y x width + x. Writes only the
// fields the pass defines, the others keep their values, and never the owner's fields.
//
// Refused, the record untouched: image data null with pixels to read, a size whose raster
// index does not fit 32 bits, a mask of another size than the image or with a row stride
// below its width, a status image of fewer pixels than the image. An image of zero width
// or height has no centre: centerValue is then not written.
TQAREDUCE_API void GetStats(CStats& stats, TypedImageView image, TypedImageView mask,
                            TypedImageView status) noexcept;

// Image form of several regions of one image and status image: *records[i] as
// GetStats(*records[i], image, masks[i], status) writes it, bit for bit (a null record and
// a region that form refuses are passed over). The pixels a region's mask selects only
// are read; and where the pixels of regions meet they are read once for all of them, so
// that the passes go side by side. Nothing when the two spans differ in length.
TQAREDUCE_API void GetStats(Span<CStats* const> records, TypedImageView image, Span<const TypedImageView> masks,
                            TypedImageView status) noexcept;

// Span form: sample i has the value values[i], the status byte status[i] and the pixel
// indices[i] (row x width + column) of a width x height frame. view, when its data is
// set, is the frame's status image addressed by pixel index: it decides which samples are
// excluded, while statusFlags, minStatus and maxStatus take the samples' own bytes.
// Writes neither centerValue nor centerStatus.
//
// Refused, the record untouched: an element type without statistics, width 0, more than
// 2^32 - 1 samples, values or status holding fewer elements than indices, an index beyond
// the frame, a view of fewer pixels than the frame.
TQAREDUCE_API void GetStats(CStats& stats, TypedDataSpan values, Span<const uint8_t> status,
                            Span<const uint32_t> indices, TypedImageView view, uint16_t width,
                            uint16_t height) noexcept;

}  // namespace tqa::reduce
