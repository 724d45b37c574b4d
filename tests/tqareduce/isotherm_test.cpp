// Isotherms: the kind derived from the settings, creation and edits per display unit, and
// the masks over the nine numeric element types, checked against numpy
// (tests/peers/isotherm_numpy.py) on images with padded rows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "peer_checks.h"
#include "support.h"
#include "tqareduce/isotherm.h"
#include "tqa/strings.h"
#include "tqareduce/roilist.h"

using namespace tqa::reduce;
using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::TypedImageView;

// Checks regions that classify pixels by two limits: how three flags pick the kind, how limits are
// kept per unit beside a dirty flag, and which mask bytes the limits produce. The first two tests
// touch only the region record. The mask tests go through Mask, which hands UpdateIsothermBitmask
// a prefilled buffer so that unwritten bytes show. The last test fills images with Pixels, queues
// seven arguments per limit pair, and runs the peer once at the end, so its output lines must come
// in the order the masks were pushed: plain, then inverted.
TEST(Isotherm, KindFollowsTheFlags) {
  struct Case {
    bool useMin, useMax, invert;
    EIsothermType kind;
  } cases[] = {
      {true, false, false, EIsothermType::Above},   {false, true, false, EIsothermType::Below},
      {true, true, true, EIsothermType::InvertedInterval}, {true, true, false, EIsothermType::Interval},
      {true, false, true, EIsothermType::Interval}, {false, true, true, EIsothermType::Interval},
      {false, false, false, EIsothermType::Interval}, {false, false, true, EIsothermType::Interval},
  };
  // The rows cover all eight flag combinations. invert counts only when both limits are in use: a
  // lone limit with invert set gives Interval, not the opposite one-sided kind.
  for (const Case& c : cases) {
    SRoi roi;
    roi.useMin = c.useMin;
    roi.useMax = c.useMax;
    roi.invert = c.invert;
    EXPECT_EQ(roi.isothermType(), c.kind) << c.useMin << c.useMax << c.invert;
  }
  EXPECT_EQ(SRoi().isothermType(), EIsothermType::Interval);
}

TEST(Isotherm, CreationAndEditsKeepOneUnitClean) {
  // The temperature type takes part in choosing the slot: a temperature in Kelvin lands in slot 5,
  // in Celsius in slot 4.
  auto above = CreateAboveIsothermRoi("hot", EUnit::TemperatureFactory, ETempType::Kelvin, 300);
  EXPECT_EQ(above->type, ERoiType::Isotherm);
  EXPECT_EQ(above->name, "hot");
  EXPECT_EQ(above->isothermType(), EIsothermType::Above);
  EXPECT_EQ(above->isothermMin[5], 300.0);
  EXPECT_EQ(above->isothermMax[5], 0.0);
  // Only the slot that was written is clean; the other seven hold limits that do not correspond to
  // it yet.
  for (size_t u = 0; u < 8; ++u) EXPECT_EQ(above->isothermDirty[u], u != 5) << u;
  EXPECT_FALSE(above->bitmask);

  // The lower limit in Celsius: the upper limit stored for Celsius (never set, 0) stays.
  EditIsothermRoiMin(above, EUnit::TemperatureUser, ETempType::Celsius, 20);
  EXPECT_EQ(above->isothermMin[4], 20.0);
  EXPECT_EQ(above->isothermMax[4], 0.0);
  EXPECT_FALSE(above->isothermDirty[4]);
  // The Celsius edit turns the Kelvin slot dirty but does not erase it: the 300 is still stored,
  // only marked as out of date.
  EXPECT_TRUE(above->isothermDirty[5]);
  EXPECT_EQ(above->isothermMin[5], 300.0);
  EditIsothermRoiMax(above, EUnit::TemperatureUser, ETempType::Celsius, 35);
  EXPECT_EQ(above->isothermMin[4], 20.0);
  EXPECT_EQ(above->isothermMax[4], 35.0);
  // Storing an upper limit does not switch its use on, so the kind stays Above although both
  // limits now have values.
  EXPECT_EQ(above->isothermType(), EIsothermType::Above);

  struct Made {
    std::shared_ptr<SRoi> roi;
    EIsothermType kind;
    double min, max;
    // The slot expected for the unit and temperature type of the row. Rankine selects 7, while
    // Counts lands in slot 1 even with ETempType::Error. The last row has both use flags off and
    // still stores its limits 6 and 7.
    size_t unit;
  } made[] = {
      {CreateBelowIsothermRoi("b", EUnit::Counts, ETempType::Error, 9), EIsothermType::Below, 0, 9, 1},
      {CreateIntervalIsothermRoi("i", EUnit::RadianceFactory, ETempType::Celsius, 2, 3), EIsothermType::Interval, 2, 3, 3},
      {CreateInvertedIntervalIsothermRoi("v", EUnit::TemperatureUser, ETempType::Rankine, 4, 5),
       EIsothermType::InvertedInterval, 4, 5, 7},
      {CreateIsothermRoi("x", EUnit::ObjectSignal, ETempType::Celsius, false, 6, false, 7, true), EIsothermType::Interval, 6, 7, 2},
  };
  for (const Made& m : made) {
    EXPECT_EQ(m.roi->isothermType(), m.kind) << m.roi->name;
    EXPECT_EQ(m.roi->isothermMin[m.unit], m.min) << m.roi->name;
    EXPECT_EQ(m.roi->isothermMax[m.unit], m.max) << m.roi->name;
    EXPECT_FALSE(m.roi->isothermDirty[m.unit]) << m.roi->name;
  }
  // A null region has to be accepted by the edit functions; returning without a crash is the whole
  // check.
  EditIsothermRoi(nullptr, EUnit::Counts, ETempType::Celsius, true, 1, true, 2, false);
  EditIsothermRoiMin(nullptr, EUnit::Counts, ETempType::Celsius, 1);

  SRoi roi;
  // Starts from all clean, so that every dirty flag seen below was set by the call itself.
  roi.isothermDirty.fill(false);
  roi.MarkAllAsDityExcept(EIsothermUnit::Radiance);
  for (size_t u = 0; u < 8; ++u) EXPECT_EQ(roi.isothermDirty[u], u != 3) << u;
}

namespace {

// The source rows may be padded, with stride in bytes, while the mask comes back packed at one
// byte per pixel. The const_cast is there because the view is built from a non-const pointer.
std::vector<uint8_t> Mask(const void* pixels, EDataType type, uint64_t width, uint64_t height, uint64_t stride, double min,
                          double max, bool invert) {
  // 0xEE is neither of the two mask values, so a pixel that was skipped, or a call that was
  // refused, can be told from a written 0.
  std::vector<uint8_t> mask(width * height, 0xEE);
  UpdateIsothermBitmask(TypedImageView(const_cast<void*>(pixels), type, width, height, stride),
                        TypedImageView(mask.data(), EDataType::UInt8, width, height, width), min, max, invert);
  return mask;
}

std::string HexOf(const std::vector<uint8_t>& bytes) { return tqatest::Hex(bytes.data(), bytes.size()); }

// Random values of the type, with its extremes, NaN and infinities for floats; the
// limits are taken from among the values so that both edges are met exactly.
template <class T>
std::vector<uint8_t> Pixels(std::mt19937_64& rng, uint64_t width, uint64_t height, uint64_t stride, double& min, double& max) {
  std::vector<uint8_t> bytes(stride * height);
  std::vector<T> picked;
  for (uint64_t y = 0; y < height; ++y) {
    // Runs over the whole stride, not just the width, so the padding holds plausible values too
    // and a kernel that strays into it yields a different mask.
    for (uint64_t x = 0; x < stride / sizeof(T); ++x) {
      T v;
      if constexpr (std::is_floating_point_v<T>) {
        const T specials[] = {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                              -std::numeric_limits<T>::infinity(), T(-0.0)};
        v = rng() % 9 == 0 ? specials[rng() % 4] : static_cast<T>(std::uniform_real_distribution<double>(-100, 100)(rng));
      } else {
        const T extremes[] = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max()};
        v = rng() % 9 == 0 ? extremes[rng() % 2] : static_cast<T>(rng());
      }
      std::memcpy(bytes.data() + y * stride + x * sizeof(T), &v, sizeof v);
      // Only visible pixels can become limits. NaN is kept out because it has no place in the
      // ordering std::sort needs; infinities stay and may be picked.
      if (x < width && !std::isnan(static_cast<double>(v))) picked.push_back(v);
    }
  }
  std::sort(picked.begin(), picked.end());
  // The quartiles leave pixels on both sides of each limit. With 13 x 7 integers, 91 values are
  // picked and the limits are those at positions 22 and 68.
  min = static_cast<double>(picked[picked.size() / 4]);
  max = static_cast<double>(picked[picked.size() * 3 / 4]);
  return bytes;
}

}  // namespace

TEST(Isotherm, SmallFramesAndRefusedTypes) {
  const uint16_t frame[] = {10, 20, 30, 40};
  // Both limits are inclusive: 20 and 30 themselves are set, and inverting gives the exact
  // complement.
  EXPECT_EQ(Mask(frame, EDataType::UInt16, 2, 2, 4, 20, 30, false), (std::vector<uint8_t>{0, 1, 1, 0}));
  EXPECT_EQ(Mask(frame, EDataType::UInt16, 2, 2, 4, 20, 30, true), (std::vector<uint8_t>{1, 0, 0, 1}));
  const float nan[] = {std::nanf(""), 1.0f};
  // NaN lies in no interval, so it is 0 in the plain mask and 1 in the inverted one.
  EXPECT_EQ(Mask(nan, EDataType::Flt32, 2, 1, 8, -10, 10, false), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(Mask(nan, EDataType::Flt32, 2, 1, 8, -10, 10, true), (std::vector<uint8_t>{1, 0}));
  const uint64_t wide[] = {1, 2};
  const std::vector<uint8_t> untouched(2, 0xEE);
  // Refused element types must leave the mask bytes exactly as they were, not clear them.
  EXPECT_EQ(Mask(wide, EDataType::UInt64, 2, 1, 16, 0, 10, false), untouched);
  EXPECT_EQ(Mask(wide, EDataType::RGB24, 2, 1, 6, 0, 10, false), untouched);
  EXPECT_EQ(Mask(wide, EDataType::None, 2, 1, 6, 0, 10, false), untouched);

  // A mask smaller than the image, or one missing, is left alone rather than overrun.
  std::vector<uint8_t> small(2, 0xEE);
  UpdateIsothermBitmask(TypedImageView(const_cast<uint16_t*>(frame), EDataType::UInt16, 2, 2),
                        TypedImageView(small.data(), EDataType::UInt8, 2, 1, 2), 0, 100, false);
  EXPECT_EQ(small, untouched);
  UpdateIsothermBitmask(TypedImageView(const_cast<uint16_t*>(frame), EDataType::UInt16, 2, 2),
                        TypedImageView(nullptr, EDataType::UInt8, 2, 2, 2), 0, 100, false);

  // The region forms: the stored limits of the unit, the region's own mask and stride.
  CRoiList list;
  // The image size is set before the region is added, since the region is expected to have its
  // mask as soon as it is in the list.
  list.SetImageSize(2, 2);
  auto iso = CreateIntervalIsothermRoi("i", EUnit::TemperatureFactory, ETempType::Celsius, 15, 35);
  list.add(iso);
  ASSERT_TRUE(iso->bitmask);
  // Rows of a region's mask are padded: width 2 gives a stride of 4, so the mask read back below
  // is 2 x 4 = 8 bytes.
  ASSERT_EQ(iso->bitmaskStride, 4u);
  iso->useMin = false;  // the use flags do not matter here
  UpdateIsothermBitmask(TypedImageView(const_cast<uint16_t*>(frame), EDataType::UInt16, 2, 2), iso, EUnit::TemperatureFactory,
                        ETempType::Celsius);
  const std::vector<uint8_t> got(iso->bitmask.get(), iso->bitmask.get() + 8);
  // Within 15 to 35 lie 20, second in row 0, and 30, first in row 1. Bytes 2, 3, 6 and 7 are row
  // padding and stay 0.
  EXPECT_EQ(got, (std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 0, 0}));
  UpdateIsothermBitmask(TypedImageView(const_cast<uint16_t*>(frame), EDataType::UInt16, 2, 2), iso, EIsothermUnit::Counts);
  // This byte belongs to the pixel 20 and was 1 after the previous call, so the 0 proves that the
  // mask was rewritten with the other unit's limits.
  EXPECT_EQ(iso->bitmask[1], 0);  // the limits of Counts are 0 and 0
  UpdateIsothermBitmask(TypedImageView(const_cast<uint16_t*>(frame), EDataType::UInt16, 2, 2), nullptr,
                        EIsothermUnit::Counts);
}

TEST(Isotherm, MasksMatchNumpyForEveryType) {
  struct Type {
    EDataType type;
    const char* numpy;
  } types[] = {{EDataType::Int8, "int8"},   {EDataType::UInt8, "uint8"},   {EDataType::Int16, "int16"},
               {EDataType::UInt16, "uint16"}, {EDataType::Int32, "int32"}, {EDataType::UInt32, "uint32"},
               {EDataType::Int64, "int64"}, {EDataType::Flt32, "float32"}, {EDataType::Flt64, "float64"}};
  // A fixed seed, so that a failing case can be repeated.
  std::mt19937_64 rng(31);
  // Declared outside the loop because the peer reads the pixel files only after all types are
  // done.
  tqatest::TempDir dir;
  std::vector<std::string> args;
  std::vector<std::string> ours, labels;
  const uint64_t width = 13, height = 7;
  for (const Type& t : types) {
    const uint64_t element = static_cast<uint64_t>(tqa::DataTypeWidth(t.type));
    // Rows padded by three elements; the padding holds values inside the limits too.
    const uint64_t stride = (width + 3) * element;
    double min = 0, max = 0;
    std::vector<uint8_t> bytes;
    // Turns the runtime type into a template argument. The default stands for Flt64, so a type
    // added to the table above needs its own case or it is filled with doubles.
    switch (t.type) {
      case EDataType::Int8: bytes = Pixels<int8_t>(rng, width, height, stride, min, max); break;
      case EDataType::UInt8: bytes = Pixels<uint8_t>(rng, width, height, stride, min, max); break;
      case EDataType::Int16: bytes = Pixels<int16_t>(rng, width, height, stride, min, max); break;
      case EDataType::UInt16: bytes = Pixels<uint16_t>(rng, width, height, stride, min, max); break;
      case EDataType::Int32: bytes = Pixels<int32_t>(rng, width, height, stride, min, max); break;
      case EDataType::UInt32: bytes = Pixels<uint32_t>(rng, width, height, stride, min, max); break;
      case EDataType::Int64: bytes = Pixels<int64_t>(rng, width, height, stride, min, max); break;
      case EDataType::Flt32: bytes = Pixels<float>(rng, width, height, stride, min, max); break;
      default: bytes = Pixels<double>(rng, width, height, stride, min, max); break;
    }
    const std::string path = dir.file(std::string(t.numpy) + ".bin");
    tqatest::WriteFile(path, bytes);
    const auto plain = Mask(bytes.data(), t.type, width, height, stride, min, max, false);
    // Neither all set nor all clear, so that the comparison says something.
    EXPECT_NE(std::count(plain.begin(), plain.end(), 1), 0) << t.numpy;
    EXPECT_NE(std::count(plain.begin(), plain.end(), 0), 0) << t.numpy;
    // Limits met exactly, between values, unbounded, NaN, crossed, and beyond the type,
    // where the integer and float paths turn them into limits of their own.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // On small integers, widening by 0.5 admits the same pixels as {min, max}, while narrowing by
    // 0.5 drops those equal to a limit. For int32, the pair around -2147483648 admits just the
    // type's minimum. 3.5e38 is beyond the largest float, so rounding it carelessly to float would
    // make it infinity and let infinite pixels into the interval from 3.4e38.
    const std::pair<double, double> limits[] = {
        {min, max}, {min - 0.5, max + 0.5}, {min + 0.5, max - 0.5}, {std::nextafter(min, inf), std::nextafter(max, -inf)},
        {-inf, inf}, {nan, max}, {min, nan}, {max, min}, {-1e300, 1e300}, {1e300, inf}, {-inf, -1e300},
        {4294967295.5, 1e20}, {-2147483648.5, -2147483647.5}, {3.4e38, 3.5e38}, {-3.5e38, -3.4e38}, {3.5e38, inf}};
    for (const auto& [lo, hi] : limits) {
      // The limits go through peercheck::Bits rather than std::to_string, whose six decimals could
      // merge a limit with its nextafter neighbour.
      args.insert(args.end(), {t.numpy, std::to_string(width), std::to_string(height), std::to_string(stride),
                               peercheck::Bits(lo), peercheck::Bits(hi), path});
      ours.push_back(HexOf(Mask(bytes.data(), t.type, width, height, stride, lo, hi, false)));
      ours.push_back(HexOf(Mask(bytes.data(), t.type, width, height, stride, lo, hi, true)));
      // One label for each two masks, which is why the comparison looks up labels[i / 2]. The
      // rounded text serves messages only.
      labels.push_back(std::string(t.numpy) + " " + std::to_string(lo) + " " + std::to_string(hi));
    }
  }
  const std::vector<std::string> theirs = tqa::Split(tqatest::Peer("isotherm_numpy.py", args), "\n");
  // Splitting may leave an extra piece after the last newline, hence at least as many. It is an
  // ASSERT because the loop would otherwise index past the end of a short answer.
  ASSERT_GE(theirs.size(), ours.size());
  // Even entries are plain and odd ones inverted: i = 5 is the inverted mask of label 2.
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << labels[i / 2] << (i % 2 ? " inverted" : "");
}
