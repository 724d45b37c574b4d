#pragma once
// What a converter's measurement objects are made from, as bytes to compare from one
// Update to the next: each record as it saves itself (every field of it, bit for bit)
// after its valid flag, and the plain values beside them. Equal bytes make an equal
// measurement object, whose tables then still hold what a refill would write; a record
// that is missing counts as a marker of its own.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "tqa/memfile.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce::convert {

template <class T>
void AddValue(std::vector<uint8_t>& key, const T& v) {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
  const size_t at = key.size();
  key.resize(at + sizeof v);
  std::memcpy(key.data() + at, &v, sizeof v);
}

inline void AddValues(std::vector<uint8_t>& key, const std::vector<double>& values) {
  AddValue(key, values.size());
  for (double v : values) AddValue(key, v);
}

// A record that cannot save itself is not known by its bytes: false, and no key should
// then be taken as equal to another.
inline bool AddRecord(std::vector<uint8_t>& key, const IReduceObject* record) {
  AddValue(key, uint8_t{record != nullptr});
  if (record == nullptr) return true;
  AddValue(key, uint8_t{record->valid});
  CMemFile bytes;
  if (!record->Save(&bytes, 0)) return false;
  AddValue(key, bytes.size());
  key.insert(key.end(), bytes.data(), bytes.data() + bytes.size());
  return true;
}

}  // namespace tqa::reduce::convert
