#pragma once
// A conversion context kept from frame to frame while the inputs of its converter change
// one at a time (object parameters, calibration, unit, scale, the preset in use), beside a
// context made afresh on the same records after each change: a table kept past a change
// of what it was built from gives other bits than the fresh one builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tqareduce/convertcontext.h"
#include "tqareduce/reduceobjectarray.h"

namespace followcheck {

struct SChange {
  std::string what;
  std::function<void()> apply;  // edits the records; nothing for a change of unit or preset
  tqa::EUnit unit;
  tqa::ETempType scale;
  uint8_t preset = 0;
  // Whether the frame's values change with it (a check that the case tests something).
  bool changesValues = true;
};

struct SOutput {
  std::vector<float> values;
  std::vector<uint8_t> status;
  bool operator==(const SOutput& o) const {
    return values.size() == o.values.size() &&
           std::memcmp(values.data(), o.values.data(), values.size() * sizeof(float)) == 0 && status == o.status;
  }
};

// n counts from first on in steps of step.
inline std::vector<uint16_t> Counts(size_t n, uint32_t first, uint32_t step) {
  std::vector<uint16_t> counts(n);
  for (size_t i = 0; i < n; ++i) counts[i] = static_cast<uint16_t>(first + step * i);
  return counts;
}

inline bool Frame(tqa::reduce::CConvertContext& c, uint8_t preset, const std::vector<uint16_t>& counts, SOutput& out) {
  bool presets[8] = {};
  presets[preset] = true;
  if (!c.Update(presets, 8, 0)) return false;
  out.values.assign(counts.size(), 0.0f);
  out.status.assign(counts.size(), 0xEE);
  return c.Convert(tqa::STypedData(const_cast<uint16_t*>(counts.data()), tqa::EDataType::UInt16),
                   tqa::STypedData(out.values.data(), tqa::EDataType::Flt32), out.status.data(),
                   static_cast<uint32_t>(counts.size()));
}

inline void ExpectTablesFollow(tqa::reduce::CReduceObjectArray& records, tqa::EUnit unit, tqa::ETempType scale,
                               const std::vector<uint16_t>& counts, const std::vector<SChange>& changes) {
  tqa::reduce::CConvertContext kept;
  kept.setReduceObjs(&records);
  ASSERT_TRUE(kept.SetUnit(unit, scale));
  SOutput before;
  ASSERT_TRUE(Frame(kept, 0, counts, before));
  uint8_t preset = 0;
  for (const SChange& c : changes) {
    SCOPED_TRACE(c.what);
    // The kept tables are built for the frame before the change.
    ASSERT_TRUE(Frame(kept, preset, counts, before));
    if (c.apply) c.apply();
    if (c.unit != kept.unit() || c.scale != kept.tempType()) {
      ASSERT_TRUE(kept.SetUnit(c.unit, c.scale));
    }
    preset = c.preset;
    SOutput got, want;
    ASSERT_TRUE(Frame(kept, preset, counts, got));
    tqa::reduce::CConvertContext fresh;
    fresh.setReduceObjs(&records);
    ASSERT_TRUE(fresh.SetUnit(c.unit, c.scale));
    ASSERT_TRUE(Frame(fresh, preset, counts, want));
    EXPECT_TRUE(got == want);
    if (c.changesValues) {
      EXPECT_FALSE(got == before) << "the change changes nothing: the case tests nothing";
    }
    // A second frame without a change gives the same again.
    SOutput again;
    ASSERT_TRUE(Frame(kept, preset, counts, again));
    EXPECT_TRUE(again == got);
  }
}

}  // namespace followcheck
