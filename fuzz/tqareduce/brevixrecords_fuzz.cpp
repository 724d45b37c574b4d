// Arbitrary bytes as the payload of each Brevix record at the version they give and at
// each version a record knows: no fault; a record that loads saves, the saved payload
// loads again in the same byte order under the record's own version, and saving that
// gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "record_fuzz.h"
#include "tqareduce/brevixrecords.h"

namespace {

template <class T>
void LoadSaveLoad(const recordfuzz::SInput& in, uint32_t version) {
  tqa::CMemFile file = recordfuzz::Over(in.payload, in.size, in.swap);
  T record;
  if (!record.Load(&file, version, 0)) return;
  if (file.GetPosition() > static_cast<int64_t>(in.size)) std::abort();
  tqa::CMemFile first;
  first.swapBytes = in.swap;
  if (!record.Save(&first, 0) || first.GetSize() != T::kPayloadSize) std::abort();
  first.SeekToBegin();
  T again;
  if (!again.Load(&first, again.version, 0)) std::abort();
  tqa::CMemFile second;
  second.swapBytes = in.swap;
  if (!again.Save(&second, 0) || second.GetSize() != first.GetSize() ||
      std::memcmp(second.data(), first.data(), static_cast<size_t>(first.GetSize())) != 0)
    std::abort();
}

template <class T>
void EveryVersion(const recordfuzz::SInput& in) {
  for (uint32_t version : {in.version, 0x10000u, 0x10001u, 0x10002u}) LoadSaveLoad<T>(in, version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recordfuzz::SInput in;
  if (!recordfuzz::Split(data, size, in)) return 0;
  EveryVersion<tqa::reduce::CBrevixFactoryCalReduceObject>(in);
  EveryVersion<tqa::reduce::CBrevixCameraInfoReduceObject>(in);
  EveryVersion<tqa::reduce::CBrevixFusionCalReduceObject>(in);
  return 0;
}
