// Arbitrary bytes as a field-of-view payload of the version they give.
#include "record_fuzz.h"
#include "tqareduce/fov.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recordfuzz::SInput in;
  if (recordfuzz::Split(data, size, in)) recordfuzz::LoadAndResave<tqa::reduce::CFOVReduceObject>(in);
  return 0;
}
