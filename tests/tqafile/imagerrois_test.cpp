// The imager-file object's ROI statistics (areas and lengths from the field of view, own
// values under a ROI's emissivity), isotherm limits and masks, the display image, and
// the output unit with the isotherm limits carried across its changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "linearconverter.h"
#include "mockrecording.h"
#include "tqafile/imagerfileobject.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/fov.h"
#include "tqareduce/isotherm.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/palette.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"
#include "tqareduce/scaler.h"

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::TypedImageView;
using tqa::file::CImagerFile;
using tqatest::CLinearConverter;
using tqatest::CMockRecording;
namespace red = tqa::reduce;
using red::EIsothermUnit;
using red::SPointF;

namespace {

constexpr double kIHFov = 1000.0, kIVFov = 2000.0;  // microradians
constexpr float kDistance = 2.0f;

// An 8 x 6 counts recording, pixel i of frame f holding (f + 1) x (i + 1) x 10.
std::shared_ptr<CMockRecording> Recording(bool fov = true, bool parameters = true) {
  auto m = std::make_shared<CMockRecording>();
  m->w = 8;
  m->h = 6;
  // The linear ramp gives each frame a known range: frame 0 runs from 10 to 480, frame 1 from 20
  // to 960, frame 2 from 30 to 1440. The expected limits and masks below are worked out from these
  // ends.
  m->value = [](uint32_t f, uint8_t, uint32_t i) { return (f + 1.0) * (i + 1.0) * 10.0; };
  // Each record can be left out on its own, because the areas need both and the test has to see
  // either absence switch them off.
  if (fov) {
    auto v = m->extra.GetFOVForStream(0, true);
    v->iHFov = kIHFov;
    v->iVFov = kIVFov;
    v->valid = true;
  }
  if (parameters) {
    auto p = m->extra.GetObjectParametersForStream(0, true);
    p->distance = kDistance;
    p->source = 1;
    p->valid = true;
  }
  return m;
}

// Sums in double and narrows once at the end, so the comparison is not blurred by float
// accumulation. The pixel list must not be empty, or the result is 0 / 0.
float Mean(const std::shared_ptr<tqa::ITypedBuffer>& b, const std::vector<uint32_t>& pixels) {
  double sum = 0;
  for (uint32_t i : pixels) sum += b->getAt(i);
  return float(sum / double(pixels.size()));
}

}  // namespace

// Each region is attached to a fresh file, one frame is read, and the statistics left in the
// shared region object are compared with geometry worked out here independently.
TEST(ImagerFileRois, AreasAndLengthsFromTheFieldOfView) {
  const double fh = kDistance * 100.0 * kIHFov / 1e6, fv = kDistance * 100.0 * kIVFov / 1e6;
  const std::vector<SPointF> zigzag{{0, 0}, {3, 2}, {3, 0}, {6, 5}};
  std::vector<SPointF> backwards(zigzag.rbegin(), zigzag.rend());
  // Sums the segments, counting both end pixels on each axis. For the zigzag the extents are 4 x
  // 3, 1 x 3 and 4 x 6 pixels, and with sides 0.4 and 0.2 that gives about 1.709 + 0.6 + 2.0 =
  // 4.309. The x extent is multiplied by fv and the y extent by fh, the same crossing the
  // bounding-box formula below uses.
  const auto multiLength = [&](const std::vector<SPointF>& pts) {
    double sum = 0;
    for (size_t k = 1; k < pts.size(); ++k) {
      float dx = std::fabs(float(pts[k].x - pts[k - 1].x)) + 1.0f, dy = std::fabs(float(pts[k].y - pts[k - 1].y)) + 1.0f;
      // An extent of a single pixel counts as no extent at all; without this the vertical middle
      // segment would gain a sideways part of 0.4.
      if (!(dx > 1.0001f)) dx = 0;
      if (!(dy > 1.0001f)) dy = 0;
      sum += std::sqrt((dx * fv) * (dx * fv) + (dy * fh) * (dy * fh));
    }
    return sum;
  };
  struct Case {
    const char* what;
    std::shared_ptr<red::SRoi> roi;
    double distance;  // of the footprint
    double length;    // < 0: from the bounding box
  };
  // A region's own distance replaces the recording's for that region only: 0.5 gives sides of 0.05
  // and 0.1, so a pixel area of 0.005 instead of 0.08.
  auto ownDistance = red::CreateRectRoi("near", red::SRectF(1, 1, 4, 3));
  ownDistance->useDistance = true;
  ownDistance->distance = 0.5;
  // Closed shapes expect a length of exactly 0. The reversed multi-line expects the forward
  // length, since only absolute differences enter the sum.
  const Case cases[] = {
      {"rectangle", red::CreateRectRoi("r", red::SRectF(1, 1, 4, 3)), kDistance, 0.0},
      {"rectangle at its own distance", ownDistance, 0.5, 0.0},
      {"vertical line one pixel wide", red::CreateLineRoi("v", SPointF(2, 0), SPointF(2, 4)), kDistance, -1},
      {"slanted line", red::CreateLineRoi("s", SPointF(0, 0), SPointF(5, 3)), kDistance, -1},
      {"multi-line", red::CreateRoi("m", red::ERoiType::MultiLine, zigzag), kDistance, multiLength(zigzag)},
      {"multi-line drawn backwards", red::CreateRoi("b", red::ERoiType::MultiLine, backwards), kDistance,
       multiLength(zigzag)},
      {"ellipse", red::CreateEllipseRoi("e", red::SRectF(0, 0, 6, 4)), kDistance, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImagerFile f;
    ASSERT_TRUE(f.Attach(Recording()));
    // The list shares the region object with the case table, which is why the results can be read
    // through c.roi after the frame has been processed.
    f.rois().add(c.roi);
    ASSERT_TRUE(f.GetFrame(0, true));
    const red::CStats& st = c.roi->stats;
    const double h = c.distance * 100.0 * kIHFov / 1e6, v = c.distance * 100.0 * kIVFov / 1e6;
    // Guards the checks below: with no pixels the area comparisons would hold trivially as 0 = 0.
    ASSERT_GT(st.numPixels, 0u);
    EXPECT_TRUE(st.areaValid);
    EXPECT_DOUBLE_EQ(st.pixelArea, h * v);
    EXPECT_DOUBLE_EQ(st.area, st.numPixels * h * v);
    EXPECT_DOUBLE_EQ(st.areaWeightedSum, st.sum * h * v);
    if (c.length >= 0) {
      EXPECT_NEAR(st.length, c.length, 1e-12);
    } else {
      // The same one-pixel rule as for multi-lines, applied to the bounding box of a straight
      // line.
      const double bw = st.boxWidth == 1 ? 0 : st.boxWidth, bh = st.boxHeight == 1 ? 0 : st.boxHeight;
      EXPECT_DOUBLE_EQ(st.length, std::sqrt((bw * v) * (bw * v) + (bh * h) * (bh * h)));
    }
    // With the width dropped, the root collapses to the height times h, which pins down that the
    // vertical extent goes with iHFov.
    if (c.roi->type == red::ERoiType::Line && c.roi->points[0].x == c.roi->points[1].x) {
      EXPECT_EQ(st.boxWidth, 1);
      EXPECT_DOUBLE_EQ(st.length, st.boxHeight * h);
    }
    // The whole image: its statistics, its area.
    const red::CStats& image = f.rois().at(0)->stats;
    EXPECT_EQ(image.numPixels, 48u);
    EXPECT_EQ(image.allMaxValue, 480.0);
    // Uses fh and fv rather than h and v: the whole image stays at the recording's distance even
    // when the added region has its own. The area is 48 x 0.08 = 3.84.
    EXPECT_DOUBLE_EQ(image.area, 48 * fh * fv);
  }
  // Without a field-of-view record or valid object parameters: no areas.
  for (auto [fov, parameters] : {std::pair{false, true}, std::pair{true, false}}) {
    CImagerFile f;
    ASSERT_TRUE(f.Attach(Recording(fov, parameters)));
    auto line = red::CreateLineRoi("l", SPointF(0, 0), SPointF(5, 3));
    f.rois().add(line);
    ASSERT_TRUE(f.GetFrame(0, true));
    // The loop covers the whole-image region as well as the line. Pixels are still counted without
    // geometry; only the derived sizes go to zero.
    for (const auto& roi : f.rois()) {
      EXPECT_FALSE(roi->stats.areaValid);
      EXPECT_EQ(roi->stats.area, 0.0);
      EXPECT_EQ(roi->stats.pixelArea, 0.0);
      EXPECT_EQ(roi->stats.length, 0.0);
      EXPECT_GT(roi->stats.numPixels, 0u);
    }
  }
}

TEST(ImagerFileRois, OwnEmissivityChangesTheRoiOnly) {
  ASSERT_TRUE(CLinearConverter::Register());
  CImagerFile f;
  ASSERT_TRUE(f.Attach(Recording()));
  ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
  // Both regions cover the same rectangle, so any difference in their statistics comes from the
  // emissivity alone.
  auto plain = red::CreateRectRoi("plain", red::SRectF(1, 1, 5, 4));
  auto own = red::CreateRectRoi("own", red::SRectF(1, 1, 5, 4));
  own->useEmissivity = true;
  own->emissivity = 0.5;
  // Lies wholly beyond the 8 x 6 image, so it asks for an own emissivity but has no pixels to
  // apply it to.
  auto outside = red::CreateRectRoi("outside", red::SRectF(20, 20, 24, 24));
  outside->useEmissivity = true;
  outside->emissivity = 0.5;
  f.rois().add(plain);
  f.rois().add(own);
  f.rois().add(outside);
  ASSERT_TRUE(f.GetFrame(1, true));
  // A copy of the values, not a pointer, because the later UpdateFrame may write into the same
  // buffer.
  std::vector<float> final(f.final()->flt32(), f.final()->flt32() + 48);
  EXPECT_FALSE(plain->useOwnValues);
  ASSERT_TRUE(own->useOwnValues);
  EXPECT_EQ(own->stats.numPixels, plain->stats.numPixels);
  EXPECT_NE(own->stats.mean, plain->stats.mean);
  // Each own value is the pixel's counts under emissivity 0.5.
  ASSERT_EQ(own->values.size(), own->indices.size());
  // The own values run parallel to the pixel indices. In frame 1 pixel 9 holds 2 x 10 x 10 = 200
  // counts, so its own value is (0.01 x 200 + 10) / 0.5 = 24, against 12 in the frame.
  for (size_t k = 0; k < own->indices.size(); ++k)
    EXPECT_FLOAT_EQ(own->values[k], (0.01f * float(f.adjusted()->getAt(own->indices[k])) + 10.0f) / 0.5f);
  // Dividing by 0.5 doubles every value, hence the mean too. The tolerance allows for float
  // rounding in the converted pixels.
  EXPECT_NEAR(own->stats.mean, 2.0 * plain->stats.mean, 1e-3);
  // The plain region takes its mean straight from the frame. Using the other region's indices is
  // valid because the rectangles are identical.
  EXPECT_NEAR(plain->stats.mean, Mean(f.final(), own->indices), 1e-3);
  EXPECT_EQ(own->stats.centerValue, own->centerValue);
  EXPECT_GT(own->centerValue, 0.0);
  // The frame itself is as without the region.
  ASSERT_TRUE(f.UpdateFrame(false));
  // Compared exactly: the region's values live beside the frame, and recomputing must not leak
  // them into the shared image.
  EXPECT_EQ(std::vector<float>(f.final()->flt32(), f.final()->flt32() + 48), final);
  // No pixels: no own values, no centre read.
  EXPECT_FALSE(outside->useOwnValues);
  EXPECT_TRUE(outside->indices.empty());
}

// First fixed limits are checked against two frames with different ranges, then limits marked
// dirty, which are rebuilt from their relative position, and last the zero-range case.
TEST(ImagerFileRois, IsothermLimitsAndMasks) {
  struct Case {
    const char* what;
    bool useMin, useMax;
    double min, max;  // counts, valid
    bool invert;
  };
  // In frame 0 the interval 100 to 200 holds 11 pixels (values 100, 110 up to 200), in frame 1
  // only 6 (steps of 20). The inverted case therefore selects 37 and 42.
  const Case cases[] = {{"interval", true, true, 100, 200, false},
                        {"above", true, false, 100, 0, false},
                        {"below", false, true, 0, 200, false},
                        {"neither", false, false, 0, 0, false},
                        {"inverted", true, true, 100, 200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImagerFile f;
    ASSERT_TRUE(f.Attach(Recording()));
    // The limit arrays are indexed by isotherm unit. In these tests slot 1 is counts, 3 radiance,
    // 4 Celsius, 5 Kelvin and 6 Fahrenheit, each with its own dirty flag.
    auto iso = red::CreateIsothermRoi("iso", EUnit::Counts, ETempType::Celsius, c.useMin, c.min, c.useMax, c.max, c.invert);
    f.rois().add(iso);
    for (uint32_t frame : {0u, 1u}) {
      ASSERT_TRUE(f.GetFrame(frame, true));
      const double min0 = 10.0 * (frame + 1), max0 = 480.0 * (frame + 1);
      // A bound that is not in use takes the frame's own extreme, so "above" in frame 0 runs from
      // 100 to 480 and "neither" selects every pixel.
      const double lower = c.useMin ? c.min : min0, upper = c.useMax ? c.max : max0;
      EXPECT_EQ(iso->isothermMin[1], lower);
      EXPECT_EQ(iso->isothermMax[1], upper);
      EXPECT_FALSE(iso->isothermDirty[1]);
      // Valid limits stay put while their relative position follows the frame: 100 sits at 90 /
      // 470 = 0.191 in frame 0 and at 80 / 940 = 0.085 in frame 1.
      EXPECT_DOUBLE_EQ(iso->minValueScaled, (lower - min0) / float(max0 - min0));
      uint32_t inside = 0;
      for (uint32_t i = 0; i < 48; ++i) {
        const double v = f.final()->getAt(i);
        // Both ends are inclusive, and the comparison with invert flips the whole result, so an
        // inverted isotherm leaves out the limits themselves.
        const bool in = (v >= lower && v <= upper) != c.invert;
        inside += in;
        // Rows are stepped by the mask's stride, which need not equal the image width of 8.
        EXPECT_EQ(iso->bitmask[(i / 8) * iso->bitmaskStride + i % 8] != 0, in) << i;
      }
      EXPECT_EQ(iso->stats.numPixels, inside);
      EXPECT_TRUE(iso->stats.areaValid);
      EXPECT_DOUBLE_EQ(iso->stats.area, inside * iso->stats.pixelArea);
      EXPECT_EQ(iso->stats.length, 0.0);
    }
  }
  // Dirty limits go to the same relative place within the new range.
  CImagerFile f;
  ASSERT_TRUE(f.Attach(Recording()));
  // The zero limits are only placeholders; the dirty flag set next makes the relative values the
  // ones that count.
  auto iso = red::CreateIsothermRoi("iso", EUnit::Counts, ETempType::Celsius, true, 0, true, 0, false);
  iso->isothermDirty[1] = true;
  iso->minValueScaled = 0.25;
  iso->maxValueScaled = 0.75;
  f.rois().add(iso);
  ASSERT_TRUE(f.GetFrame(0, true));
  // Frame 0 spans 470 counts from 10, so the quarter and three-quarter points are 127.5 and 362.5.
  EXPECT_DOUBLE_EQ(iso->isothermMin[1], 470.0f * 0.25 + 10.0);
  EXPECT_DOUBLE_EQ(iso->isothermMax[1], 470.0f * 0.75 + 10.0);
  // The first frame cleared the flag, so it has to be set again, or the limits would stay at 127.5
  // and 362.5. Frame 2 spans 1410 from 30, which puts the lower one at 382.5.
  iso->isothermDirty[1] = true;
  ASSERT_TRUE(f.GetFrame(2, true));
  EXPECT_DOUBLE_EQ(iso->isothermMin[1], 1410.0f * 0.25 + 30.0);
  EXPECT_DOUBLE_EQ(iso->minValueScaled, 0.25);
  // A flat image: the limits at its value, the relative limits kept.
  auto flat = Recording();
  // Minimum and maximum coincide, so a relative position would need a division by zero. The old
  // relative values must survive for the next frame that has a range.
  flat->value = [](uint32_t, uint8_t, uint32_t) { return 77.0; };
  ASSERT_TRUE(f.Attach(flat));
  auto still = red::CreateIsothermRoi("still", EUnit::Counts, ETempType::Celsius, true, 0, true, 0, false);
  still->isothermDirty[1] = true;
  still->minValueScaled = 0.2;
  still->maxValueScaled = 0.6;
  f.rois().add(still);
  ASSERT_TRUE(f.GetFrame(0, true));
  EXPECT_EQ(still->isothermMin[1], 77.0);
  EXPECT_EQ(still->isothermMax[1], 77.0);
  EXPECT_EQ(still->minValueScaled, 0.2);
  EXPECT_EQ(still->maxValueScaled, 0.6);
  // With both limits at 77 the inclusive comparison still takes in each of the 48 pixels.
  EXPECT_EQ(still->stats.numPixels, 48u);
}

// ---------------------------------------------------------------- display

TEST(ImagerFileDisplay, FormatsAndImages) {
  CImagerFile f;
  f.setScaledFormat(EDataType::UInt8);
  EXPECT_EQ(f.scaledFormat(), EDataType::UInt8);
  ASSERT_TRUE(f.Attach(Recording()));
  EXPECT_EQ(f.scaledFormat(), EDataType::None);  // chosen before the file: gone
  ASSERT_TRUE(f.GetFrame(0, true));
  EXPECT_EQ(f.scaled(), nullptr);
  // Not a display format, so the request leaves the setting at None.
  f.setScaledFormat(EDataType::Flt32);
  EXPECT_EQ(f.scaledFormat(), EDataType::None);
  for (EDataType type : {EDataType::RGBA32, EDataType::RGB24, EDataType::UInt8}) {
    SCOPED_TRACE(int(type));
    f.setScaledFormat(type);
    // Choosing another format discards the image at once; a new one appears only when the next
    // frame is processed.
    EXPECT_EQ(f.scaled(), nullptr);
    ASSERT_TRUE(f.GetFrame(1, true));
    ASSERT_NE(f.scaled(), nullptr);
    EXPECT_EQ(f.scaled()->type(), type);
    EXPECT_EQ(f.scaled()->size(), 48u);
    // Kept to compare after the next frame, which must fill the same buffer rather than make
    // another.
    const auto buffer = f.scaled();
    ASSERT_TRUE(f.GetFrame(2, true));
    EXPECT_EQ(f.scaled(), buffer);  // reused
    // The scaler's own output for the same frame.
    const size_t bytes = 48 * size_t(tqa::DataTypeWidth(type));
    // The filler value lets the later count tell a scaler that wrote nothing from one that wrote a
    // matching image.
    std::vector<uint8_t> own(bytes, 0xEE);
    const TypedImageView out(own.data(), type, 8, 6);
    // Update has to run before any of the conversions, as it supplies their source image. Running
    // it again on an unchanged frame must give the same result, or the byte comparison fails.
    const TypedImageView source =
        f.scaler().Update(f.adjusted()->typedImage(8, 6), f.final()->typedImage(8, 6), f.rois());
    if (type == EDataType::UInt8) f.scaler().ToIndexed(source, out);
    if (type == EDataType::RGB24) f.scaler().ToRGB(source, out, f.palette().colors());
    if (type == EDataType::RGBA32) f.scaler().ToRGBA(source, out, f.palette().rgba());
    EXPECT_EQ(std::memcmp(own.data(), f.scaled()->data(), bytes), 0);
    EXPECT_NE(std::count(own.begin(), own.end(), 0xEE), int(bytes));
    // Into a view: a 32-bit one takes RGBA, too small or int16 ones are left alone.
    if (type == EDataType::RGBA32) {
      // The view is labelled as plain 32-bit words. It is accepted because its pixels are as wide
      // as RGBA, four bytes each.
      std::vector<uint32_t> words(48, 0);
      f.UpdateScaled(TypedImageView(words.data(), EDataType::UInt32, 8, 6));
      EXPECT_EQ(std::memcmp(words.data(), f.scaled()->data(), bytes), 0);
      // 8 x 5 holds 40 pixels where 48 are needed. The sevens show that the call writes nothing at
      // all, not just a part that fits.
      std::vector<uint32_t> small(40, 7);
      f.UpdateScaled(TypedImageView(small.data(), EDataType::RGBA32, 8, 5));
      EXPECT_EQ(small, std::vector<uint32_t>(40, 7));
      std::vector<int16_t> shorts(48, 7);
      f.UpdateScaled(TypedImageView(shorts.data(), EDataType::Int16, 8, 6));
      EXPECT_EQ(shorts, std::vector<int16_t>(48, 7));
    }
  }
  f.Close();
  EXPECT_EQ(f.scaled(), nullptr);
  EXPECT_EQ(f.scaledFormat(), EDataType::None);
}

// ---------------------------------------------------------------- units

TEST(ImagerFileUnits, LimitsCarriedAcrossChanges) {
  // Walks one isotherm through a chain of unit changes and counts the converter's backward calls,
  // which shows when limits really travel through counts.
  ASSERT_TRUE(CLinearConverter::Register());
  CImagerFile f;
  ASSERT_TRUE(f.Attach(Recording()));
  EXPECT_TRUE(f.HasUnit(EUnit::TemperatureFactory));
  // An index one past the end is answered with None instead of reading outside the list.
  EXPECT_EQ(f.supportedUnit(f.numSupportedUnits()), EUnit::None);
  std::vector<EUnit> units;
  ASSERT_TRUE(f.GetUnits(units));
  EXPECT_EQ(units.size(), f.numSupportedUnits());
  auto iso = red::CreateIsothermRoi("iso", EUnit::Counts, ETempType::Celsius, true, 200, true, 400, false);
  f.rois().add(iso);
  ASSERT_TRUE(f.GetFrame(0, true));
  ASSERT_FALSE(iso->isothermDirty[1]);
  ASSERT_TRUE(iso->isothermDirty[4]);
  // The unit in force: nothing runs.
  const int back = CLinearConverter::backCalls;
  ASSERT_TRUE(f.SetUnit(EUnit::Counts, ETempType::Celsius));
  // The Celsius slot staying dirty proves that setting the unit already in force returned before
  // any limits were carried.
  EXPECT_EQ(iso->isothermDirty[4], true);
  // To temperature: the counts limits through the converter.
  ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
  EXPECT_EQ(f.unit(), EUnit::TemperatureFactory);
  EXPECT_FALSE(iso->isothermDirty[4]);
  // The registered law is 0.01 x counts + 10, so 200 becomes 12 and 400 becomes 14.
  EXPECT_FLOAT_EQ(float(iso->isothermMin[4]), 12.0f);
  EXPECT_FLOAT_EQ(float(iso->isothermMax[4]), 14.0f);
  EXPECT_EQ(CLinearConverter::backCalls, back);  // counts need no converter to go back
  ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
  EXPECT_EQ(CLinearConverter::backCalls, back);
  // Celsius limits changed, then to Fahrenheit and back to counts.
  iso->isothermMin[4] = 13.0;
  ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Fahrenheit));
  EXPECT_GT(CLinearConverter::backCalls, back);
  EXPECT_NEAR(iso->isothermMin[6], 13.0 * 1.8 + 32, 1e-4);
  ASSERT_TRUE(f.SetUnit(EUnit::Counts, ETempType::Celsius));
  // The counts slot was never dirty, so it is not overwritten with the 300 that the edited Celsius
  // limit would give.
  EXPECT_EQ(iso->isothermMin[1], 200.0);  // valid: kept
  EXPECT_EQ(iso->isothermMax[1], 400.0);
  ASSERT_TRUE(f.UpdateFrame(true));
  // Counts need no conversion, so the final image is the very same buffer as the adjusted one.
  EXPECT_EQ(f.final(), f.adjusted());

  // A converter that fails to initialise: nothing changes.
  ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
  ASSERT_TRUE(f.UpdateFrame(true));
  // Both are copies taken before the failing change, since the originals are what a partial change
  // would alter.
  const auto table = f.scaler().levelAndSpan;
  const auto limits = iso->isothermMin;
  CLinearConverter::failInit = true;
  // An EXPECT rather than an ASSERT, so the static failure switch is turned off again even if the
  // check fails.
  EXPECT_FALSE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Kelvin));
  CLinearConverter::failInit = false;
  EXPECT_EQ(f.unit(), EUnit::TemperatureFactory);
  EXPECT_EQ(f.tempType(), ETempType::Celsius);
  EXPECT_EQ(f.convertContext().tempType(), ETempType::Celsius);
  EXPECT_EQ(std::memcmp(&f.scaler().levelAndSpan, &table, sizeof table), 0);
  EXPECT_EQ(iso->isothermMin, limits);
}

TEST(ImagerFileUnits, IsothermLimitsBetweenScales) {
  red::SRoi roi;
  roi.isothermMin[5] = 300.0;
  roi.isothermMax[5] = 310.0;
  roi.isothermDirty[5] = false;
  double min = 0, max = 0;
  // The static function has no converter, so it can only use arithmetic between temperature
  // scales: 300 K gives 80.33 and 310 K gives 98.33 degrees Fahrenheit.
  ASSERT_TRUE(CImagerFile::GetIsothermLimits(roi, EIsothermUnit::TemperatureF, min, max));
  EXPECT_NEAR(min, 300.0 * 1.8 - 459.67, 1e-9);
  EXPECT_NEAR(max, 310.0 * 1.8 - 459.67, 1e-9);
  // The answer goes to the output arguments only; the region's own slot stays dirty.
  EXPECT_TRUE(roi.isothermDirty[6]);
  ASSERT_TRUE(CImagerFile::GetIsothermLimits(roi, EIsothermUnit::TemperatureC, min, max));
  EXPECT_NEAR(min, 26.85, 1e-9);
  // Counts cannot be reached from a temperature without a converter, and unit 9 lies outside the
  // known slots; both report failure.
  EXPECT_FALSE(CImagerFile::GetIsothermLimits(roi, EIsothermUnit::Counts, min, max));
  EXPECT_FALSE(CImagerFile::GetIsothermLimits(roi, EIsothermUnit(9), min, max));
}

TEST(ImagerFileUnits, FirstFrameGivesIsothermsLimits) {
  ASSERT_TRUE(CLinearConverter::Register());
  // Every isotherm with limits in the unit shown: the context is left alone.
  {
    CImagerFile f;
    ASSERT_TRUE(f.Attach(Recording()));
    ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
    // One isotherm is in Celsius, the other in Kelvin. Both reach the Celsius display by
    // arithmetic, which is why no converter needs initialising.
    f.rois().add(red::CreateIsothermRoi("a", EUnit::TemperatureFactory, ETempType::Celsius, true, 11, true, 12, false));
    f.rois().add(red::CreateIsothermRoi("b", EUnit::TemperatureFactory, ETempType::Kelvin, true, 290, true, 300, false));
    const int inits = CLinearConverter::initCalls;
    ASSERT_TRUE(f.GetFrame(0, true));
    EXPECT_EQ(CLinearConverter::initCalls, inits);
    // Position 0 is the whole image, so the first added isotherm is at 1.
    EXPECT_EQ(f.rois().at(1)->isothermMin[4], 11.0);
  }
  // Limits only in temperature while counts are shown: carried through the temperature
  // unit's converter, the context back on counts.
  {
    CImagerFile f;
    ASSERT_TRUE(f.Attach(Recording()));
    auto iso = red::CreateIsothermRoi("t", EUnit::TemperatureFactory, ETempType::Celsius, true, 12, true, 14, false);
    f.rois().add(iso);
    ASSERT_TRUE(iso->isothermDirty[1]);
    ASSERT_TRUE(f.GetFrame(0, true));
    EXPECT_EQ(f.unit(), EUnit::Counts);
    EXPECT_FALSE(f.convertContext().needToConvert());
    EXPECT_FALSE(iso->isothermDirty[1]);
    // The law run backwards: (12 - 10) / 0.01 = 200 and (14 - 10) / 0.01 = 400.
    EXPECT_NEAR(iso->isothermMin[1], 200.0, 1e-3);
    EXPECT_NEAR(iso->isothermMax[1], 400.0, 1e-3);
  }
  // When the class's unit cannot be set, the isotherm keeps no limits and nothing else
  // changes.
  {
    CImagerFile f;
    ASSERT_TRUE(f.Attach(Recording()));
    auto iso = red::CreateIsothermRoi("t", EUnit::TemperatureFactory, ETempType::Celsius, true, 12, true, 14, false);
    f.rois().add(iso);
    CLinearConverter::failInit = true;
    // The frame itself must still succeed; only the carrying of the limits is given up.
    ASSERT_TRUE(f.GetFrame(0, true));
    CLinearConverter::failInit = false;
    EXPECT_EQ(f.unit(), EUnit::Counts);
    EXPECT_FALSE(f.convertContext().needToConvert());
    EXPECT_EQ(iso->isothermMin[4], 12.0);
  }
  // Limits only in radiance while temperature is shown: carried through the radiance
  // converter; when the return to temperature fails, nothing is carried and the
  // recording falls back to its base unit.
  for (bool restoreFails : {false, true}) {
    SCOPED_TRACE(restoreFails);
    CImagerFile f;
    ASSERT_TRUE(f.Attach(Recording()));
    ASSERT_TRUE(f.SetUnit(EUnit::TemperatureFactory, ETempType::Celsius));
    auto iso = red::CreateIsothermRoi("r", EUnit::RadianceFactory, ETempType::Celsius, true, 12, true, 14, false);
    f.rois().add(iso);
    ASSERT_FALSE(iso->isothermDirty[3]);
    // Arms the second initialisation to fail: the first switches to radiance, the second is the
    // way back to temperature. Zero arms nothing.
    CLinearConverter::failInitIn = restoreFails ? 2 : 0;
    ASSERT_TRUE(f.GetFrame(0, false));
    CLinearConverter::failInitIn = 0;
    if (restoreFails) {
      EXPECT_EQ(f.unit(), EUnit::Counts);
      EXPECT_FALSE(f.convertContext().needToConvert());
      // The Celsius slot stays dirty, so no half-carried limit can be mistaken for a valid one.
      EXPECT_TRUE(iso->isothermDirty[4]);
    } else {
      EXPECT_EQ(f.unit(), EUnit::TemperatureFactory);
      EXPECT_EQ(f.convertContext().unit(), EUnit::TemperatureFactory);
      EXPECT_FALSE(iso->isothermDirty[4]);
      EXPECT_FLOAT_EQ(float(iso->isothermMin[4]), 12.0f);  // the same law both ways
      EXPECT_FLOAT_EQ(float(iso->isothermMax[4]), 14.0f);
    }
  }
}
