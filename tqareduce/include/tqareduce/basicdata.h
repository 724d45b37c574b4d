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

  friend bool operator==(const SBasicData&, const SBasicData&) = default;
};

static_assert(sizeof(SBasicData) == SBasicData::kSize, "the record is packed bytes");

}  // namespace tqa
