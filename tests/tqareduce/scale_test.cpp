#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/parallel.h"
#include "tqareduce/clahescaler.h"
#include "tqareduce/clhescaler.h"
#include "tqareduce/ddescaler.h"
#include "tqareduce/linearscaler.h"

namespace {

using tqa::reduce::CClaheScaler;
using tqa::reduce::CClheScaler;
using tqa::reduce::CDdeScaler;
using tqa::reduce::CLinearScaler;
using Image = std::vector<uint16_t>;

// Random images with structure: a slope across the frame, noise, and a few outliers.
Image RandomImage(uint32_t w, uint32_t h, uint32_t seed, uint32_t noise = 3000) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> n(0, noise);
  std::uniform_int_distribution<uint32_t> spike(0, 99);
  Image img(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = 1000 + x * 37 + y * 23 + n(rng);
      if (spike(rng) == 0) v += 20000;
      img[size_t{y} * w + x] = static_cast<uint16_t>(std::min<uint32_t>(v, 65535));
    }
  }
  return img;
}

// Runs tests/peers/scalers.py over the image; its output bytes.
std::vector<uint8_t> Peer(const std::string& mode, const Image& img, uint32_t w, uint32_t h,
                          const std::vector<long long>& params) {
  tqatest::TempDir dir;
  const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
  std::vector<uint8_t> bytes(img.size() * 2);
  if (!img.empty()) std::memcpy(bytes.data(), img.data(), bytes.size());
  tqatest::WriteFile(in, bytes);
  std::vector<std::string> args{mode, std::to_string(w), std::to_string(h), in, out};
  for (long long p : params) args.push_back(std::to_string(p));
  tqatest::Peer("scalers.py", args);
  return tqatest::ReadFile(out);
}

// The colour map and scale a peer wrote.
struct MapAndScale {
  std::vector<uint8_t> map;
  std::vector<uint16_t> scale;
};
MapAndScale Split(const std::vector<uint8_t>& bytes) {
  MapAndScale r;
  if (bytes.size() != 65536 + 257 * 2) return r;
  r.map.assign(bytes.begin(), bytes.begin() + 65536);
  r.scale.resize(257);
  std::memcpy(r.scale.data(), bytes.data() + 65536, 257 * 2);
  return r;
}

template <class S>
std::vector<uint16_t> ScaleOf(const S& s) {
  return {s.scale(), s.scale() + 257};
}
template <class S>
std::vector<uint8_t> MapOf(const S& s) {
  return {s.colorMap(), s.colorMap() + 65536};
}

// ---------------------------------------------------------------- linear

TEST(LinearScaler, Examples) {
  CLinearScaler s;
  // Uniform image, no tail: both limits at the value.
  Image flat(64, 500);
  s.UpdateColorMap(flat.data(), 8, 8, false, 0, 65535);
  EXPECT_EQ(s.scale()[0], 500);
  EXPECT_EQ(s.scale()[256], 500);
  for (int i = 0; i <= 256; ++i) ASSERT_EQ(s.scale()[i], 500) << i;
  for (int v : {0, 500, 65535}) EXPECT_EQ(s.colorMap()[v], 0);

  // Fixed limits 1000 and 2000.
  s.UpdateColorMap(flat.data(), 8, 8, true, 1000, 2000);
  const struct {
    int value, index;
  } fixed[] = {{0, 0}, {999, 0}, {1000, 0}, {1003, 0}, {1004, 1}, {1999, 255}, {2000, 255}, {65535, 255}};
  for (auto c : fixed) EXPECT_EQ(s.colorMap()[c.value], c.index) << c.value;
  EXPECT_EQ(s.scale()[0], 1000);
  EXPECT_EQ(s.scale()[1], 1003);
  EXPECT_EQ(s.scale()[128], 1500);
  EXPECT_EQ(s.scale()[255], 1996);
  EXPECT_EQ(s.scale()[256], 2000);

  // Tail of 10 with exactly 10 pixels at 0: the low end moves past them to 100; the high
  // end likewise drops the top 10 pixels.
  Image tails(1000, 0);
  for (size_t i = 10; i < tails.size(); ++i) tails[i] = static_cast<uint16_t>(100 + ((i - 10) * 3900) / 989);
  s.setIgnorePixels(10);
  s.UpdateColorMap(tails.data(), 100, 10, false, 0, 65535);
  EXPECT_EQ(s.scale()[0], 100);
  std::vector<uint16_t> sorted(tails);
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted.back(), 4000);
  EXPECT_LT(s.scale()[256], sorted.back());
  EXPECT_EQ(s.scale()[256], *std::prev(std::lower_bound(sorted.begin(), sorted.end(), sorted[sorted.size() - 10])));

  // A tail larger than the image: the image's own extremes.
  s.setIgnorePixels(5000);
  s.UpdateColorMap(tails.data(), 100, 10, false, 0, 65535);
  EXPECT_EQ(s.scale()[0], 0);
  EXPECT_EQ(s.scale()[256], 4000);
}

TEST(LinearScaler, LockKeepsMapScaleAndHistogram) {
  CLinearScaler s;
  const Image img = RandomImage(40, 30, 1);
  s.UpdateColorMap(img.data(), 40, 30, false, 0, 65535);
  const auto map = MapOf(s);
  const auto scale = ScaleOf(s);
  s.setLockScale(true);
  s.colorMap()[7] = 99;  // a caller's own map stays in force
  const Image other = RandomImage(40, 30, 2, 60000);
  s.UpdateColorMap(other.data(), 40, 30, false, 0, 65535);
  s.UpdateColorMap(other.data(), 40, 30, true, 5, 6);
  EXPECT_EQ(s.colorMap()[7], 99);
  s.colorMap()[7] = map[7];
  EXPECT_EQ(MapOf(s), map);
  EXPECT_EQ(ScaleOf(s), scale);
  // The histogram too: unlocking and a fixed update (which keeps it) then copying.
  s.setLockScale(false);
  CLinearScaler copy(s);
  copy.setIgnorePixels(0);
  copy.UpdateColorMap(img.data(), 40, 30, false, 0, 65535);
  EXPECT_EQ(MapOf(copy), map);
}

// The map and scale against numpy over random images, tails and limits.
TEST(LinearScaler, MatchesNumpy) {
  const struct {
    uint32_t w, h, seed, tail;
    uint16_t lo, hi;
    bool fixed;
  } cases[] = {
      {64, 48, 3, 0, 0, 65535, false},  {64, 48, 4, 25, 0, 65535, false}, {97, 31, 5, 300, 2000, 9000, false},
      {50, 50, 6, 3000, 0, 65535, false}, {20, 20, 7, 0, 1234, 54321, true}, {20, 20, 8, 0, 500, 400, true},
      {0, 5, 9, 4, 0, 65535, false},
  };
  for (const auto& c : cases) {
    const Image img = RandomImage(c.w, c.h, c.seed, 30000);
    CLinearScaler s;
    s.setIgnorePixels(c.tail);
    s.UpdateColorMap(img.data(), c.w, c.h, c.fixed, c.lo, c.hi);
    const auto want = Split(Peer("linear", img, c.w, c.h, {c.tail, c.lo, c.hi, c.fixed}));
    EXPECT_EQ(MapOf(s), want.map) << c.w << "x" << c.h << " tail " << c.tail;
    EXPECT_EQ(ScaleOf(s), want.scale) << c.w << "x" << c.h << " tail " << c.tail;
  }
}

// ---------------------------------------------------------------- conversions

// Every conversion form of a one-map scaler reads the map, with its pitch and palette.
template <class S>
void CheckConversions(S& s) {
  const uint32_t w = 5, h = 3;
  Image img(w * h);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint16_t>(i * 4000);
  for (int v = 0; v < 65536; ++v) s.colorMap()[v] = static_cast<uint8_t>((v * 7) >> 8);
  tqa::SRGB rgb[256];
  uint32_t words[256];
  for (int i = 0; i < 256; ++i) {
    rgb[i] = static_cast<uint32_t>(i | (255 - i) << 8 | (i ^ 0x5a) << 16);
    words[i] = 0xff000000u | static_cast<uint32_t>(i * 0x010203);
  }
  std::vector<uint8_t> idx(8 * h, 0xee), packed(w * h), colours(20 * h, 0xee);
  std::vector<uint32_t> rgba(w * h);
  s.ToIndexed(img.data(), w, h, 8, idx.data());
  s.ToIndexed(img.data(), uint64_t{w} * h, packed.data());
  s.ToRGB(img.data(), w, h, 20, colours.data(), rgb);
  s.ToRGBA(img.data(), uint64_t{w} * h, rgba.data(), words);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t want = s.colorMap()[img[y * w + std::min(x, w - 1)]];
      if (x >= w) {
        EXPECT_EQ(idx[y * 8 + x], 0xee) << "padding untouched";
        continue;
      }
      EXPECT_EQ(idx[y * 8 + x], want);
      EXPECT_EQ(packed[y * w + x], want);
      EXPECT_EQ(0, std::memcmp(&colours[y * 20 + 3 * x], &rgb[want], 3));
      EXPECT_EQ(rgba[y * w + x], words[want]);
    }
    EXPECT_EQ(colours[y * 20 + 15], 0xee);
  }
}

TEST(Scalers, ConversionsReadTheColourMap) {
  CLinearScaler linear;
  CheckConversions(linear);
  CClheScaler plateau;
  CheckConversions(plateau);
}

// ---------------------------------------------------------------- plateau

TEST(ClheScaler, Examples) {
  Image img;
  for (uint16_t v : {100, 200, 300}) img.insert(img.end(), 1000, v);
  for (uint32_t plateau : {2u, 1000u}) {
    CClheScaler s;
    s.setContrastLimit(plateau);
    s.UpdateColorMap(img.data(), 100, 30, 0, 65535);
    const struct {
      int from, to, index;
    } ranges[] = {{0, 100, 0}, {101, 200, 85}, {201, 300, 170}, {301, 65535, 255}};
    for (auto r : ranges) {
      for (int v = r.from; v <= r.to; ++v) ASSERT_EQ(s.colorMap()[v], r.index) << v << " plateau " << plateau;
    }
    for (int i = 0; i <= 256; ++i) {
      ASSERT_EQ(s.scale()[i], i <= 85 ? 100 : i <= 170 ? 200 : 300) << i;
    }
  }
  // Limits 150 and 250 fold the outer values onto them.
  CClheScaler s;
  s.UpdateColorMap(img.data(), 100, 30, 150, 250);
  EXPECT_EQ(s.scale()[0], 150);
  EXPECT_EQ(s.scale()[256], 250);
  for (auto [v, index] : {std::pair{150, 0}, {151, 85}, {200, 85}, {201, 170}, {250, 170}, {251, 255}}) {
    EXPECT_EQ(s.colorMap()[v], index) << v;
  }
  // No pixels, and plateau 0: all indices 0, the inner scale at 65535.
  for (auto [w, h, plateau, lo, hi] : {std::tuple{0u, 10u, 2u, 7, 9000}, {100u, 30u, 0u, 100, 300}}) {
    CClheScaler e;
    e.setContrastLimit(plateau);
    e.UpdateColorMap(img.data(), w, h, 0, 65535);
    if (w == 0) e.UpdateColorMap(img.data(), w, h, 7, 9000);
    EXPECT_EQ(MapOf(e), std::vector<uint8_t>(65536, 0));
    EXPECT_EQ(e.scale()[0], lo);
    EXPECT_EQ(e.scale()[256], hi);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(e.scale()[i], 65535) << i;
  }
  // Locked: nothing changes.
  s.setLockScale(true);
  const auto map = MapOf(s);
  const auto scale = ScaleOf(s);
  const Image other = RandomImage(30, 20, 3);
  s.UpdateColorMap(other.data(), 30, 20, 0, 65535);
  EXPECT_EQ(MapOf(s), map);
  EXPECT_EQ(ScaleOf(s), scale);
}

TEST(ClheScaler, MatchesNumpy) {
  const struct {
    uint32_t w, h, seed, noise, plateau;
    uint16_t lo, hi;
  } cases[] = {
      {64, 48, 11, 3000, 2, 0, 65535},    {64, 48, 12, 300, 2, 0, 65535}, {80, 60, 13, 30000, 7, 0, 65535},
      {33, 77, 14, 200, 1000000, 0, 65535}, {50, 40, 15, 3000, 3, 2500, 5000}, {40, 40, 16, 100, 0, 0, 65535},
      // Occupied values at the very ends of the range, and all pixels on one value.
      {50, 40, 17, 70000, 2, 0, 65535},   {30, 20, 18, 3000, 2, 0, 900},  {30, 20, 19, 3000, 2, 65535, 65535},
      {30, 20, 20, 3000, 5, 0, 0},
  };
  for (const auto& c : cases) {
    const Image img = RandomImage(c.w, c.h, c.seed, c.noise);
    CClheScaler s;
    s.setContrastLimit(c.plateau);
    s.UpdateColorMap(img.data(), c.w, c.h, c.lo, c.hi);
    const auto want = Split(Peer("plateau", img, c.w, c.h, {c.plateau, c.lo, c.hi}));
    EXPECT_EQ(MapOf(s), want.map) << c.w << "x" << c.h << " plateau " << c.plateau;
    EXPECT_EQ(ScaleOf(s), want.scale) << c.w << "x" << c.h << " plateau " << c.plateau;
  }
}

// ---------------------------------------------------------------- detail enhancement

TEST(EdgePreservingSmooth, MatchesNumpy) {
  const struct {
    uint32_t w, h, seed, noise;
  } cases[] = {{7, 7, 21, 3000}, {64, 48, 22, 3000}, {131, 9, 23, 800}, {9, 140, 24, 2500}, {6, 30, 25, 3000}};
  for (const auto& c : cases) {
    const Image img = RandomImage(c.w, c.h, c.seed, c.noise);
    Image got(img.size());
    tqa::reduce::EdgePreservingSmooth(img.data(), c.w, c.h, 3, 1000, got.data());
    const auto want = Peer("smooth", img, c.w, c.h, {3, 1000});
    ASSERT_EQ(want.size(), got.size() * 2);
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), want.size())) << c.w << "x" << c.h;
  }
}

TEST(DdeScaler, Examples) {
  // An isolated outlier keeps its value in the base layer.
  Image img = RandomImage(20, 20, 31, 200);
  img[10 * 20 + 10] = 30000;
  CDdeScaler s;
  s.UpdateColorMap(img.data(), 20, 20, 0, 65535);
  const auto* base = static_cast<const uint16_t*>(s.filteredImage().data);
  EXPECT_EQ(s.filteredImage().type, tqa::EDataType::UInt16);
  EXPECT_EQ(s.filteredImage().rowStride, 40u);
  EXPECT_EQ(base[10 * 20 + 10], 30000);

  // The detail term: d = M[s] - M[b], times sharpness / 2 truncated toward zero.
  for (int v = 0; v < 65536; ++v) s.colorMap()[v] = 100;
  s.colorMap()[img[0]] = 97;  // d = -3 unless the base maps to 97 as well
  s.colorMap()[base[0]] = 100;
  const struct {
    uint8_t sharpness;
    int index;
  } detail[] = {{5, 90}, {0, 97}, {1, 96}, {200, 0}};
  for (auto c : detail) {
    if (img[0] == base[0]) break;
    s.setSharpness(c.sharpness);
    uint8_t out = 0;
    s.ToIndexed(img.data(), 1, 1, 1, &out);  // another size: no base layer, no detail term
    EXPECT_EQ(out, 97);
    std::vector<uint8_t> all(img.size());
    s.ToIndexed(img.data(), img.size(), all.data());
    EXPECT_EQ(all[0], c.index) << int{c.sharpness};
  }
  ASSERT_NE(img[0], base[0]) << "the fixture needs a smoothed corner";
  s.colorMap()[img[0]] = 250;
  s.colorMap()[base[0]] = 10;
  s.setSharpness(5);
  uint32_t words[256];
  for (int i = 0; i < 256; ++i) words[i] = static_cast<uint32_t>(i);
  std::vector<uint32_t> rgba(img.size());
  s.ToRGBA(img.data(), img.size(), rgba.data(), words);
  EXPECT_EQ(rgba[0], 255u) << "clamped above";

  // Before any update there is no base layer: the index is M[s].
  CDdeScaler fresh;
  for (int v = 0; v < 65536; ++v) fresh.colorMap()[v] = static_cast<uint8_t>(v >> 8);
  std::vector<uint8_t> out(img.size());
  fresh.ToIndexed(img.data(), 20, 20, 20, out.data());
  for (size_t i = 0; i < img.size(); ++i) ASSERT_EQ(out[i], img[i] >> 8);
}

TEST(DdeScaler, SmallImagesAndLock) {
  // Below the window the base layer is the source and the output M[s].
  const Image img = RandomImage(6, 40, 32);
  CDdeScaler s;
  s.UpdateColorMap(img.data(), 6, 40, 0, 65535);
  EXPECT_EQ(0, std::memcmp(s.filteredImage().data, img.data(), img.size() * 2));
  std::vector<uint8_t> out(img.size());
  s.ToIndexed(img.data(), img.size(), out.data());
  for (size_t i = 0; i < img.size(); ++i) ASSERT_EQ(out[i], s.colorMap()[img[i]]);

  // Uniform image: index 0 everywhere, the scale pinned at the value.
  const Image flat(100, 777);
  s.UpdateColorMap(flat.data(), 10, 10, 0, 65535);
  EXPECT_EQ(s.colorMap()[777], 0);
  EXPECT_EQ(s.colorMap()[778], 255);
  for (int i : {0, 1, 2, 128, 255, 256}) EXPECT_EQ(s.scale()[i], 777) << i;

  // Locked: the base layer follows the image, the map stays.
  const Image a = RandomImage(30, 30, 33), b = RandomImage(30, 30, 34, 20000);
  s.UpdateColorMap(a.data(), 30, 30, 0, 65535);
  const auto map = MapOf(s);
  s.setLockScale(true);
  s.UpdateColorMap(b.data(), 30, 30, 0, 65535);
  EXPECT_EQ(MapOf(s), map);
  Image want(b.size());
  tqa::reduce::EdgePreservingSmooth(b.data(), 30, 30, 3, 1000, want.data());
  EXPECT_EQ(0, std::memcmp(s.filteredImage().data, want.data(), want.size() * 2));

  // A copy outlives its original.
  auto* original = new CDdeScaler(s);
  CDdeScaler copy(*original);
  delete original;
  EXPECT_EQ(MapOf(copy), map);
  std::vector<uint8_t> x(b.size()), y(b.size());
  copy.ToIndexed(b.data(), b.size(), x.data());
  s.ToIndexed(b.data(), b.size(), y.data());
  EXPECT_EQ(x, y);
}

// The map of the base layer equals the plateau equalisation of the smoothed image.
TEST(DdeScaler, MapIsThePlateauMapOfTheBaseLayer) {
  const Image img = RandomImage(64, 48, 35, 3000);
  CDdeScaler dde;
  dde.setContrastLimit(3);
  dde.UpdateColorMap(img.data(), 64, 48, 1500, 60000);
  Image base(img.size());
  std::memcpy(base.data(), dde.filteredImage().data, base.size() * 2);
  const auto want = Split(Peer("plateau", base, 64, 48, {3, 1500, 60000}));
  EXPECT_EQ(MapOf(dde), want.map);
  EXPECT_EQ(ScaleOf(dde), want.scale);
}

// ---------------------------------------------------------------- adaptive equalisation

// The indices of every pixel.
std::vector<uint8_t> Clahe(const CClaheScaler& s, const Image& img, uint32_t w, uint32_t h) {
  std::vector<uint8_t> out(size_t{w} * h);
  s.ToIndexed(img.data(), w, h, w, out.data());
  return out;
}

TEST(ClaheScaler, GeometryOf640x480) {
  const uint32_t w = 640, h = 480;
  Image img = RandomImage(w, h, 41, 5000);
  CClaheScaler s;
  s.UpdateColorMap(img.data(), w, h, 0, 65535);
  const auto out = Clahe(s, img, w, h);
  auto at = [&](uint32_t x, uint32_t y) { return out[size_t{y} * w + x]; };
  auto map = [&](int t, uint32_t x, uint32_t y) { return s.tileMap(t)[img[size_t{y} * w + x]]; };
  EXPECT_EQ(at(40, 30), map(0, 40, 30));
  EXPECT_EQ(at(120, 90), map(9, 120, 90));
  const int mean = (map(0, 80, 60) + map(1, 80, 60) + map(8, 80, 60) + map(9, 80, 60)) / 4;
  EXPECT_NEAR(at(80, 60), mean, 1);  // the float blend of four maps, truncated
  // Corners take one tile's value.
  for (auto [x, y, t] : {std::tuple{0u, 0u, 0}, {39u, 29u, 0}, {600u, 0u, 7}, {639u, 479u, 63}, {0u, 450u, 56}}) {
    EXPECT_EQ(at(x, y), map(t, x, y)) << x << "," << y;
  }
  // Tile maps: the lowest value of a tile maps to 0 and the maps rise.
  for (int t = 0; t < 64; ++t) {
    const uint8_t* m = s.tileMap(t);
    ASSERT_TRUE(std::is_sorted(m, m + 65536)) << t;
  }
}

// The maps come with the first unlocked update: a scaler never updated holds none, its
// copies neither, and converts every pixel to index 0.
TEST(ClaheScaler, MapsComeWithTheFirstUpdate) {
  const Image img = RandomImage(64, 48, 44);
  CClaheScaler fresh;
  EXPECT_EQ(fresh.tileMap(0), nullptr);
  EXPECT_EQ(Clahe(fresh, img, 64, 48), std::vector<uint8_t>(64 * 48, 0));
  fresh.setLockScale(true);
  fresh.UpdateColorMap(img.data(), 64, 48, 0, 65535);
  EXPECT_EQ(fresh.tileMap(63), nullptr);
  const CClaheScaler copy(fresh);
  EXPECT_EQ(copy.tileMap(0), nullptr);
  fresh.setLockScale(false);
  fresh.UpdateColorMap(img.data(), 64, 48, 0, 65535);
  for (int t = 0; t < 64; ++t) ASSERT_NE(fresh.tileMap(t), nullptr) << t;
  // A scaler without maps takes a copy's, and one with maps gives them up to a copy of
  // one without.
  CClaheScaler later;
  later = fresh;
  EXPECT_EQ(Clahe(later, img, 64, 48), Clahe(fresh, img, 64, 48));
  later = copy;
  EXPECT_EQ(later.tileMap(5), nullptr);
}

TEST(ClaheScaler, EdgeCases) {
  // Uniform image: index 0 everywhere.
  const Image flat(64 * 64, 3210);
  CClaheScaler s;
  s.UpdateColorMap(flat.data(), 64, 64, 0, 65535);
  EXPECT_EQ(Clahe(s, flat, 64, 64), std::vector<uint8_t>(64 * 64, 0));
  // Plateau 0: all maps zero.
  const Image img = RandomImage(64, 64, 42);
  s.setContrastLimit(0);
  s.UpdateColorMap(img.data(), 64, 64, 0, 65535);
  for (int t = 0; t < 64; ++t) ASSERT_EQ(*std::max_element(s.tileMap(t), s.tileMap(t) + 65536), 0) << t;
  // Locked: every table stays.
  s.setContrastLimit(2);
  s.UpdateColorMap(img.data(), 64, 64, 0, 65535);
  const auto before = Clahe(s, img, 64, 64);
  s.setLockScale(true);
  s.UpdateColorMap(flat.data(), 64, 64, 0, 65535);
  EXPECT_EQ(Clahe(s, img, 64, 64), before);
  // A copy outlives its original.
  auto* original = new CClaheScaler(s);
  CClaheScaler copy(*original);
  delete original;
  EXPECT_EQ(Clahe(copy, img, 64, 64), before);

  // Images narrower or lower than the grid: the last tile takes every pixel of that
  // dimension, and pixels there take its map with weight 0.
  for (auto [w, h] : {std::pair{5u, 40u}, {40u, 3u}, {1u, 1u}, {7u, 7u}}) {
    const Image small = RandomImage(w, h, 43 + w, 20000);
    CClaheScaler c;
    c.UpdateColorMap(small.data(), w, h, 0, 65535);
    const auto out = Clahe(c, small, w, h);
    for (int t = 0; t < 64; ++t) {
      const bool holds = (w >= 8 || t % 8 == 7) && (h >= 8 || t / 8 == 7);
      if (!holds) {
        ASSERT_EQ(*std::max_element(c.tileMap(t), c.tileMap(t) + 65536), 0) << w << "x" << h << " tile " << t;
      }
    }
    if (w < 8 && h < 8) {
      for (size_t i = 0; i < small.size(); ++i) ASSERT_EQ(out[i], c.tileMap(63)[small[i]]);
    }
  }
}

// A width of 100 makes the last tile column 16 wide while centres stand 12 apart: columns
// 90 to 93 blend tiles 6 and 7 with weights up to 1.25, which would leave 0-255 unless the
// blend is clamped.
TEST(ClaheScaler, BlendBeyondTheLastCentreIsClamped) {
  const uint32_t w = 100, h = 64;
  Image img(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Tile column 6 (72-83) at or above 5000, tile column 7 (84-99) below it.
      uint16_t v = static_cast<uint16_t>(x < 72 ? 3000 + x : x < 84 ? 5000 + 100 * (x - 72) + y : 1000 + x + y);
      img[size_t{y} * w + x] = v;
    }
  }
  img[20 * w + 92] = 5000;  // lowest of tile 6's values, highest of tile 7's
  img[40 * w + 91] = 4999;  // just below all of tile 6, highest but one of tile 7's
  CClaheScaler s;
  s.UpdateColorMap(img.data(), w, h, 0, 65535);
  ASSERT_EQ(s.tileMap(8 * 2 + 6)[5000], 0);
  ASSERT_GE(s.tileMap(8 * 2 + 7)[5000], 250);
  const auto out = Clahe(s, img, w, h);
  EXPECT_EQ(out[20 * w + 92], 255) << "0 + 14/12 x 250 and more";
  // And below 0: a map of 255 in tile 6 against a lower one in tile 7 at weight 13/12.
  const uint16_t high = 65000;
  img[28 * w + 91] = high;  // above tile 6's values: 255 there; tile 7 holds it once
  s.UpdateColorMap(img.data(), w, h, 0, 65535);
  ASSERT_EQ(s.tileMap(8 * 3 + 6)[high], 255);
  const auto out2 = Clahe(s, img, w, h);
  const int b = s.tileMap(8 * 3 + 7)[high];
  const float wx = 13.0f / 12.0f;
  const float want = 255.0f + wx * static_cast<float>(b - 255);
  EXPECT_EQ(out2[28 * w + 91], std::clamp(static_cast<int>(want), 0, 255));
  EXPECT_EQ(out2[20 * w + 92], 255);
}

// The palette forms write the palette entries of the index.
TEST(ClaheScaler, ColourForms) {
  const uint32_t w = 48, h = 32;
  const Image img = RandomImage(w, h, 44);
  CClaheScaler s;
  s.UpdateColorMap(img.data(), w, h, 0, 65535);
  tqa::SRGB rgb[256];
  uint32_t words[256];
  for (int i = 0; i < 256; ++i) {
    rgb[i] = static_cast<uint32_t>(i * 0x030507);
    words[i] = 0xff000000u | static_cast<uint32_t>(i * 0x010203);
  }
  const auto idx = Clahe(s, img, w, h);
  std::vector<uint8_t> colours(size_t{w} * 3 * h + 7 * h, 0xee);
  std::vector<uint32_t> rgba(size_t{w} * h);
  s.ToRGB(img.data(), w, h, w * 3 + 7, colours.data(), rgb);
  s.ToRGBA(img.data(), w, h, rgba.data(), words);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t i = idx[size_t{y} * w + x];
      ASSERT_EQ(0, std::memcmp(&colours[size_t{y} * (w * 3 + 7) + 3 * x], &rgb[i], 3));
      ASSERT_EQ(rgba[size_t{y} * w + x], words[i]);
    }
    ASSERT_EQ(colours[size_t{y} * (w * 3 + 7) + w * 3], 0xee);
  }
}

// Every value once within its tile (so that OpenCV's cumulative counts, which include the
// value itself, differ from ours by less than a level), the tiles over overlapping ranges
// so that neighbouring maps differ.
Image DistinctPerTile(uint32_t w, uint32_t h) {
  const uint32_t tw = w / 8, th = h / 8;
  Image img(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t tc = x / tw, tr = y / th, j = (y % th) * tw + (x % tw);
      const uint32_t base = ((tc * 3 + tr * 5) % 14) * 3500;
      img[size_t{y} * w + x] = static_cast<uint16_t>(base + ((j * 5743) & 8191));
    }
  }
  return img;
}

// Against OpenCV's CLAHE without clipping, at sizes that are multiples of 16.
TEST(ClaheScaler, MatchesOpenCV) {
  for (auto [w, h] : {std::pair{640u, 512u}, {256u, 160u}, {128u, 128u}}) {
    const Image img = DistinctPerTile(w, h);
    CClaheScaler s;
    s.setContrastLimit(UINT32_MAX);
    s.UpdateColorMap(img.data(), w, h, 0, 65535);
    const auto ours = Clahe(s, img, w, h);
    const auto bytes = Peer("clahe", img, w, h, {});
    ASSERT_EQ(bytes.size(), img.size() * 2);
    std::vector<uint16_t> ocv(img.size());
    std::memcpy(ocv.data(), bytes.data(), bytes.size());
    int worst = 0;
    for (size_t i = 0; i < img.size(); ++i) {
      const int want = static_cast<int>(std::lround(ocv[i] / 257.0));
      worst = std::max(worst, std::abs(ours[i] - want));
    }
    EXPECT_LE(worst, 2) << w << "x" << h;
  }
}

// ---------------------------------------------------------------- threads

// The parallel scalers give the same bits at every concurrency.
TEST(Scalers, SameBitsAtEveryConcurrency) {
  const uint32_t w = 203, h = 117;
  const Image img = RandomImage(w, h, 51, 4000);
  std::vector<uint8_t> dde1, clahe1;
  for (unsigned p : {1u, 2u, 3u, 8u}) {
    tqa::set_parallel_concurrency(p);
    CDdeScaler dde;
    dde.UpdateColorMap(img.data(), w, h, 0, 65535);
    std::vector<uint8_t> d(img.size());
    dde.ToIndexed(img.data(), w, h, w, d.data());
    CClaheScaler clahe;
    clahe.UpdateColorMap(img.data(), w, h, 0, 65535);
    const auto c = Clahe(clahe, img, w, h);
    if (p == 1) {
      dde1 = d;
      clahe1 = c;
    } else {
      EXPECT_EQ(d, dde1) << "concurrency " << p;
      EXPECT_EQ(c, clahe1) << "concurrency " << p;
    }
  }
  tqa::set_parallel_concurrency(0);
}

}  // namespace
