#pragma once
// The GPS block as the sequence reader finds it in a file: 184 bytes in the byte order of
// that file, carried as they are. Only the validity, the two reference letters, latitude,
// longitude, the map datum and the byte-order mark are read within the kit; every other
// field is kept by its width so that swap() can turn the whole block around.
//
// A reader that loads a block calls isSwapped() and, when it says so, swap() before using
// it.

#include <cstddef>
#include <cstdint>

#include "tqareduce/export.h"

namespace tqa {

struct TQAREDUCE_API SGPSData {
  static constexpr uint16_t kByteOrderMark = 0x0035;

  // invalidate().
  SGPSData() noexcept;

  // Zeroes the block, then marks it invalid: the floating-point fields -1, the datum
  // "WGS84", the byte-order mark in the host's order.
  void invalidate() noexcept;
  bool isValid() const noexcept { return validity != 0; }
  // The block was stored in the other byte order.
  bool isSwapped() const noexcept { return byteOrderMark == 0x3500; }
  // Reverses every multi-byte field by its width; twice gives the block back.
  void swap() noexcept;

  // Fields named by their offset carry what the file holds; nothing reads them.
  uint32_t validity;
  uint8_t bytesAt4[4];
  // 'S' (either case) marks a southern latitude, 'W' a western longitude.
  char latitudeRef;
  uint8_t byteAt9;
  char longitudeRef;
  uint8_t bytesAt11[5];
  // Degrees.
  double latitude;
  double longitude;
  float f32At32;
  uint32_t u32At36;
  uint8_t bytesAt40[24];
  float f32At64;
  uint8_t bytesAt68[6];
  int16_t i16At74;
  float f32At76;
  float f32At80;
  float f32At84;
  // NUL-terminated.
  char mapDatum[20];
  uint8_t bytesAt108[8];
  uint32_t u32At116;
  double f64At120;
  double f64At128;
  float f32At136;
  float f32At140;
  uint8_t bytesAt144[32];
  uint16_t u16At176;
  uint16_t byteOrderMark;
  uint32_t u32At180;
};

static_assert(sizeof(SGPSData) == 184, "the block is stored whole, without padding");
static_assert(offsetof(SGPSData, latitude) == 16 && offsetof(SGPSData, i16At74) == 74 &&
              offsetof(SGPSData, mapDatum) == 88 && offsetof(SGPSData, f64At120) == 120 &&
              offsetof(SGPSData, byteOrderMark) == 178);

}  // namespace tqa
