// Arbitrary bytes as an object parameters payload of the version they give; a record that
// loads also saves with the source byte forced.
#include "record_fuzz.h"
#include "tqareduce/objectparameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recordfuzz::SInput in;
  if (!recordfuzz::Split(data, size, in)) return 0;
  if (!recordfuzz::LoadAndResave<tqa::reduce::CObjectParametersReduceObject>(in)) return 0;
  tqa::reduce::CObjectParametersReduceObject record;
  tqa::CMemFile forced = recordfuzz::Saved(record, tqa::reduce::ForceSourceFlag);
  if (forced.GetSize() != 96 || forced.data()[8] != 1) std::abort();
  return 0;
}
