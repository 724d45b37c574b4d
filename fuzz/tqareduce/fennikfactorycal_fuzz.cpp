// Arbitrary bytes as a Fennik factory-calibration payload of the version they give, the
// packed record with its table or the older typed fields. A table that loads is saved
// with it: the saved payload holds the record and both columns exactly.
#include "record_fuzz.h"
#include "tqareduce/fennikcal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recordfuzz::SInput in;
  if (!recordfuzz::Split(data, size, in)) return 0;
  if (!recordfuzz::LoadAndResave<tqa::reduce::CFennikFactoryCalReduceObject>(in)) return 0;
  tqa::CMemFile probe = recordfuzz::Over(in.payload, in.size, in.swap);
  tqa::reduce::CFennikFactoryCalReduceObject record;
  if (!record.Load(&probe, in.version, 0)) std::abort();
  const uint64_t expected = 512 + 16 * static_cast<uint64_t>(record.lutSize);
  if (record.lutColumn1.size() != record.lutColumn2.size() ||
      record.lutColumn1.size() != static_cast<size_t>(record.lutSize) ||
      static_cast<uint64_t>(recordfuzz::Saved(record, 0).GetSize()) != expected)
    std::abort();
  return 0;
}
