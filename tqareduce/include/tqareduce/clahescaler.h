#pragma once
// Contrast-limited adaptive histogram equalisation over a fixed grid of 8 x 8 tiles:
// every tile has its own plateau-limited map of all 65536 values, and a pixel's index
// is interpolated from the maps of the tiles whose centres surround it.
//
// The 64 maps (4 MiB) are allocated by the first unlocked update, so that a scaler whose
// host never picks this method holds none; each tile's histogram and cumulative histogram
// live only while the tile is equalised, in storage of the thread that does it. Before
// the first update the conversions give index 0.

#include <cstdint>
#include <memory>

#include "tqa/typeddata.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class TQAREDUCE_API CClaheScaler {
 public:
  static constexpr int kTiles = 8;

  CClaheScaler();
  CClaheScaler(const CClaheScaler& other);
  CClaheScaler& operator=(const CClaheScaler& other);
  // Moves hand the tables over; a moved-from method takes only assignment and destruction.
  CClaheScaler(CClaheScaler&& other) noexcept;
  CClaheScaler& operator=(CClaheScaler&& other) noexcept;
  ~CClaheScaler();

  // Unless locked, rebuilds the 64 tile maps from the tiles' histograms.
  void UpdateColorMap(const uint16_t* source, uint32_t width, uint32_t height, uint16_t lower,
                      uint16_t upper);

  void ToIndexed(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
                 uint8_t* destination) const;
  void ToRGB(const uint16_t* source, uint32_t width, uint32_t height, uint64_t pitch,
             uint8_t* destination, const SRGB* palette) const;
  void ToRGBA(const uint16_t* source, uint32_t width, uint32_t height, uint32_t* destination,
              const uint32_t* palette) const;

  // The map of tile t (row t / 8, column t % 8); null before the first update.
  const uint8_t* tileMap(int t) const { return maps_[t].get(); }
  uint32_t contrastLimit() const { return contrastLimit_; }
  void setContrastLimit(uint32_t limit) { contrastLimit_ = limit; }
  bool lockScale() const { return lockScale_; }
  void setLockScale(bool lock) { lockScale_ = lock; }

 private:
  template <class Store>
  void MapRows(const uint16_t* source, uint32_t width, uint32_t height, const Store& store) const;

  std::unique_ptr<uint8_t[]> maps_[kTiles * kTiles];
  uint32_t contrastLimit_ = 2;
  bool lockScale_ = false;
};

}  // namespace tqa::reduce
