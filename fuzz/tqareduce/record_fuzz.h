#pragma once
// A record's Load over arbitrary bytes: the first four give the payload version
// (little-endian), the fifth the byte order (bit 0 set: the other one), the rest is the
// payload. No fault; a record that loads saves, the saved payload loads again under the
// record's own version, and saving that gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqareduce/reduceobject.h"

namespace recordfuzz {

struct SInput {
  uint32_t version = 0;
  bool swap = false;
  const uint8_t* payload = nullptr;
  size_t size = 0;
};

inline bool Split(const uint8_t* data, size_t size, SInput& in) {
  if (size < 5) return false;
  std::memcpy(&in.version, data, 4);
  in.swap = (data[4] & 1) != 0;
  in.payload = data + 5;
  in.size = size - 5;
  return true;
}

// A memory stream over the bytes, at its start, read in the given byte order.
inline tqa::CMemFile Over(const uint8_t* data, size_t size, bool swap) {
  tqa::CMemFile f;
  if (size > 0) f.Write(data, static_cast<uint32_t>(size));
  f.SeekToBegin();
  f.swapBytes = swap;
  return f;
}

inline tqa::CMemFile Saved(const tqa::reduce::IReduceObject& r, uint32_t flags) {
  tqa::CMemFile f;
  if (!r.Save(&f, flags)) std::abort();
  return f;
}

template <class T>
bool LoadAndResave(const SInput& in) {
  tqa::logger()->Clear();  // refusals are logged; the log must not grow over a run
  tqa::CMemFile file;
  if (in.size > 0) file.Write(in.payload, static_cast<uint32_t>(in.size));
  file.SeekToBegin();
  file.swapBytes = in.swap;
  T record;
  if (!record.Load(&file, in.version, 0)) return false;
  if (file.GetPosition() > static_cast<int64_t>(in.size)) std::abort();
  tqa::CMemFile first = Saved(record, 0);
  first.SeekToBegin();
  first.swapBytes = !in.swap;  // packed payloads ignore the flag
  T again;
  if (!again.Load(&first, again.version, 0)) std::abort();
  tqa::CMemFile second = Saved(again, 0);
  if (second.GetSize() != first.GetSize() ||
      std::memcmp(second.data(), first.data(), static_cast<size_t>(first.GetSize())) != 0)
    std::abort();
  return true;
}

}  // namespace recordfuzz
