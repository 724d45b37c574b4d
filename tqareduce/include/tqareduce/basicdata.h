#pragma once
// The camera's basic-data record of the Brevix platform: 2428 bytes of geometry, object
// parameters, calibration constants, time stamp and trigger state that every frame of its
// infrared streams carries. It is kept as bytes, little-endian, and fields are read and
// written by offset; the records that hold it never interpret it.

#include <cstddef>
#include <cstdint>

#include "tqa/numcast.h"
#include "tqareduce/export.h"

namespace tqa {

struct TQAREDUCE_API SBasicData {
  static constexpr size_t kSize = 2428;

  uint8_t bytes[kSize] = {};

  // Fields lie at unaligned offsets; the caller keeps offset + sizeof(T) within kSize.
  template <class T>
  T Get(size_t offset) const noexcept {
    return num::load<T>(bytes + offset);
  }
  template <class T>
  void Set(size_t offset, T value) noexcept {
    num::store(bytes + offset, value);
  }

  // A record in the camera's native order holds 2 in its first uint16 (little-endian).
  bool IsNativeOrder() const noexcept { return Get<uint16_t>(0) == 2; }
  // Turns every 16- and 32-bit field of the record around, leaving the character and byte
  // fields as they are; its own inverse.
  void ByteSwap() noexcept;
  // The same over the first length bytes of a record laid out alike (the streams whose
  // frame headers are the record's first part): the fields that end within them.
  static void ByteSwap(uint8_t* record, size_t length) noexcept;

  friend bool operator==(const SBasicData&, const SBasicData&) = default;
};

static_assert(sizeof(SBasicData) == SBasicData::kSize, "the record is packed bytes");

}  // namespace tqa
