#pragma once
// The header keys of the three camera platforms' factory calibrations ("uv", "wfc",
// "ofc"): one table per record, in the order the writer puts them, so that reading and
// writing name and convert every field alike. Each key is stored per preset (the name
// followed by "_" and the preset digit).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tqareduce/fennikcal.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/tolvanerecords.h"

namespace tqa::file::kvmov {

// The field's type and the text form it is written in.
enum class EPlatformField : int32_t {
  Double,   // 64-bit float: the shortest text that reads back as the double
  Widened,  // 32-bit float widened to 64 bits, then as Double
  Float,    // 32-bit float: the shortest text that reads back as the float
  Int32,
  UInt32,
  UInt16,
};

template <class Record>
struct SPlatformKey {
  const char* name;
  EPlatformField field;
  void* (*at)(Record&);
  bool optional = false;  // an absent key reads as 0 and leaves the record valid
};

std::span<const SPlatformKey<reduce::SFennikFactoryCal>> FennikKeys();
std::span<const SPlatformKey<reduce::CTolvaneFactoryCalReduceObject>> TolvaneKeys();
std::span<const SPlatformKey<reduce::SOsprenFactoryCal>> OsprenKeys();

// The text of a field of that kind.
std::string PlatformFieldText(EPlatformField field, const void* value);
// The field from a key's text; false, the field unchanged, for a text that is no number
// of the field's type or lies outside its range.
bool ReadPlatformField(EPlatformField field, std::string_view text, void* value);

template <class Record>
std::string PlatformKeyText(const SPlatformKey<Record>& key, const Record& record) {
  return PlatformFieldText(key.field, key.at(const_cast<Record&>(record)));
}

template <class Record>
bool ReadPlatformKey(const SPlatformKey<Record>& key, std::string_view text, Record& record) {
  return ReadPlatformField(key.field, text, key.at(record));
}

}  // namespace tqa::file::kvmov
