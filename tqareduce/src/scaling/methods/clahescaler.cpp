#include "tqareduce/clahescaler.h"

#include <algorithm>
#include <vector>

#include "equalise.h"
#include "tqa/numcast.h"
#include "tqa/parallel.h"

namespace tqa::reduce {

using scale::kValues;

namespace {
constexpr int kT = CClaheScaler::kTiles;
constexpr int kTileCount = kT * kT;

// Where a pixel stands along one axis: between the centres of tiles `tile` and
// `tile + 1` at `weight`, or (in a border band, or when the axis is shorter than the
// grid) on tile `tile` alone.
struct AxisPlace {
  int tile = 0;
  bool blend = false;
  float weight = 0;
};

// The geometry of one axis of size n: tiles of n / 8 (the last takes the remainder)
// whose centres stand a half-tile band in from either border.
struct Axis {
  uint32_t n, tile, band;
  explicit Axis(uint32_t size) : n(size), tile(size >> 3), band(size >> 4) {}

  bool InBand(uint32_t p) const { return p < band || p >= n - band; }

  // `otherInBand`: the pixel lies in the other axis' band, where this axis takes the
  // tile under it (tiles counted from the border) rather than from the first centre.
  AxisPlace Place(uint32_t p, bool otherInBand) const {
    AxisPlace a;
    if (tile == 0) {
      // Shorter than the grid: every pixel lies in the last tile, which takes them all.
      a.tile = kT - 1;
      return a;
    }
    if (InBand(p)) {
      const uint32_t from = otherInBand ? p : (p > band ? p - band : 0);
      a.tile = static_cast<int>(std::min<uint32_t>(from / tile, kT - 1));
      return a;
    }
    a.tile = static_cast<int>(std::min<uint32_t>((p - band) / tile, kT - 2));
    a.blend = true;
    a.weight = static_cast<float>(p - tile * static_cast<uint32_t>(a.tile) - band) / static_cast<float>(tile);
    return a;
  }

  // Pixels [first, last) of tile t.
  uint32_t First(int t) const { return static_cast<uint32_t>(t) * tile; }
  uint32_t Last(int t) const { return t == kT - 1 ? n : (static_cast<uint32_t>(t) + 1) * tile; }
};

// A blended value as an index; widths that are not multiples of 16 put some pixels past
// the last centre, whose weights exceed 1 and whose blend may leave the index range.
inline uint8_t BlendIndex(float v) {
  return static_cast<uint8_t>(num::trunc_i32(std::clamp(v, 0.0f, 255.0f)));
}
}  // namespace

CClaheScaler::CClaheScaler() = default;

CClaheScaler::CClaheScaler(const CClaheScaler& other) : CClaheScaler() { *this = other; }

CClaheScaler& CClaheScaler::operator=(const CClaheScaler& other) {
  if (this == &other) return *this;
  for (int t = 0; t < kTileCount; ++t) {
    if (!other.maps_[t]) {
      maps_[t].reset();
      continue;
    }
    if (!maps_[t]) maps_[t].reset(new uint8_t[kValues]);
    std::copy_n(other.maps_[t].get(), kValues, maps_[t].get());
  }
  contrastLimit_ = other.contrastLimit_;
  lockScale_ = other.lockScale_;
  return *this;
}

CClaheScaler::CClaheScaler(CClaheScaler&& other) noexcept = default;
CClaheScaler& CClaheScaler::operator=(CClaheScaler&& other) noexcept = default;
CClaheScaler::~CClaheScaler() = default;

void CClaheScaler::UpdateColorMap(const uint16_t* source, uint32_t width, uint32_t height, uint16_t lower,
                                  uint16_t upper) {
  if (lockScale_) return;
  for (auto& map : maps_)
    if (!map) map.reset(new uint8_t[kValues]);
  const Axis ax(width), ay(height);
  tqa::parallel_for(0, kTileCount, [&](int64_t t) {
    // A tile's histogram and cumulative histogram serve its equalisation only: storage of
    // the thread that runs it, kept for its next tile.
    thread_local std::unique_ptr<uint32_t[]> scratch;
    if (!scratch) scratch.reset(new uint32_t[2 * kValues + 1]);
    uint32_t* hist = scratch.get();
    std::fill_n(hist, kValues, 0u);
    const int tr = static_cast<int>(t / kT), tc = static_cast<int>(t % kT);
    const uint32_t x0 = ax.First(tc), x1 = ax.Last(tc);
    for (uint32_t y = ay.First(tr); y < ay.Last(tr); ++y) {
      scale::CountClamped(source + uint64_t{y} * width + x0, x1 - x0, lower, upper, hist);
    }
    scale::Equalise(hist, contrastLimit_, lower, upper, hist + kValues, maps_[t].get(), nullptr);
  });
}

template <class Store>
void CClaheScaler::MapRows(const uint16_t* source, uint32_t width, uint32_t height, const Store& store) const {
  if (!maps_[0]) {
    // No update has made maps yet.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) store(y, x, uint8_t{0});
    return;
  }
  const Axis ax(width), ay(height);
  // A column's place depends only on whether the row lies in a band, so both are kept per
  // column, and the columns are cut into runs of one tile pair and one band state, each
  // mapped by a loop of its own case.
  struct Run {
    uint32_t first, last;
    AxisPlace place;  // the weight is the column's, read from `columns`
    bool inBand;
  };
  std::vector<AxisPlace> columns(2 * size_t{width});
  std::vector<Run> runs[2];
  for (int band = 0; band < 2; ++band) {
    for (uint32_t x = 0; x < width; ++x) {
      const AxisPlace p = ax.Place(x, band != 0);
      const bool inBand = ax.tile == 0 || ax.InBand(x);
      columns[size_t{width} * band + x] = p;
      std::vector<Run>& r = runs[band];
      if (!r.empty() && r.back().place.tile == p.tile && r.back().place.blend == p.blend && r.back().inBand == inBand) {
        r.back().last = x + 1;
      } else {
        r.push_back(Run{x, x + 1, p, inBand});
      }
    }
  }
  auto row = [&](int64_t yy) {
    const uint32_t y = static_cast<uint32_t>(yy);
    const int yBand = ay.tile == 0 || ay.InBand(y) ? 1 : 0;
    const AxisPlace rowPlaces[2] = {ay.Place(y, false), ay.Place(y, true)};
    const AxisPlace* across = columns.data() + size_t{width} * yBand;
    const uint16_t* in = source + uint64_t{y} * width;
    for (const Run& run : runs[yBand]) {
      const AxisPlace& py = rowPlaces[run.inBand];
      const int t = py.tile * kT + run.place.tile;
      const uint8_t* ma = maps_[t].get();
      if (!run.place.blend && !py.blend) {
        for (uint32_t x = run.first; x < run.last; ++x) store(y, x, ma[in[x]]);
      } else if (!run.place.blend) {
        const uint8_t* mc = maps_[t + kT].get();
        const float wy = py.weight;
        for (uint32_t x = run.first; x < run.last; ++x) {
          const uint16_t v = in[x];
          const int32_t a = ma[v], c = mc[v];
          store(y, x, BlendIndex(static_cast<float>(a) + wy * static_cast<float>(c - a)));
        }
      } else if (!py.blend) {
        const uint8_t* mb = maps_[t + 1].get();
        for (uint32_t x = run.first; x < run.last; ++x) {
          const uint16_t v = in[x];
          const int32_t a = ma[v], b = mb[v];
          store(y, x, BlendIndex(static_cast<float>(a) + across[x].weight * static_cast<float>(b - a)));
        }
      } else {
        const uint8_t *mb = maps_[t + 1].get(), *mc = maps_[t + kT].get(), *md = maps_[t + kT + 1].get();
        const float wy = py.weight;
        for (uint32_t x = run.first; x < run.last; ++x) {
          const uint16_t v = in[x];
          const int32_t a = ma[v], b = mb[v], c = mc[v], d = md[v];
          const float wx = across[x].weight;
          const float top = static_cast<float>(b - a) * wx + static_cast<float>(a);
          const float bottom = static_cast<float>(d - c) * wx + static_cast<float>(c);
          store(y, x, BlendIndex(top + wy * (bottom - top)));
        }
      }
    }
  };
  if (height == 1) {
    row(0);
  } else {
    tqa::parallel_for(0, height, row);
  }
}

void CClaheScaler::ToIndexed(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                             uint8_t* destination) const {
  MapRows(source, width, height,
          [&](uint32_t y, uint32_t x, uint8_t index) { destination[y * pitch + x] = index; });
}

void CClaheScaler::ToRGB(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                         uint8_t* destination, const SRGB* palette) const {
  MapRows(source, width, height, [&](uint32_t y, uint32_t x, uint8_t index) {
    std::memcpy(destination + y * pitch + 3 * uint64_t{x}, &palette[index], 3);
  });
}

void CClaheScaler::ToRGBA(const uint16_t* source, uint32_t width, uint32_t height, uint32_t* destination,
                          const uint32_t* palette) const {
  MapRows(source, width, height, [&](uint32_t y, uint32_t x, uint8_t index) {
    destination[uint64_t{y} * width + x] = palette[index];
  });
}

}  // namespace tqa::reduce
