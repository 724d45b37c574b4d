// Arbitrary bytes as a Zorvath camera-information payload read in the byte order they
// give (the version is not consulted). A record that loads saves, in the same order,
// exactly the 24 bytes it read: the floats are moved, never computed with.
#include <cstring>

#include "record_fuzz.h"
#include "tqareduce/zorvathcal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recordfuzz::SInput in;
  if (!recordfuzz::Split(data, size, in)) return 0;
  tqa::CMemFile file = recordfuzz::Over(in.payload, in.size, in.swap);
  tqa::reduce::CZorvathCameraInfoReduceObject record;
  const bool loaded = record.Load(&file, in.version, 0);
  if (loaded != (in.size >= 24)) std::abort();
  if (!loaded) return 0;
  tqa::CMemFile saved;
  saved.swapBytes = in.swap;
  if (!record.Save(&saved, 0) || saved.GetSize() != 24 || std::memcmp(saved.data(), in.payload, 24) != 0)
    std::abort();
  return 0;
}
