/*
 * Gives a GPS data record its "no data" state and reverses the byte order of its multi-byte fields
 * in place.
 */
#include "tqareduce/gpsdata.h"

#include <cstring>

namespace tqa {

namespace {

// Byte reversal of one field in place, through memcpy so that floating-point fields turn
// around by their bits.
template <class Bits, class T>
void Reverse(T& field) noexcept {
  // The integer type supplies the bits, so it must be as wide as the field, such as uint64_t for a
  // double.
  static_assert(sizeof(Bits) == sizeof(T));
  Bits bits;
  std::memcpy(&bits, &field, sizeof bits);
  if constexpr (sizeof(Bits) == 2) bits = __builtin_bswap16(bits);
  if constexpr (sizeof(Bits) == 4) bits = __builtin_bswap32(bits);
  if constexpr (sizeof(Bits) == 8) bits = __builtin_bswap64(bits);
  std::memcpy(&field, &bits, sizeof bits);
}

}  // namespace

SGPSData::SGPSData() noexcept { invalidate(); }

void SGPSData::invalidate() noexcept {
  // The clearing must come first, since it also wipes the fields set below, whose unset value is
  // -1 and not zero.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  latitude = longitude = -1.0;
  f64At120 = f64At128 = -1.0;
  f32At32 = f32At64 = f32At76 = f32At80 = f32At84 = f32At136 = f32At140 = -1.0f;
  // Six bytes take in the terminating null.
  std::memcpy(mapDatum, "WGS84", 6);
  byteOrderMark = kByteOrderMark;
}

// Calling it twice restores the record. The mark is reversed along with the data, so it shows the
// order the fields are in. A new multi-byte field must be added here.
void SGPSData::swap() noexcept {
  Reverse<uint32_t>(validity);
  Reverse<uint64_t>(latitude);
  Reverse<uint64_t>(longitude);
  Reverse<uint32_t>(f32At32);
  Reverse<uint32_t>(u32At36);
  Reverse<uint32_t>(f32At64);
  Reverse<uint16_t>(i16At74);
  Reverse<uint32_t>(f32At76);
  Reverse<uint32_t>(f32At80);
  Reverse<uint32_t>(f32At84);
  Reverse<uint32_t>(u32At116);
  Reverse<uint64_t>(f64At120);
  Reverse<uint64_t>(f64At128);
  Reverse<uint32_t>(f32At136);
  Reverse<uint32_t>(f32At140);
  Reverse<uint16_t>(u16At176);
  Reverse<uint16_t>(byteOrderMark);
  Reverse<uint32_t>(u32At180);
}

}  // namespace tqa
