#pragma once
// The fields of the older, typed payload forms: each read with the stream's typed
// operation (byte-reversed when its flag says so) into a value of its own, and taken only
// when all of its bytes arrived, so that a payload cut short leaves the field it ends in
// as it was. Flags are whole bytes, set when not 0; texts are length-prefixed and never
// longer than what the stream still holds.

#include <cstdint>
#include <string>
#include <utility>

#include "tqa/guid.h"
#include "tqa/ifile.h"

namespace tqa::reduce::typed {

inline bool Get(IFile* f, int32_t& v) { return f->GetInt32(v); }
inline bool Get(IFile* f, uint8_t& v) { return f->GetUInt8(v); }
inline bool Get(IFile* f, uint16_t& v) { return f->GetUInt16(v); }
inline bool Get(IFile* f, uint32_t& v) { return f->GetUInt32(v); }
inline bool Get(IFile* f, int64_t& v) { return f->GetInt64(v); }
inline bool Get(IFile* f, float& v) { return f->GetFlt32(v); }
inline bool Get(IFile* f, double& v) { return f->GetFlt64(v); }
inline bool Get(IFile* f, SGuid& v) { return f->GetGUID(v); }
inline bool Get(IFile* f, std::string& v) { return f->GetString(v); }
inline bool Get(IFile* f, bool& v) {
  uint8_t byte = 0;
  if (!f->GetUInt8(byte)) return false;
  v = byte != 0;
  return true;
}

template <class T>
bool Read(IFile* file, T& field) {
  T value{};
  if (!Get(file, value)) return false;
  field = std::move(value);
  return true;
}

// Each field in turn, stopping at the first that is missing.
template <class... T>
bool ReadAll(IFile* file, T&... fields) {
  return (Read(file, fields) && ...);
}

}  // namespace tqa::reduce::typed
