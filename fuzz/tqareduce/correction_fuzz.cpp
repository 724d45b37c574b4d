// Arbitrary bytes as a correction payload of the version they give.
#include "record_fuzz.h"
#include "tqareduce/correction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recordfuzz::SInput in;
  if (recordfuzz::Split(data, size, in)) recordfuzz::LoadAndResave<tqa::reduce::CCorrectionReduceObject>(in);
  return 0;
}
