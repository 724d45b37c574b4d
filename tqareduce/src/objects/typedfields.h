#pragma once
// The fields of the older, typed payload forms: each read with the stream's typed
// operation (byte-reversed when its flag says so) into a value of its own, and taken only
// when all of its bytes arrived, so that a payload cut short leaves the field it ends in
// as it was. Flags are whole bytes, set when not 0; texts are length-prefixed and never
// longer than what the stream still holds.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tqa/guid.h"
#include "tqa/ifile.h"

namespace tqa::reduce::typed {

inline bool Get(IFile* f, int16_t& v) { return f->GetInt16(v); }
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

// Each element of an array in turn, stopping at the first that is missing.
template <class T, size_t N>
bool ReadEach(IFile* file, T (&values)[N]) {
  for (auto& v : values)
    if (!Read(file, v)) return false;
  return true;
}

// A text field as raw bytes of its width: all of them, or nothing taken. The text may
// lack a terminator; readers of the field bound it by its width.
template <size_t N>
bool ReadText(IFile* file, char (&text)[N]) {
  char bytes[N] = {};
  if (!file->ReadBytes(bytes, N)) return false;
  std::memcpy(text, bytes, N);
  return true;
}

// The typed payloads whose one list of fields serves both directions: a record writes
// `bool Fields(Self& r, Io& io) { return io(r.a) && io(r.b) && io.Block(r.c, n); }` once
// and hands it a Loader or a Saver. Numbers follow the stream's byte-order flag, blocks
// go as they are held, and a flag is one byte, written 0 or 1 and read set only when it
// is 1 (these payloads never held another value there).
class Loader {
 public:
  explicit Loader(IFile* file) : file_(file) {}
  template <class T>
  bool operator()(T& field) {
    return Read(file_, field);
  }
  bool operator()(bool& field) {
    bool value = false;
    if (!file_->GetBool(value)) return false;
    field = value;
    return true;
  }
  // All size bytes or the block unchanged.
  bool Block(void* field, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    if (file_->Read(bytes.data(), size) != size) return false;
    std::memcpy(field, bytes.data(), size);
    return true;
  }

 private:
  IFile* file_;
};

class Saver {
 public:
  explicit Saver(IFile* file) : file_(file) {}
  bool operator()(bool field) { return file_->PutBool(field); }
  bool operator()(uint16_t field) { return file_->PutUInt16(field); }
  bool operator()(int32_t field) { return file_->PutInt32(field); }
  bool operator()(float field) { return file_->PutFlt32(field); }
  bool operator()(double field) { return file_->PutFlt64(field); }
  bool operator()(uint8_t field) { return file_->PutUInt8(field); }
  bool operator()(uint32_t field) { return file_->PutUInt32(field); }
  bool Block(const void* field, uint32_t size) { return file_->Write(field, size) == size; }

 private:
  IFile* file_;
};

// The same list run to zero every field: a record's Default.
struct Clearer {
  template <class T>
  bool operator()(T& field) {
    field = T{};
    return true;
  }
  bool Block(void* field, uint32_t size) {
    std::memset(field, 0, size);
    return true;
  }
};

}  // namespace tqa::reduce::typed
