// The display scaler: level and span per display unit (lookups across temperature
// scales, stores, the relative range, the carrying of a range across a change of unit),
// the update over each mode and element type, the display conversions and the settings
// in XML.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/numcast.h"
#include "tqa/xmlfile.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/roilist.h"
#include "tqareduce/scaler.h"
#include "tqareduce/sourceinfo.h"

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::TypedImageView;
using namespace tqa::reduce;

namespace {

constexpr EIsothermUnit C = EIsothermUnit::TemperatureC, K = EIsothermUnit::TemperatureK,
                        F = EIsothermUnit::TemperatureF, R = EIsothermUnit::TemperatureR,
                        Counts = EIsothermUnit::Counts;

// A recording of base unit `base` (temperatures in Celsius) whose context shows `shown`
// in the given scale.
struct Recording {
  Recording(EUnit base, EUnit shown, ETempType scale = ETempType::Celsius) {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = base;
    info->baseTempType = ETempType::Celsius;
    ctx.setReduceObjs(&objects);
    EXPECT_TRUE(ctx.SetUnit(shown, scale));
  }
  CReduceObjectArray objects;
  CConvertContext ctx;
};

// A temperature recording in Celsius whose context shows the given scale.
struct TemperatureRecording : Recording {
  explicit TemperatureRecording(ETempType shown)
      : Recording(EUnit::TemperatureFactory, EUnit::TemperatureFactory, shown) {}
};

}  // namespace

TEST(LevelAndSpan, NewScalerAndTemperatureLookups) {
  CScaler s;
  double lo = 1, hi = 1;
  for (int u = 0; u < kIsothermUnitCount; ++u) {
    EXPECT_FALSE(s.GetLevelAndSpanForUnit(EIsothermUnit(u), lo, hi));
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.0);
  }
  s.SetLevelAndSpanForUnit(K, 300.0, 310.0, true);
  const struct {
    EIsothermUnit unit;
    double lo, hi;
  } rows[] = {{C, 300.0 - 273.15, 310.0 - 273.15},
              {F, (300.0 - 273.15) * 1.8 + 32.0, (310.0 - 273.15) * 1.8 + 32.0},
              {R, 300.0 * 1.8, 310.0 * 1.8},
              {K, 300.0, 310.0}};
  for (const auto& r : rows) {
    ASSERT_TRUE(s.GetLevelAndSpanForUnit(r.unit, lo, hi));
    EXPECT_NEAR(lo, r.lo, 1e-9);
    EXPECT_NEAR(hi, r.hi, 1e-9);
  }
  EXPECT_TRUE(s.levelAndSpan.stale[int(C)]);  // borrowed, not stored
  EXPECT_EQ(s.levelAndSpan.min[int(C)], 0.0);
  EXPECT_FALSE(s.GetLevelAndSpanForUnit(Counts, lo, hi));
}

TEST(LevelAndSpan, StoresAndSetters) {
  TemperatureRecording rec(ETempType::Celsius);
  CScaler s(&rec.ctx);
  EXPECT_EQ(s.levelAndSpanMin(), 0.0f);
  // The limits already held (0, 0) change nothing: the entry stays stale.
  s.SetLevelAndSpanForUnit(Counts, 0.0, 0.0, true);
  EXPECT_TRUE(s.levelAndSpan.stale[int(Counts)]);
  s.SetLevelAndSpanForUnit(EIsothermUnit::Radiance, 1.0, 2.0, false);
  s.SetLevelAndSpanForUnit(C, 20.0, 30.0, false);
  EXPECT_FALSE(s.levelAndSpan.stale[int(EIsothermUnit::Radiance)]);
  s.setLevelAndSpanMax(40.0f);
  EXPECT_EQ(s.levelAndSpanMin(), 20.0f);
  EXPECT_EQ(s.levelAndSpanMax(), 40.0f);
  for (int u = 0; u < kIsothermUnitCount; ++u) EXPECT_EQ(s.levelAndSpan.stale[u], u != int(C)) << u;
  s.setLevelAndSpanMin(25.0f);
  EXPECT_EQ(s.levelAndSpanMin(), 25.0f);
}

TEST(LevelAndSpan, RelativeRangeFollowsAndFills) {
  CScaler s;
  // A unit never seen takes the image's full range.
  s.UpdateScaledLevelAndSpan(Counts, 100.0, 300.0);
  double lo, hi;
  ASSERT_TRUE(s.GetLevelAndSpanForUnit(Counts, lo, hi));
  EXPECT_EQ(lo, 100.0);
  EXPECT_EQ(hi, 300.0);
  s.SetLevelAndSpanForUnit(Counts, 150.0, 250.0, true);
  s.UpdateScaledLevelAndSpan(Counts, 100.0, 300.0);
  s.GetScaledLevelAndSpan(lo, hi);
  EXPECT_EQ(lo, 0.25);
  EXPECT_EQ(hi, 0.75);
  // A uniform image: no division by zero, the fractions stay.
  s.UpdateScaledLevelAndSpan(Counts, 200.0, 200.0);
  s.GetScaledLevelAndSpan(lo, hi);
  EXPECT_EQ(lo, 0.25);
  EXPECT_EQ(hi, 0.75);
  // Another unit takes the same relative position in its own image.
  s.UpdateScaledLevelAndSpan(EIsothermUnit::Radiance, 0.0, 8.0);
  ASSERT_TRUE(s.GetLevelAndSpanForUnit(EIsothermUnit::Radiance, lo, hi));
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(hi, 6.0);
}

TEST(LevelAndSpan, ChangeOfUnitCarriesTheRange) {
  TemperatureRecording rec(ETempType::Celsius);
  CScaler s;
  s.SetLevelAndSpanForUnit(C, 20.0, 35.0, true);
  // Between two scales while one holds a range: true, nothing stored.
  s.PreChangeUnit(rec.ctx, C);
  ASSERT_TRUE(rec.ctx.SetUnit(EUnit::TemperatureFactory, ETempType::Kelvin));
  EXPECT_TRUE(s.PostChangeUnit(rec.ctx, K));
  EXPECT_TRUE(s.levelAndSpan.stale[int(K)]);
  EXPECT_TRUE(s.levelAndSpan.savedSignalValid);
  EXPECT_EQ(s.levelAndSpan.savedSignalMin, 20.0f);  // Kelvin back to the Celsius base
  // A unit no temperature lends to: the saved signal comes out through the context.
  s.InitLevelAndSpanTable();
  s.SetLevelAndSpanForUnit(K, 300.0, 310.0, true);
  s.PreChangeUnit(rec.ctx, K);
  EXPECT_TRUE(s.levelAndSpan.savedSignalValid);
  EXPECT_NEAR(s.levelAndSpan.savedSignalMin, 26.85f, 1e-4);
  EXPECT_TRUE(s.PostChangeUnit(rec.ctx, Counts));
  double lo, hi;
  ASSERT_TRUE(s.GetLevelAndSpanForUnit(Counts, lo, hi));
  EXPECT_NEAR(lo, 300.0, 1e-3);  // the context shows Kelvin
  EXPECT_NEAR(hi, 310.0, 1e-3);
  // Nothing saved and the base unit's entry stale: false, nothing changes.
  CScaler t;
  t.levelAndSpan.savedSignalValid = false;
  EXPECT_FALSE(t.PostChangeUnit(rec.ctx, EIsothermUnit::Radiance));
  EXPECT_TRUE(t.levelAndSpan.stale[int(EIsothermUnit::Radiance)]);
  // The base unit's range carried forward when nothing was saved.
  t.SetLevelAndSpanForUnit(C, 10.0, 20.0, true);
  EXPECT_TRUE(t.PostChangeUnit(rec.ctx, EIsothermUnit::Radiance));
  ASSERT_TRUE(t.GetLevelAndSpanForUnit(EIsothermUnit::Radiance, lo, hi));
  EXPECT_NEAR(lo, 283.15, 1e-3);
}

// ---------------------------------------------------------------- update

namespace {

// Pixels of one element type with the view over them (packed rows unless a row length
// is given).
template <class T>
struct Frame {
  Frame(EDataType t, uint32_t w, uint32_t h, std::vector<T> v, uint64_t rowBytes = tqa::kDefaultStride)
      : type(t), width(w), height(h), rowStride(rowBytes), pixels(std::move(v)) {}
  TypedImageView view() { return TypedImageView(pixels.data(), type, width, height, rowStride); }
  EDataType type;
  uint32_t width, height;
  uint64_t rowStride;
  std::vector<T> pixels;
};

void SetImageStats(CRoiList& rois, double lo, double hi) {
  CStats& st = rois.at(0)->stats;
  st.allMinValue = st.minValue = lo;
  st.allMaxValue = st.maxValue = hi;
}

std::vector<float> ScaleOf(const CScaler& s) { return {s.scale(), s.scale() + CScaler::kScaleSize}; }
void Fill(CScaler& s, float v) { std::fill_n(s.scale(), CScaler::kScaleSize, v); }

// The 16-bit scale of the method a mode runs; null for APE and the colour modes.
const uint16_t* MethodScale(const CScaler& s, ScaleMode mode) {
  switch (mode) {
    case ScaleMode::Linear: return s.linearScaler().scale();
    case ScaleMode::DDE: return s.ddeScaler().scale();
    case ScaleMode::APE: return nullptr;
    default: return int(mode) > int(ScaleMode::None) || mode == ScaleMode::PE ? s.clheScaler().scale() : nullptr;
  }
}

constexpr uint32_t W = 6, H = 4;

// Frames of W x H pixels, 10 to 194 in steps of 8, of every element type the update meets.
std::vector<uint8_t> FrameBytes(EDataType type) {
  std::vector<uint8_t> bytes(size_t{W} * H * 8);
  for (uint32_t i = 0; i < W * H; ++i) {
    const double v = 10 + 8.0 * i;
    switch (type) {
      case EDataType::UInt8: bytes[i] = uint8_t(v); break;
      case EDataType::UInt16: tqa::num::store<uint16_t>(&bytes[2 * i], uint16_t(v)); break;
      case EDataType::Int16: tqa::num::store<int16_t>(&bytes[2 * i], int16_t(v)); break;
      case EDataType::Flt32: tqa::num::store<float>(&bytes[4 * i], float(v + 0.25)); break;
      case EDataType::Flt64: tqa::num::store<double>(&bytes[8 * i], v); break;
      default:  // colour: the value in each channel's low byte
        for (int c = 0; c < tqa::DataTypeWidth(type); ++c) bytes[tqa::DataTypeWidth(type) * i + c] = uint8_t(v + c);
    }
  }
  return bytes;
}

}  // namespace

// The one-image update over every mode and element type: which frames update, and the
// display scale each leaves (the method's 16-bit scale read back in the display unit, the
// APE steps from lo to hi, the byte values of the colour modes), recorded as the unit's
// range with every other unit turned stale.
TEST(ScalerUpdate, TableOverModesAndTypes) {
  enum Scale { Unchanged, Method, Steps, Bytes };
  const ScaleMode modes[] = {ScaleMode::Linear, ScaleMode::PE,  ScaleMode::DDE,  ScaleMode::APE,  ScaleMode::Red,
                             ScaleMode::Green,  ScaleMode::Blue, ScaleMode::RGB, ScaleMode::None, ScaleMode(9)};
  const EDataType types[] = {EDataType::UInt8, EDataType::UInt16, EDataType::Flt32, EDataType::RGB24,
                             EDataType::RGB48, EDataType::Int16,  EDataType::Flt64, EDataType::RGBA32};
  // One scaler for every case (its tables are large), its record cleared at each.
  Recording rec(EUnit::Counts, EUnit::Counts);
  CScaler s(&rec.ctx);
  for (ScaleMode mode : modes) {
    for (EDataType type : types) {
      const bool known = type == EDataType::UInt8 || type == EDataType::UInt16 || type == EDataType::Flt32 ||
                         type == EDataType::RGB24;
      const bool colour = int(mode) >= 4 && int(mode) <= 8;
      const Scale want = !known ? Unchanged : colour ? Bytes : mode == ScaleMode::APE ? Steps : Method;
      // The 16-bit source: flt32 and uint8 frames go through the work image (gain 1 for
      // counts; flt32 less the offset, the floor of lo), the others straight to the method.
      const bool adjusted = type == EDataType::Flt32 || (type == EDataType::UInt8 && !colour);
      const float offset = type == EDataType::Flt32 ? 10.0f : 0.0f;
      SCOPED_TRACE(std::string(ScaleModeToString(mode)) + " over type " + std::to_string(int(type)));

      s.InitLevelAndSpanTable();
      s.setScaleMode(mode);
      s.SetLevelAndSpanForUnit(EIsothermUnit::Radiance, 1.0, 2.0, false);
      Fill(s, -1.0f);
      CRoiList rois;
      SetImageStats(rois, 10.0, 194.0);
      std::vector<uint8_t> bytes = FrameBytes(type);
      s.Update(TypedImageView(bytes.data(), type, W, H), rois);

      const std::vector<float> scale = ScaleOf(s);
      double lo = 0, hi = 0;
      const bool recorded = s.GetLevelAndSpanForUnit(EIsothermUnit::Counts, lo, hi);
      if (want == Unchanged) {
        EXPECT_EQ(scale, std::vector<float>(CScaler::kScaleSize, -1.0f));
        EXPECT_FALSE(recorded);
        EXPECT_FALSE(s.levelAndSpan.stale[int(EIsothermUnit::Radiance)]);
        continue;
      }
      ASSERT_TRUE(recorded);
      EXPECT_EQ(lo, scale[0]);
      EXPECT_EQ(hi, scale[256]);
      // Storing the range the unit already held (the image's, from the relative range)
      // leaves the other units as they were.
      EXPECT_EQ(s.levelAndSpan.stale[int(EIsothermUnit::Radiance)], !(lo == 10.0 && hi == 194.0));
      if (want == Bytes) {
        EXPECT_EQ(scale[0], 0.0f);
        for (int i = 1; i < CScaler::kScaleSize; ++i) ASSERT_EQ(scale[i], float(i - 1)) << i;
      } else if (want == Steps) {
        EXPECT_EQ(scale[0], 10.0f);
        EXPECT_EQ(scale[256], 194.0f);
        EXPECT_EQ(scale[128], 102.0f);
      } else {
        const uint16_t* q = MethodScale(s, mode);
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < CScaler::kScaleSize; ++i) ASSERT_EQ(scale[i], float(q[i]) + offset) << i;
        // The method saw the frame's values (less the offset).
        if (type != EDataType::RGB24) {
          EXPECT_EQ(q[0], 10 - offset);
          EXPECT_EQ(q[256], 194 - offset);
        }
      }
      if (adjusted) {
        const auto* work = static_cast<const uint16_t*>(s.workImage().data);
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(s.workImage().width, W);
        EXPECT_EQ(s.workImage().rowStride, 2 * W);
        for (uint32_t i = 0; i < W * H; ++i) ASSERT_EQ(work[i], 10 + 8 * i - offset) << i;  // truncated
      }
    }
  }
}

// Gain and offset of the float path by output unit, each pixel Clamp16(g v - o) in
// single precision and the display scale (Q + o) / g.
TEST(ScalerUpdate, GainAndOffsetToSixteenBits) {
  const struct {
    EUnit unit;
    double lo, hi;
    float v;
    float gain, offset;
    uint16_t pixel;
  } rows[] = {
      {EUnit::TemperatureFactory, 20.0, 120.0, 70.25f, 100.0f, 2000.0f, 5025},  // span 100: g = 100
      {EUnit::TemperatureFactory, 20.0, 20.5, 20.25f, 100000.0f, 2000000.0f, 25000},
      {EUnit::TemperatureUser, 0.0, 1e6, 5000.0f, 0.1f, 0.0f, 500},  // a power below 0 is raised by 1
      {EUnit::ObjectSignal, -3.0, 97.0, 0.0f, 100.0f, -300.0f, 300},
      // A reversed temperature range has no logarithm: gain 1.
      {EUnit::TemperatureFactory, 30.0, 20.0, 40.5f, 1.0f, 30.0f, 10},
      {EUnit::RadianceFactory, 1.0, 3.0, 2.0f, 32767.0f, 32767.0f, 32767},
      {EUnit::RadianceUser, 5.0, 5.0, 7.5f, 1.0f, 5.0f, 2},  // uniform frame: gain 1
      {EUnit::Counts, 100.0, 200.0, 150.75f, 1.0f, 100.0f, 50},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.unit));
    Recording rec(r.unit, r.unit);
    CScaler s(&rec.ctx);
    CRoiList rois;
    SetImageStats(rois, r.lo, r.hi);
    const float nan = std::nanf("");
    Frame<float> f(EDataType::Flt32, 2, 2, {float(r.lo), r.v, nan, 1e30f});
    s.Update(f.view(), rois);
    const auto* work = static_cast<const uint16_t*>(s.workImage().data);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work[0], tqa::num::saturate_to<uint16_t>(r.gain * float(r.lo) - r.offset));
    EXPECT_EQ(work[1], r.pixel);
    EXPECT_EQ(work[2], 0);  // NaN
    EXPECT_EQ(work[3], r.gain > 0 ? 65535 : 0);
    const uint16_t* q = s.clheScaler().scale();
    for (int i = 0; i < CScaler::kScaleSize; ++i) ASSERT_EQ(s.scale()[i], (float(q[i]) + r.offset) / r.gain) << i;
  }
}

// The float path against numpy over random frames with non-finite and out-of-range
// pixels: gain, offset and every 16-bit pixel, and the display scale read back.
TEST(ScalerUpdate, FloatPathMatchesNumpy) {
  const struct {
    EUnit unit;
    const char* kind;
    double lo, hi;
  } cases[] = {
      {EUnit::Counts, "counts", -40.5, 3000.25},           {EUnit::RadianceFactory, "radiance", 0.001, 0.0173},
      {EUnit::RadianceUser, "radiance", 7.0, -2.0},         {EUnit::RadianceFactory, "radiance", 2.5, 2.5},
      {EUnit::TemperatureFactory, "decimal", -12.3, 87.6},  {EUnit::TemperatureUser, "decimal", 25.0, 25.3},
      {EUnit::ObjectSignal, "decimal", 1000.0, 250000.0},   {EUnit::TemperatureFactory, "decimal", 40.0, 10.0},
      {EUnit::TemperatureFactory, "decimal", 1e-3, 1e-3 + 1e-9}, {EUnit::TemperatureUser, "decimal", -1e7, 1e8},
  };
  const uint32_t w = 40, h = 30, n = w * h;
  tqatest::TempDir dir;
  const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
  std::vector<std::string> args{in, out};
  for (const auto& c : cases) {
    char lo[40], hi[40];
    std::snprintf(lo, sizeof lo, "%a", c.lo);
    std::snprintf(hi, sizeof hi, "%a", c.hi);
    args.push_back(std::string(c.kind) + ":" + lo + ":" + hi);
  }
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-0.2, 1.2);
  const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, -0.0f};
  std::vector<std::vector<float>> frames;
  std::vector<uint8_t> bytes;
  for (const auto& c : cases) {
    std::vector<float> f(n);
    for (uint32_t i = 0; i < n; ++i) f[i] = i % 97 < 7 ? specials[i % 97] : float(c.lo + (c.hi - c.lo) * u(rng));
    frames.push_back(f);
  }
  // One peer run: each case's frame follows the last in the input.
  for (const auto& f : frames) {
    const auto* b = reinterpret_cast<const uint8_t*>(f.data());
    bytes.insert(bytes.end(), b, b + 4 * n);
  }
  tqatest::WriteFile(in, bytes);
  args.insert(args.begin(), std::to_string(n));
  tqatest::Peer("displayscaler.py", args);
  const std::vector<uint8_t> want = tqatest::ReadFile(out);
  ASSERT_EQ(want.size(), std::size(cases) * (8 + 2 * n));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(args[3 + k]);
    Recording rec(c.unit, c.unit);
    CScaler s(&rec.ctx);
    CRoiList rois;
    SetImageStats(rois, c.lo, c.hi);
    Frame<float> f(EDataType::Flt32, w, h, frames[k]);
    s.Update(f.view(), rois);
    const uint8_t* p = want.data() + k * (8 + 2 * n);
    const float g = tqa::num::load<float>(p), o = tqa::num::load<float>(p + 4);
    ASSERT_NE(s.workImage().data, nullptr);
    EXPECT_EQ(std::memcmp(s.workImage().data, p + 8, 2 * n), 0);
    const uint16_t* q = s.clheScaler().scale();
    for (int i = 0; i < CScaler::kScaleSize; ++i) ASSERT_EQ(s.scale()[i], (float(q[i]) + o) / g) << i;
  }
}

// Where the range comes from: fixed limits from the user or the active region reach the
// method (through the context's conversion back to signal on the direct path).
TEST(ScalerUpdate, ManualAndActiveRegionRanges) {
  Frame<uint16_t> f(EDataType::UInt16, 4, 1, {1000, 1800, 2600, 3400});
  {
    Recording rec(EUnit::Counts, EUnit::Counts);
    CScaler s(&rec.ctx);
    s.setScaleMode(ScaleMode::Linear);
    s.setLevelAndSpanMode(LevelAndSpanMode::Manual);
    s.setLevelAndSpanMin(1200.0f);
    s.setLevelAndSpanMax(3000.0f);
    s.SetLevelAndSpanForUnit(EIsothermUnit::Radiance, 1.0, 2.0, false);
    CRoiList rois;
    SetImageStats(rois, 1000.0, 3400.0);
    s.Update(f.view(), rois);
    EXPECT_EQ(s.scale()[0], 1200.0f);
    EXPECT_EQ(s.scale()[256], 3000.0f);
    EXPECT_FALSE(s.levelAndSpan.stale[int(EIsothermUnit::Radiance)]);  // nothing recorded
    EXPECT_EQ(s.levelAndSpanMin(), 1200.0f);

    // The active region's extremes, fixed and recorded.
    s.setLevelAndSpanMode(LevelAndSpanMode::FromActiveROI);
    auto roi = std::make_shared<SRoi>();
    rois.add(roi);
    roi->stats.minValue = 1500.0;
    roi->stats.maxValue = 2500.0;
    rois.activeRoiIndex = 1;
    s.Update(f.view(), rois);
    EXPECT_EQ(s.scale()[0], 1500.0f);
    EXPECT_EQ(s.scale()[256], 2500.0f);
    EXPECT_TRUE(s.levelAndSpan.stale[int(EIsothermUnit::Radiance)]);
    EXPECT_EQ(s.levelAndSpanMax(), 2500.0f);
    // No active region: the image's counted extremes, not fixed (the method trims).
    rois.activeRoiIndex = 9;
    s.Update(f.view(), rois);
    EXPECT_EQ(s.scale()[0], 1000.0f);
    EXPECT_EQ(s.scale()[256], 3400.0f);
  }
  {
    // Kelvin shown from Celsius frames: the manual limits go back to signal, the scale
    // comes out in Kelvin again.
    TemperatureRecording rec(ETempType::Kelvin);
    ASSERT_TRUE(rec.ctx.needToConvert());
    CScaler s(&rec.ctx);
    s.setScaleMode(ScaleMode::Linear);
    s.setLevelAndSpanMode(LevelAndSpanMode::Manual);
    s.SetLevelAndSpanForUnit(K, 1293.15, 2293.15, true);
    CRoiList rois;
    SetImageStats(rois, 1273.15, 3673.15);
    s.Update(f.view(), rois);
    EXPECT_EQ(s.linearScaler().scale()[0], 1020);
    EXPECT_EQ(s.linearScaler().scale()[256], 2020);
    EXPECT_FLOAT_EQ(s.scale()[0], 1293.15f);
    EXPECT_FLOAT_EQ(s.scale()[256], 2293.15f);
  }
}

// The locked scale is written into the method's map at the first update and after a
// change of display unit, and not at the updates between.
TEST(ScalerUpdate, LockedScaleGoesIntoTheMaps) {
  Frame<uint16_t> f(EDataType::UInt16, 4, 1, {1000, 1500, 2000, 2500});
  CRoiList rois;
  SetImageStats(rois, 1000.0, 2500.0);
  {
    // Locked before any update: the scale starts at zero, so the map is all 255.
    Recording rec(EUnit::Counts, EUnit::Counts);
    CScaler s(&rec.ctx);
    s.setLockScale(true);
    EXPECT_TRUE(s.clheScaler().lockScale());
    s.Update(f.view(), rois);
    EXPECT_EQ(ScaleOf(s), std::vector<float>(CScaler::kScaleSize, 0.0f));
    const uint8_t* map = s.clheScaler().colorMap();
    EXPECT_EQ(std::count(map, map + 65536, 255), 65536);
    EXPECT_TRUE(s.levelAndSpan.stale[int(EIsothermUnit::Counts)] == false);  // the relative range filled it
  }
  TemperatureRecording rec(ETempType::Celsius);
  CScaler s(&rec.ctx);
  for (int i = 0; i < CScaler::kScaleSize; ++i) s.scale()[i] = float(1000 + 4 * i);
  s.setLockScale(true);
  s.Update(f.view(), rois);
  uint8_t* map = s.clheScaler().colorMap();
  EXPECT_EQ(map[999], 0);
  EXPECT_EQ(map[1003], 0);
  EXPECT_EQ(map[1004], 1);  // a later band overwrites the shared end
  EXPECT_EQ(map[2019], 254);
  EXPECT_EQ(map[2020], 255);
  EXPECT_EQ(map[65535], 255);
  EXPECT_EQ(s.clheScaler().scale()[256], 2024);
  EXPECT_EQ(s.scale()[7], 1028.0f);  // the display scale stays
  map[1500] = 77;
  s.Update(f.view(), rois);
  EXPECT_EQ(map[1500], 77);  // same unit: not written again
  ASSERT_TRUE(rec.ctx.SetUnit(EUnit::TemperatureFactory, ETempType::Kelvin));
  s.Update(f.view(), rois);
  // Now read as Kelvin: back to Celsius signal, rounded (726.85 + 4i gives 727 + 4i).
  EXPECT_EQ(s.clheScaler().scale()[0], 727);
  EXPECT_EQ(map[726], 0);
  EXPECT_EQ(map[1500], 193);
  EXPECT_EQ(map[1747], 255);
  EXPECT_EQ(s.scale()[0], 1000.0f);
  // The colour modes write their byte scale even while locked.
  s.setScaleMode(ScaleMode::None);
  s.Update(f.view(), rois);
  EXPECT_EQ(s.scale()[256], 255.0f);
}

TEST(ScalerUpdate, TwoImagesAndTheFrameReturned) {
  Recording rec(EUnit::Counts, EUnit::Counts);
  CScaler s(&rec.ctx);
  CRoiList rois;
  SetImageStats(rois, 0.0, 100.0);
  const struct {
    ScaleMode mode;
    EDataType type;
    bool want;
  } rows[] = {{ScaleMode::PE, EDataType::UInt16, true},    {ScaleMode::DDE, EDataType::UInt16, true},
              {ScaleMode::APE, EDataType::UInt16, true},   {ScaleMode(9), EDataType::UInt16, true},
              {ScaleMode::Linear, EDataType::UInt16, false}, {ScaleMode::PE, EDataType::Flt32, false},
              {ScaleMode::PE, EDataType::UInt8, false},    {ScaleMode::Red, EDataType::Flt32, true},
              {ScaleMode::None, EDataType::Int8, true}};
  for (const auto& r : rows) {
    s.setScaleMode(r.mode);
    EXPECT_EQ(s.canUseAdjusted(r.type), r.want) << int(r.mode) << " " << int(r.type);
  }
  Frame<uint16_t> adjusted(EDataType::UInt16, 2, 2, {1, 2, 3, 4});
  Frame<float> converted(EDataType::Flt32, 2, 2, {10.5f, 20.5f, 30.5f, 40.5f});
  Frame<uint16_t> converted16(EDataType::UInt16, 2, 2, {5, 6, 7, 8});
  s.setScaleMode(ScaleMode::PE);
  EXPECT_EQ(s.Update(adjusted.view(), converted.view(), rois).data, adjusted.pixels.data());
  s.setScaleMode(ScaleMode::Linear);
  TypedImageView out = s.Update(adjusted.view(), converted.view(), rois);
  EXPECT_EQ(out.data, s.workImage().data);
  EXPECT_EQ(out.type, EDataType::UInt16);
  EXPECT_EQ(out.width, 2u);
  EXPECT_EQ(out.planeStride, 8u);
  EXPECT_EQ(static_cast<const uint16_t*>(out.data)[3], 40);
  EXPECT_EQ(s.Update(adjusted.view(), converted16.view(), rois).data, converted16.pixels.data());
  // Superframes take the converted frame.
  s.setScaleMode(ScaleMode::PE);
  const bool presets[2] = {true, true};
  ASSERT_TRUE(rec.ctx.Update(presets, 2, 0));
  ASSERT_TRUE(rec.ctx.isSuperframe());
  EXPECT_FALSE(s.canUseAdjusted(EDataType::UInt16));
  EXPECT_EQ(s.Update(adjusted.view(), converted.view(), rois).data, s.workImage().data);
}

TEST(ScalerUpdate, RefusedFramesChangeNothing) {
  Recording rec(EUnit::Counts, EUnit::Counts);
  CScaler s(&rec.ctx);
  CRoiList rois;
  SetImageStats(rois, 0.0, 100.0);
  Fill(s, -1.0f);
  Frame<uint16_t> f(EDataType::UInt16, 4, 2, std::vector<uint16_t>(8, 5));
  TypedImageView narrow = f.view();
  narrow.rowStride = 6;  // rows shorter than the width
  s.Update(narrow, rois);
  TypedImageView none = f.view();
  none.data = nullptr;
  s.Update(none, rois);
  CScaler noContext;
  noContext.Update(f.view(), rois);
  CRoiList noImage;
  noImage[0] = nullptr;
  s.Update(f.view(), noImage);
  EXPECT_EQ(ScaleOf(s), std::vector<float>(CScaler::kScaleSize, -1.0f));
  EXPECT_TRUE(s.levelAndSpan.stale[int(EIsothermUnit::Counts)]);
  s.Update(f.view(), rois);  // the same frame, well described, updates
  EXPECT_EQ(s.scale()[0], 5.0f);
}

// ---------------------------------------------------------------- settings and copies

TEST(Scaler, ModeTextsResetAndCopies) {
  for (int m = 0; m <= 8; ++m) EXPECT_EQ(ParseScaleMode(ScaleModeToString(ScaleMode(m))), ScaleMode(m));
  EXPECT_EQ(ScaleModeToString(ScaleMode(9)), "Error");
  EXPECT_EQ(ScaleModeToString(ScaleMode::APE), "APE");
  EXPECT_EQ(ParseScaleMode("dde"), ScaleMode::PE);  // case-sensitive
  EXPECT_EQ(ParseScaleMode(""), ScaleMode::PE);
  EXPECT_EQ(ParseScaleMode("None"), ScaleMode::None);
  EXPECT_EQ(LevelAndSpanModeToString(LevelAndSpanMode::FromActiveROI), "FromActiveROI");
  EXPECT_EQ(LevelAndSpanModeToString(LevelAndSpanMode(3)), "Error");
  EXPECT_EQ(ParseLevelAndSpanMode("Manual"), LevelAndSpanMode::Manual);
  EXPECT_EQ(ParseLevelAndSpanMode("manual"), LevelAndSpanMode::FromImage);

  CScaler s;
  EXPECT_EQ(s.scaleMode(), ScaleMode::PE);
  const struct {
    EDataType type;
    ScaleMode mode;
  } resets[] = {{EDataType::RGB24, ScaleMode::RGB}, {EDataType::RGB48, ScaleMode::RGB}, {EDataType::UInt8, ScaleMode::None},
                {EDataType::UInt16, ScaleMode::PE}, {EDataType::Flt32, ScaleMode::PE},  {EDataType::Int8, ScaleMode::PE}};
  for (const auto& r : resets) {
    s.setScaleMode(ScaleMode::APE);
    s.setLevelAndSpanMode(LevelAndSpanMode::Manual);
    s.setLockScale(true);
    s.setContrastLimit(40);
    s.setSharpness(9);
    s.setIgnorePixels(12);
    s.SetLevelAndSpanForUnit(Counts, 3.0, 4.0, true);
    s.scale()[5] = 6.5f;
    s.Reset(r.type);
    EXPECT_EQ(s.scaleMode(), r.mode) << int(r.type);
    EXPECT_EQ(s.levelAndSpanMode(), LevelAndSpanMode::FromImage);
    EXPECT_FALSE(s.lockScale());
    EXPECT_FALSE(s.linearScaler().lockScale() || s.clheScaler().lockScale() || s.ddeScaler().lockScale() ||
                 s.claheScaler().lockScale());
    EXPECT_EQ(s.contrastLimit(), 2u);
    EXPECT_EQ(s.ddeScaler().contrastLimit(), 2u);
    EXPECT_EQ(s.claheScaler().contrastLimit(), 2u);
    EXPECT_EQ(s.sharpness(), 5);
    EXPECT_EQ(s.ignorePixels(), 0u);
    EXPECT_FALSE(s.levelAndSpan.stale[int(Counts)]);  // kept
    EXPECT_EQ(s.scale()[5], 6.5f);
  }

  Recording rec(EUnit::Counts, EUnit::Counts);
  CScaler a(&rec.ctx);
  CRoiList rois;
  SetImageStats(rois, 0.0, 10.0);
  Frame<float> f(EDataType::Flt32, 2, 1, {1.0f, 9.0f});
  a.Update(f.view(), rois);
  CScaler b(a);
  ASSERT_NE(b.workImage().data, nullptr);
  EXPECT_NE(b.workImage().data, a.workImage().data);
  EXPECT_EQ(std::memcmp(b.workImage().data, a.workImage().data, 4), 0);
  EXPECT_EQ(ScaleOf(b), ScaleOf(a));
  EXPECT_EQ(b.convertContext(), &rec.ctx);
  // Assigned to itself through a reference, as a caller's alias would: nothing changes.
  CScaler& alias = b;
  b = alias;
  EXPECT_EQ(ScaleOf(b), ScaleOf(a));
  const void* pixels = a.workImage().data;
  // The methods' tables go with a move (the same buffers, nothing copied) ...
  const uint8_t* maps[] = {a.linearScaler().colorMap(), a.clheScaler().colorMap(), a.ddeScaler().colorMap(),
                           a.claheScaler().tileMap(0), a.claheScaler().tileMap(63)};
  CScaler c(std::move(a));
  EXPECT_EQ(c.workImage().data, pixels);
  EXPECT_EQ(a.workImage().data, nullptr);
  const uint8_t* moved[] = {c.linearScaler().colorMap(), c.clheScaler().colorMap(), c.ddeScaler().colorMap(),
                            c.claheScaler().tileMap(0), c.claheScaler().tileMap(63)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(moved[i], maps[i]) << i;
  CScaler d;
  d = std::move(c);
  EXPECT_EQ(d.linearScaler().colorMap(), maps[0]);
  EXPECT_EQ(d.claheScaler().tileMap(63), maps[4]);
  // ... and the scaler moved to works as the one copied before the move, in every method.
  Frame<uint16_t> g(EDataType::UInt16, 4, 2, {100, 900, 300, 700, 500, 200, 800, 400});
  for (ScaleMode mode : {ScaleMode::Linear, ScaleMode::PE, ScaleMode::DDE, ScaleMode::APE}) {
    b.setScaleMode(mode);
    d.setScaleMode(mode);
    SetImageStats(rois, 100.0, 900.0);
    b.Update(g.view(), rois);
    d.Update(g.view(), rois);
    std::vector<uint8_t> fromCopy(8, 0), fromMoved(8, 1);
    b.ToIndexed(g.view(), TypedImageView(fromCopy.data(), EDataType::UInt8, 4, 2));
    d.ToIndexed(g.view(), TypedImageView(fromMoved.data(), EDataType::UInt8, 4, 2));
    EXPECT_EQ(fromMoved, fromCopy) << int(mode);
    EXPECT_EQ(ScaleOf(d), ScaleOf(b)) << int(mode);
  }
  // A moved-from scaler takes a copy and works again.
  a = b;
  ASSERT_NE(a.claheScaler().tileMap(0), nullptr);
  std::vector<uint8_t> again(8, 2), fromCopy(8, 0);
  a.ToIndexed(g.view(), TypedImageView(again.data(), EDataType::UInt8, 4, 2));
  b.ToIndexed(g.view(), TypedImageView(fromCopy.data(), EDataType::UInt8, 4, 2));
  EXPECT_EQ(again, fromCopy);
}

// ---------------------------------------------------------------- display

namespace {

struct Palettes {
  Palettes() {
    for (int i = 0; i < 256; ++i) {
      rgb[i] = uint32_t(i | (255 - i) << 8 | (i ^ 0x5a) << 16);
      words[i] = 0xff000000u | uint32_t(i * 0x010203);
    }
  }
  tqa::SRGB rgb[256];
  uint32_t words[256];
};

// Destinations with rows longer than the pixels, filled with 0xee.
struct Outputs {
  Outputs(uint32_t w, uint32_t h)
      : indexed(16 * h, 0xee), rgb(32 * h, 0xee), rgba(8 * h, 0xeeeeeeeeu),
        indexedView(indexed.data(), EDataType::UInt8, w, h, 16),
        rgbView(rgb.data(), EDataType::RGB24, w, h, 32),
        rgbaView(rgba.data(), EDataType::RGBA32, w, h, 32) {}
  std::vector<uint8_t> indexed, rgb;
  std::vector<uint32_t> rgba;
  TypedImageView indexedView, rgbView, rgbaView;
};

}  // namespace

// The colour modes show one byte of an rgb24 frame, the frame itself, or an 8-bit frame,
// row by row at each view's row bytes; other sources write nothing.
TEST(ScalerDisplay, ColourModes) {
  const uint32_t w = 3, h = 2;
  std::vector<uint8_t> colour(2 * 12, 0);  // rows of 12 bytes: 3 pixels and 3 spare
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < 3 * w; ++x) colour[12 * y + x] = uint8_t(16 * y + x + 1);
  const TypedImageView rgb(colour.data(), EDataType::RGB24, w, h, 12);
  std::vector<uint8_t> grey{7, 8, 9, 0, 10, 11, 12, 0};
  const TypedImageView bytes(grey.data(), EDataType::UInt8, w, h, 4);
  Palettes pal;
  CScaler s;
  for (int c = 0; c < 3; ++c) {
    s.setScaleMode(ScaleMode(int(ScaleMode::Red) + c));
    Outputs o(w, h);
    s.ToIndexed(rgb, o.indexedView);
    s.ToRGB(rgb, o.rgbView, pal.rgb);
    s.ToRGBA(rgb, o.rgbaView, pal.words);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t v = colour[12 * y + 3 * x + c];
        EXPECT_EQ(o.indexed[16 * y + x], v);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(o.rgb[32 * y + 3 * x + k], k == c ? v : 0);
        EXPECT_EQ(o.rgba[8 * y + x], (uint32_t{v} << (8 * c)) + 0xff000000u);
      }
      EXPECT_EQ(o.indexed[16 * y + w], 0xee);
      EXPECT_EQ(o.rgba[8 * y + w], 0xeeeeeeeeu);
    }
    Outputs untouched(w, h);
    s.ToIndexed(bytes, untouched.indexedView);
    s.ToRGBA(bytes, untouched.rgbaView, pal.words);
    EXPECT_EQ(untouched.indexed[0], 0xee);
    EXPECT_EQ(untouched.rgba[0], 0xeeeeeeeeu);
  }
  s.setScaleMode(ScaleMode::RGB);
  Outputs o(w, h);
  s.ToIndexed(rgb, o.indexedView);
  EXPECT_EQ(o.indexed, std::vector<uint8_t>(16 * h, 0xee));
  s.ToRGB(rgb, o.rgbView, pal.rgb);
  s.ToRGBA(rgb, o.rgbaView, pal.words);
  EXPECT_EQ(std::memcmp(&o.rgb[32], &colour[12], 9), 0);
  EXPECT_EQ(o.rgba[8 + 2], 0xff000000u | 0x17u | 0x18u << 8 | 0x19u << 16);

  s.setScaleMode(ScaleMode::None);
  Outputs n(w, h);
  s.ToIndexed(bytes, n.indexedView);
  s.ToRGB(bytes, n.rgbView, pal.rgb);
  s.ToRGBA(bytes, n.rgbaView, pal.words);
  EXPECT_EQ(n.indexed[16 + 1], 11);
  EXPECT_EQ(n.rgb[32 + 3], 11);
  EXPECT_EQ(n.rgb[32 + 5], 11);
  EXPECT_EQ(n.rgba[8 + 1], 11u * 65793u + 0xff000000u);
  Outputs rgbIntoNone(w, h);
  s.ToRGB(rgb, rgbIntoNone.rgbView, pal.rgb);
  EXPECT_EQ(rgbIntoNone.rgb[0], 0xee);

  // No colour mode converts rgb48 frames.
  std::vector<uint16_t> wide(3 * w * h, 0x1234);
  const TypedImageView rgb48(wide.data(), EDataType::RGB48, w, h);
  for (int m = int(ScaleMode::Red); m <= int(ScaleMode::None); ++m) {
    s.setScaleMode(ScaleMode(m));
    Outputs none(w, h);
    s.ToIndexed(rgb48, none.indexedView);
    s.ToRGB(rgb48, none.rgbView, pal.rgb);
    s.ToRGBA(rgb48, none.rgbaView, pal.words);
    EXPECT_EQ(none.indexed, std::vector<uint8_t>(16 * h, 0xee)) << m;
    EXPECT_EQ(none.rgb, std::vector<uint8_t>(32 * h, 0xee)) << m;
    EXPECT_EQ(none.rgba, std::vector<uint32_t>(8 * h, 0xeeeeeeeeu)) << m;
  }
}

// The method modes read 16-bit frames through the map of the last update; an 8-bit source
// (which the methods would read past its end), a too small destination and a mode beyond
// the list (for indices) write nothing.
TEST(ScalerDisplay, MethodModes) {
  const uint32_t w = 3, h = 2;
  Recording rec(EUnit::Counts, EUnit::Counts);
  CRoiList rois;
  SetImageStats(rois, 100.0, 600.0);
  Frame<uint16_t> f(EDataType::UInt16, w, h, {100, 200, 300, 400, 500, 600});
  Palettes pal;
  for (ScaleMode mode : {ScaleMode::Linear, ScaleMode::PE, ScaleMode::DDE, ScaleMode::APE, ScaleMode(9)}) {
    SCOPED_TRACE(int(mode));
    CScaler s(&rec.ctx);
    s.setScaleMode(mode);
    s.Update(f.view(), rois);
    // What the method itself gives for the packed frame.
    std::vector<uint8_t> want(w * h);
    const uint16_t* px = f.pixels.data();
    switch (mode) {
      case ScaleMode::Linear: s.linearScaler().ToIndexed(px, w * h, want.data()); break;
      case ScaleMode::DDE: s.ddeScaler().ToIndexed(px, w * h, want.data()); break;
      case ScaleMode::APE: s.claheScaler().ToIndexed(px, w, h, w, want.data()); break;
      default: s.clheScaler().ToIndexed(px, w * h, want.data()); break;
    }
    Outputs o(w, h);
    s.ToIndexed(f.view(), o.indexedView);
    s.ToRGB(f.view(), o.rgbView, pal.rgb);
    s.ToRGBA(f.view(), o.rgbaView, pal.words);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t m = want[y * w + x];
        if (mode == ScaleMode(9))
          EXPECT_EQ(o.indexed[16 * y + x], 0xee);
        else
          EXPECT_EQ(o.indexed[16 * y + x], m);
        EXPECT_EQ(std::memcmp(&o.rgb[32 * y + 3 * x], &pal.rgb[m], 3), 0);
        // RGBA words are packed: W x H of them from the start.
        EXPECT_EQ(o.rgba[y * w + x], pal.words[m]);
      }
    }
    std::vector<uint8_t> small(w * h, 5);
    Outputs none(w, h);
    s.ToIndexed(TypedImageView(small.data(), EDataType::UInt8, w, h), none.indexedView);
    s.ToRGB(TypedImageView(small.data(), EDataType::UInt8, w, h), none.rgbView, pal.rgb);
    s.ToRGBA(TypedImageView(small.data(), EDataType::UInt8, w, h), none.rgbaView, pal.words);
    Outputs tooSmall(w, h);
    tooSmall.rgbView.height = h - 1;
    tooSmall.rgbaView.width = w - 1;
    s.ToRGB(f.view(), tooSmall.rgbView, pal.rgb);
    s.ToRGBA(f.view(), tooSmall.rgbaView, pal.words);
    EXPECT_EQ(none.indexed, std::vector<uint8_t>(16 * h, 0xee));
    EXPECT_EQ(none.rgb, std::vector<uint8_t>(32 * h, 0xee));
    EXPECT_EQ(none.rgba, std::vector<uint32_t>(8 * h, 0xeeeeeeeeu));
    EXPECT_EQ(tooSmall.rgb, std::vector<uint8_t>(32 * h, 0xee));
    EXPECT_EQ(tooSmall.rgba, std::vector<uint32_t>(8 * h, 0xeeeeeeeeu));
  }
}

// ---------------------------------------------------------------- XML

namespace {

std::vector<std::string> Attributes(tqa::CXMLFile::CNode* node) {
  std::vector<std::string> out;
  for (const auto& a : node->attribs.items) out.push_back(a.name + "=" + a.value);
  return out;
}

std::vector<std::string> ChildNames(tqa::CXMLFile::CNode* node) {
  std::vector<std::string> out;
  for (auto* c = node->firstChild; c != nullptr; c = c->next) out.push_back(c->name);
  return out;
}

// A workspace document whose cursor is on its root, which holds a "source" element.
void Workspace(tqa::CXMLFile& xml, const std::string& inner = "<source unit=\"Counts\"/>") {
  ASSERT_TRUE(xml.LoadFromString("<workspaceFileSettings>" + inner + "</workspaceFileSettings>"));
  ASSERT_TRUE(xml.FindFirst("workspaceFileSettings"));
}

}  // namespace

TEST(ScalerXml, TheDefaultSettingsWithACelsiusRange) {
  CScaler s;
  s.Reset(EDataType::UInt16);
  s.SetLevelAndSpanForUnit(C, 20.0, 35.0, true);
  tqa::CXMLFile xml;
  Workspace(xml);
  auto* root = xml.GetCurr();
  // Each replaced where it stood, or put after the first child; saved again, each is
  // there once.
  ASSERT_TRUE(s.SaveXml(xml));
  EXPECT_EQ(xml.GetCurr(), root);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"source", "levelAndSpan", "scaleOptions"}));
  ASSERT_TRUE(s.SaveXml(xml));
  EXPECT_EQ(xml.GetCurr(), root);
  std::vector<std::string> names = ChildNames(root);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"levelAndSpan", "scaleOptions", "source"}));
  auto* options = root->FindChild("scaleOptions");
  EXPECT_EQ(Attributes(options), (std::vector<std::string>{"mode=PE", "plateauP=2", "ddeSharpness=5", "linearIgnore=0",
                                                           "useLog=false", "lockScale=false"}));
  EXPECT_EQ(options->firstChild, nullptr);
  auto* las = root->FindChild("levelAndSpan");
  EXPECT_EQ(Attributes(las), (std::vector<std::string>{"mode=FromImage", "scaledMin=0", "scaledMax=1"}));
  auto* values = las->FindChild("levelAndSpanValues");
  ASSERT_NE(values, nullptr);
  std::vector<std::string> got;
  for (auto* v = values->firstChild; v != nullptr; v = v->next) {
    EXPECT_EQ(v->name, "levelAndSpanValue");
    for (const std::string& a : Attributes(v)) got.push_back(a);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"unit=TemperatureC", "min=20", "max=35", "unit=TemperatureK", "min=293.15",
                                           "max=308.15", "unit=TemperatureF", "min=68", "max=95", "unit=TemperatureR",
                                           "min=527.67", "max=554.67"}));

  // Read back into another scaler: the settings and the four stored ranges.
  CScaler t;
  t.setScaleMode(ScaleMode::APE);
  ASSERT_TRUE(t.LoadXml(xml));
  EXPECT_EQ(xml.GetCurr(), root);
  EXPECT_EQ(t.scaleMode(), ScaleMode::PE);
  double lo, hi;
  ASSERT_TRUE(t.GetLevelAndSpanForUnit(R, lo, hi));
  EXPECT_EQ(lo, 527.67);
  EXPECT_FALSE(t.levelAndSpan.stale[int(K)]);  // stored, not borrowed
  EXPECT_TRUE(t.levelAndSpan.stale[int(Counts)]);
}

TEST(ScalerXml, LockedScaleAndTheTailCount) {
  CScaler s;
  for (int i = 0; i < CScaler::kScaleSize; ++i) s.scale()[i] = 0.1f * float(i) - 3.0f;
  s.setLockScale(true);
  s.setIgnorePixels(3000000000u);
  s.setScaleMode(ScaleMode::DDE);
  s.setSharpness(200);
  s.setContrastLimit(70000);
  s.setLevelAndSpanMode(LevelAndSpanMode::Manual);
  s.SetScaledLevelAndSpan(0.125, 0.75);
  tqa::CXMLFile xml;
  Workspace(xml, "");
  ASSERT_TRUE(s.SaveXml(xml));
  auto* options = xml.Curr().FindChild("scaleOptions");
  EXPECT_EQ(options->GetAttribute("linearIgnore", ""), "-1294967296");
  auto* custom = options->FindChild("customScale");
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->value.substr(0, 4), "-3 -");
  EXPECT_EQ(std::count(custom->value.begin(), custom->value.end(), ' '), 256);

  CScaler t;
  ASSERT_TRUE(t.LoadXml(xml));
  EXPECT_EQ(t.ignorePixels(), 3000000000u);
  EXPECT_TRUE(t.lockScale());
  EXPECT_TRUE(t.claheScaler().lockScale());
  EXPECT_EQ(t.scaleMode(), ScaleMode::DDE);
  EXPECT_EQ(t.sharpness(), 200);
  EXPECT_EQ(t.contrastLimit(), 70000u);
  EXPECT_EQ(t.claheScaler().contrastLimit(), 70000u);
  EXPECT_EQ(t.levelAndSpanMode(), LevelAndSpanMode::Manual);
  EXPECT_EQ(ScaleOf(t), ScaleOf(s));  // every float back to its bits
  double lo, hi;
  t.GetScaledLevelAndSpan(lo, hi);
  EXPECT_EQ(lo, 0.125);
  EXPECT_EQ(hi, 0.75);
}

// Reading changes only what the document names.
TEST(ScalerXml, PartialAndOddDocuments) {
  auto loaded = [](const std::string& inner, CScaler& s) {
    tqa::CXMLFile xml;
    Workspace(xml, inner);
    auto* root = xml.GetCurr();
    EXPECT_TRUE(s.LoadXml(xml));
    EXPECT_EQ(xml.GetCurr(), root);
  };
  CScaler s;
  s.setContrastLimit(9);
  s.setIgnorePixels(4);
  Fill(s, 1.5f);
  loaded("<source/>", s);
  EXPECT_EQ(s.scaleMode(), ScaleMode::PE);
  loaded("<scaleOptions mode=\"DDE\"/>", s);
  EXPECT_EQ(s.scaleMode(), ScaleMode::DDE);
  EXPECT_EQ(s.contrastLimit(), 9u);
  EXPECT_EQ(s.ignorePixels(), 4u);
  EXPECT_FALSE(s.lockScale());
  loaded("<scaleOptions mode=\"Bogus\"/>", s);
  EXPECT_EQ(s.scaleMode(), ScaleMode::PE);

  std::string values256, values257;
  for (int i = 0; i < 257; ++i) (i < 256 ? values256 : values257) += (i ? " " : "") + std::to_string(i);
  values257 = values256 + " 256";
  loaded("<scaleOptions lockScale=\"true\"><customScale>" + values256 + "</customScale></scaleOptions>", s);
  EXPECT_TRUE(s.lockScale());
  EXPECT_EQ(s.scale()[0], 1.5f);  // 256 values: kept
  loaded("<scaleOptions lockScale=\"false\"><customScale>" + values257 + "</customScale></scaleOptions>", s);
  EXPECT_FALSE(s.lockScale());
  EXPECT_EQ(s.scale()[3], 1.5f);  // not locked: not read
  loaded("<scaleOptions lockScale=\"yes\"><customScale>" + values257 + "</customScale></scaleOptions>", s);
  EXPECT_EQ(s.scale()[3], 3.0f);

  // Values: equal to the stored ones leave a stale entry stale, an unknown unit is
  // Counts, and no other unit turns stale.
  s.SetLevelAndSpanForUnit(EIsothermUnit::Radiance, 1.0, 2.0, true);
  loaded("<levelAndSpan mode=\"FromActiveROI\"><levelAndSpanValues>"
         "<levelAndSpanValue unit=\"ObjectSignal\" min=\"0\" max=\"0\"/>"
         "<levelAndSpanValue unit=\"nonsense\" min=\"5\" max=\"6\"/>"
         "<levelAndSpanValue unit=\"counts\" min=\"7\" max=\"8\"/>"
         "</levelAndSpanValues></levelAndSpan>",
         s);
  EXPECT_EQ(s.levelAndSpanMode(), LevelAndSpanMode::FromActiveROI);
  EXPECT_TRUE(s.levelAndSpan.stale[int(EIsothermUnit::ObjectSignal)]);
  EXPECT_FALSE(s.levelAndSpan.stale[int(EIsothermUnit::Radiance)]);
  double lo, hi;
  ASSERT_TRUE(s.GetLevelAndSpanForUnit(Counts, lo, hi));
  EXPECT_EQ(lo, 7.0);  // the later element of a unit wins
  EXPECT_EQ(hi, 8.0);
  s.GetScaledLevelAndSpan(lo, hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 1.0);
}
