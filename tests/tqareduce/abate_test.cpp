// Preset abatement: the defining cases of both kernels in both scan directions, table by
// table, and every kernel rule at random against numpy's float32 arithmetic
// (tests/peers/abate_cases.py).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "tqareduce/abate.h"

using tqa::EDataType;
using namespace tqa::reduce;

namespace {

constexpr uint8_t kIdentity[8] = {0, 1, 2, 3, 4, 5, 6, 7};
// Run's default: the element type of the frames.
constexpr EDataType kOwnType = EDataType(0x7FFFFFFF);

// One abatement call over frames of T, all presets' tables given per preset (empty: none).
template <class T>
struct Superframe {
  std::vector<std::vector<T>> frames = std::vector<std::vector<T>>(8);
  std::vector<std::vector<float>> gains = std::vector<std::vector<float>>(8);
  std::vector<std::vector<int16_t>> offsets = std::vector<std::vector<int16_t>>(8);
  std::vector<std::vector<uint32_t>> maps = std::vector<std::vector<uint32_t>>(8);
  bool active[8] = {};
  uint8_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  uint16_t low[8] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
  uint16_t high[8] = {15000, 15000, 15000, 15000, 15000, 15000, 15000, 15000};
  EAbateMode mode = AbateFirstBelowUpper;
  bool clamp = false;
  double lo = 0.0, hi = 16383.0;

  // Preset p active with these samples.
  Superframe& Frame(uint8_t p, std::vector<T> values) {
    frames[p] = std::move(values);
    active[p] = true;
    return *this;
  }

  bool Run(std::vector<T>& merged, std::vector<uint8_t>& map, EDataType type = kOwnType) const {
    const void* f[8];
    const float* g[8];
    const int16_t* o[8];
    const uint32_t* m[8];
    for (int p = 0; p < 8; ++p) {
      f[p] = frames[p].empty() ? nullptr : frames[p].data();
      g[p] = gains[p].empty() ? nullptr : gains[p].data();
      o[p] = offsets[p].empty() ? nullptr : offsets[p].data();
      m[p] = maps[p].empty() ? nullptr : maps[p].data();
    }
    if (type == kOwnType) type = std::is_same_v<T, float> ? EDataType::Flt32 : EDataType::UInt16;
    return Abate(type, f, static_cast<uint32_t>(merged.size()), merged.data(), map.data(), active, order, low, high,
                 mode, g, o, m, clamp, lo, hi);
  }
};

template <class T>
void Expect(const Superframe<T>& s, const std::vector<T>& values, const std::vector<uint8_t>& presets) {
  std::vector<T> merged(values.size(), T(77));
  std::vector<uint8_t> map(values.size() + 1, 99);
  ASSERT_TRUE(s.Run(merged, map));
  EXPECT_EQ(merged, values);
  EXPECT_EQ(std::vector<uint8_t>(map.begin(), map.end() - 1), presets);
  EXPECT_EQ(map.back(), 99);
}

}  // namespace

TEST(Abate, SelectionInBothDirections) {
  // Pixels: fits preset 0; preset 0 too high, preset 1 fits; neither fits.
  Superframe<uint16_t> s;
  s.Frame(0, {14000, 16000, 16000}).Frame(1, {1, 9000, 15500});
  Expect(s, {14000, 9000, 15500}, {0, 1, 1});

  // Backward with low limits 1000: preset 1 fits; neither fits, position 0 taken.
  Superframe<uint16_t> b;
  b.mode = AbateLastAboveLower;
  b.Frame(0, {3000, 500}).Frame(1, {1200, 800});
  Expect(b, {1200, 500}, {1, 0});
  b.mode = static_cast<EAbateMode>(0xFFFFFFFFu);  // any mode but 0 scans backward
  Expect(b, {1200, 500}, {1, 0});

  // The order decides which is examined first: 1 before 0, entries naming inactive
  // presets and numbers above 7 passed over.
  Superframe<uint16_t> o;
  const uint8_t order[8] = {3, 200, 1, 0, 9, 2, 255, 4};
  std::memcpy(o.order, order, 8);
  o.Frame(0, {100, 20000}).Frame(1, {200, 20001});
  Expect(o, {200, 20000}, {1, 0});
  o.mode = AbateLastAboveLower;
  Expect(o, {200, 20000}, {1, 0});  // from the end: preset 0, then 1, the fall-back

  // Limits compare the corrected value: a gain of 2 turns 8000 into 16000.
  Superframe<uint16_t> g;
  g.Frame(0, {8000}).Frame(1, {4000});
  g.gains[0] = {2.0f};
  Expect(g, {4000}, {1});

  // Per-preset limits, read by preset number.
  Superframe<uint16_t> l;
  l.high[2] = 100;
  l.Frame(2, {101}).Frame(5, {7});
  Expect(l, {7}, {5});

  // The same selections in the float kernel; NaN passes either test.
  Superframe<float> f;
  f.Frame(0, {14000.0f, 16000.0f, 16000.0f, NAN}).Frame(1, {1.0f, 9000.0f, 15500.0f, 3.0f});
  std::vector<float> merged(4);
  std::vector<uint8_t> map(4);
  ASSERT_TRUE(f.Run(merged, map));
  EXPECT_EQ(merged[0], 14000.0f);
  EXPECT_EQ(merged[1], 9000.0f);
  EXPECT_EQ(merged[2], 15500.0f);
  EXPECT_TRUE(std::isnan(merged[3]));
  EXPECT_EQ(map, (std::vector<uint8_t>{0, 1, 1, 0}));
  f.mode = AbateLastAboveLower;
  f.frames[1] = {NAN, 999.5f, 1000.0f, 2.0f};
  ASSERT_TRUE(f.Run(merged, map));
  EXPECT_TRUE(std::isnan(merged[0]));
  EXPECT_EQ(merged[1], 16000.0f);
  EXPECT_EQ(merged[2], 1000.0f);
  EXPECT_EQ(map, (std::vector<uint8_t>{1, 0, 1, 0}));
}

TEST(Abate, CorrectionRulesOfThe16BitKernel) {
  struct Case {
    const char* what;
    uint16_t sample;
    float gain;     // NaN: no gain table
    int16_t offset;  // with hasOffset
    bool hasOffset;
    bool clamp;
    uint16_t expected;
  };
  const float none = NAN;
  const Case cases[] = {
      {"gain and offset, rounded then offset", 3, 1.5f, -2, true, false, 3},
      {"gain and offset, clamped and rounded", 3, 1.5f, -2, true, true, 3},
      {"gain, half away from zero", 5, 0.5f, 0, false, false, 3},
      {"gain, negative half away from zero", 5, -0.5f, 0, false, false, 0xFFFD},
      {"gain clamped below", 5, -0.5f, 0, false, true, 0},
      {"gain clamped above", 10000, 2.0f, 0, false, true, 16383},
      {"gain without clamp, truncated low bits", 40000, 2.0f, 0, false, false, 14464},
      {"offset wraps without clamp", 65535, none, 10, true, false, 9},
      {"offset below zero wraps", 3, none, -5, true, false, 65534},
      {"offset clamped", 65535, none, 10, true, true, 16383},
      {"offset clamped below", 3, none, -5, true, true, 0},
      {"nothing, clamped", 20000, none, 0, false, true, 16383},
      {"nothing, not clamped", 20000, none, 0, false, false, 20000},
  };
  for (const Case& c : cases) {
    Superframe<uint16_t> s;
    s.high[0] = 65535;
    s.clamp = c.clamp;
    s.Frame(0, {c.sample});
    if (!std::isnan(c.gain)) s.gains[0] = {c.gain};
    if (c.hasOffset) s.offsets[0] = {c.offset};
    std::vector<uint16_t> merged(1);
    std::vector<uint8_t> map(1, 9);
    ASSERT_TRUE(s.Run(merged, map)) << c.what;
    EXPECT_EQ(merged[0], c.expected) << c.what;
    EXPECT_EQ(map[0], 0) << c.what;
  }
}

namespace {

// Pixel 3 reads sample, gain and offset at pixel 7; pixel 7 is its own.
template <class T>
void ExpectBadPixelReplaced(T last, T corrected) {
  Superframe<T> s;
  s.Frame(0, {0, 1, 2, 3, 4, 5, 6, last});
  s.gains[0] = std::vector<float>(8, 1.0f);
  s.gains[0][7] = 2.0f;
  s.offsets[0] = std::vector<int16_t>(8, 0);
  s.offsets[0][7] = 5;
  s.maps[0] = {0, 1, 2, 7, 4, 5, 6, 7};
  Expect(s, {0, 1, 2, corrected, 4, 5, 6, corrected}, std::vector<uint8_t>(8, 0));
}

}  // namespace

TEST(Abate, BadPixelMapsReadTheNamedPixel) {
  ExpectBadPixelReplaced<uint16_t>(100, 205);
  ExpectBadPixelReplaced<float>(100.25f, 205.5f);
}

TEST(Abate, FloatKernelClampsWithoutRounding) {
  Superframe<float> s;
  s.clamp = true;
  s.lo = -1.5;
  s.hi = 100.25;
  s.high[0] = 65535;
  s.Frame(0, {-7.0f, 3.4f, 1000.0f, NAN, -INFINITY});
  s.gains[0] = {1.0f, 1.5f, 1.0f, 1.0f, 1.0f};
  std::vector<float> merged(5);
  std::vector<uint8_t> map(5);
  ASSERT_TRUE(s.Run(merged, map));
  EXPECT_EQ(merged[0], -1.5f);
  EXPECT_EQ(merged[1], 3.4f * 1.5f);
  EXPECT_EQ(merged[2], 100.25f);
  EXPECT_TRUE(std::isnan(merged[3]));  // a NaN is not turned into a bound
  EXPECT_EQ(merged[4], -1.5f);
}

TEST(Abate, RefusalsWriteNothing) {
  Superframe<uint16_t> s;
  s.Frame(0, {1, 2});
  std::vector<uint16_t> merged = {7, 7};
  std::vector<uint8_t> map = {9, 9};
  for (const EDataType t : {EDataType::Int16, EDataType::Flt64, EDataType::UInt8, EDataType::RGB48, EDataType::None,
                            EDataType(-1)}) {
    EXPECT_FALSE(s.Run(merged, map, t)) << int(t);
  }
  // No preset takes part: none active, only order entries that name none, or an active
  // preset without a sub-frame.
  Superframe<uint16_t> idle;
  EXPECT_FALSE(idle.Run(merged, map));
  Superframe<uint16_t> unlisted;
  unlisted.Frame(0, {1, 2});
  std::memset(unlisted.order, 8, 8);
  EXPECT_FALSE(unlisted.Run(merged, map));
  Superframe<uint16_t> frameless;
  frameless.active[4] = true;
  EXPECT_FALSE(frameless.Run(merged, map));
  EXPECT_EQ(merged, (std::vector<uint16_t>{7, 7}));
  EXPECT_EQ(map, (std::vector<uint8_t>{9, 9}));
  // Count 0 with a preset taking part: true, nothing written.
  std::vector<uint16_t> none;
  EXPECT_TRUE(s.Run(none, map));
  EXPECT_EQ(map, (std::vector<uint8_t>{9, 9}));
  // Null table arrays mean no tables at all.
  const void* frames[8] = {s.frames[0].data()};
  EXPECT_TRUE(Abate(EDataType::UInt16, frames, 2, merged.data(), map.data(), s.active, kIdentity, s.low, s.high,
                    AbateFirstBelowUpper, nullptr, nullptr, nullptr, false, 0, 0));
  EXPECT_EQ(merged, (std::vector<uint16_t>{1, 2}));
}

namespace {

// A reader of the peer's little-endian case records.
class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  template <class T>
  T Get() {
    T v{};
    if (at_ + sizeof(T) > bytes_.size()) {
      ADD_FAILURE() << "peer output ends early";
      return v;
    }
    std::memcpy(&v, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  template <class T>
  std::vector<T> Many(size_t n) {
    std::vector<T> v(n);
    for (T& e : v) e = Get<T>();
    return v;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

template <class T>
void RunPeerCase(Cursor& in, size_t index) {
  Superframe<T> s;
  s.mode = static_cast<EAbateMode>(in.Get<uint32_t>());
  s.clamp = in.Get<uint8_t>() != 0;
  s.lo = in.Get<double>();
  s.hi = in.Get<double>();
  const uint32_t count = in.Get<uint32_t>();
  for (bool& a : s.active) a = in.Get<uint8_t>() != 0;
  for (uint8_t& o : s.order) o = in.Get<uint8_t>();
  for (uint16_t& l : s.low) l = in.Get<uint16_t>();
  for (uint16_t& h : s.high) h = in.Get<uint16_t>();
  uint8_t flags[8];
  for (uint8_t& f : flags) f = in.Get<uint8_t>();
  for (int p = 0; p < 8; ++p) {
    s.frames[p] = in.Many<T>(count);
    if (flags[p] & 1) s.gains[p] = in.Many<float>(count);
    if (flags[p] & 2) s.offsets[p] = in.Many<int16_t>(count);
    if (flags[p] & 4) s.maps[p] = in.Many<uint32_t>(count);
  }
  const std::vector<T> expected = in.Many<T>(count);
  const std::vector<uint8_t> expectedMap = in.Many<uint8_t>(count);
  std::vector<T> merged(count);
  std::vector<uint8_t> map(count);
  ASSERT_TRUE(s.Run(merged, map)) << "case " << index;
  ASSERT_EQ(0, std::memcmp(merged.data(), expected.data(), count * sizeof(T))) << "case " << index;
  ASSERT_EQ(map, expectedMap) << "case " << index;
}

}  // namespace

TEST(Abate, RandomCasesAgainstNumpy) {
  tqatest::TempDir dir;
  const std::string path = dir.file("cases.bin");
  tqatest::Peer("abate_cases.py", {path, "400"});
  const std::vector<uint8_t> bytes = tqatest::ReadFile(path);
  Cursor in(bytes);
  size_t cases = 0, floats = 0;
  while (!in.done() && !testing::Test::HasFatalFailure()) {
    if (in.Get<uint8_t>() == 0) {
      RunPeerCase<uint16_t>(in, cases);
    } else {
      RunPeerCase<float>(in, cases);
      ++floats;
    }
    ++cases;
  }
  EXPECT_EQ(cases, 400u);
  EXPECT_GT(floats, 100u);
}
