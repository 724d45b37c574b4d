// The display scaler's level and span per display unit: lookups across temperature
// scales, stores, the relative range and the carrying of a range across a change of
// unit through a conversion context.

#include <gtest/gtest.h>

#include "tqareduce/convertcontext.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/scaler.h"
#include "tqareduce/sourceinfo.h"

using tqa::ETempType;
using tqa::EUnit;
using namespace tqa::reduce;

namespace {

constexpr EIsothermUnit C = EIsothermUnit::TemperatureC, K = EIsothermUnit::TemperatureK,
                        F = EIsothermUnit::TemperatureF, R = EIsothermUnit::TemperatureR,
                        Counts = EIsothermUnit::Counts;

// A temperature recording in Celsius whose context shows the given scale.
struct TemperatureRecording {
  explicit TemperatureRecording(ETempType shown) {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = EUnit::TemperatureFactory;
    info->baseTempType = ETempType::Celsius;
    ctx.setReduceObjs(&objects);
    EXPECT_TRUE(ctx.SetUnit(EUnit::TemperatureFactory, shown));
  }
  CReduceObjectArray objects;
  CConvertContext ctx;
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
