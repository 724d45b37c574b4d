// Arbitrary bytes as an Ospren factory-calibration payload of the version they give: the
// packed record from 0x10001 on, the typed fields before it.
#include "record_fuzz.h"
#include "tqareduce/osprencal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recordfuzz::SInput in;
  if (recordfuzz::Split(data, size, in)) recordfuzz::LoadAndResave<tqa::reduce::COsprenFactoryCalReduceObject>(in);
  return 0;
}
