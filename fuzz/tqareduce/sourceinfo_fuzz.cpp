// Arbitrary bytes as a source info payload of the version they give, and as a stored
// record patched in place: the patches write inside the record's first 2048 bytes only and
// refuse what does not fit.
#include <vector>

#include "record_fuzz.h"
#include "tqareduce/sourceinfo.h"

using tqa::reduce::CSourceInfoReduceObject;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recordfuzz::SInput in;
  if (!recordfuzz::Split(data, size, in)) return 0;
  recordfuzz::LoadAndResave<CSourceInfoReduceObject>(in);

  // The payload as a record in memory, with the counts taken from its start; the guard
  // bytes behind it must stay as they are.
  std::vector<uint8_t> record(in.payload, in.payload + in.size);
  const size_t used = record.size();
  record.resize(used + 64, 0xA5);
  std::vector<uint32_t> counts(8);
  for (size_t i = 0; i < counts.size() && 4 * i + 4 <= in.size; ++i) std::memcpy(&counts[i], in.payload + 4 * i, 4);
  const uint8_t count = static_cast<uint8_t>(in.version & 0xF);
  const bool fits = used >= 2048;
  if (CSourceInfoReduceObject::UpdateNumFrames(record.data(), static_cast<uint32_t>(used), counts.data(), count) !=
      (fits && count <= 8))
    std::abort();
  if (CSourceInfoReduceObject::UpdatePacketing(record.data(), static_cast<uint32_t>(used), 1, 2, 3) != fits)
    std::abort();
  for (size_t i = used; i < record.size(); ++i)
    if (record[i] != 0xA5) std::abort();
  return 0;
}
