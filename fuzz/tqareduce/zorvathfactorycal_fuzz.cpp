// Arbitrary bytes as a Zorvath factory-calibration payload of the version they give.
#include "record_fuzz.h"
#include "tqareduce/zorvathcal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recordfuzz::SInput in;
  if (recordfuzz::Split(data, size, in)) recordfuzz::LoadAndResave<tqa::reduce::CZorvathFactoryCalReduceObject>(in);
  return 0;
}
