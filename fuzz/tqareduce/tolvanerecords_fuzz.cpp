// Arbitrary bytes as a Tolvane factory-calibration or camera-information payload (bit 1
// of the fifth byte chooses), of the version and byte order the first five give. A
// record that loads saves; the saved payload loads again in the same byte order and
// saves the same bytes, and a factory calibration saves exactly what it read.
#include <cstdlib>
#include <cstring>

#include "record_fuzz.h"
#include "tqareduce/tolvanerecords.h"

namespace {

template <class T>
void Check(const recordfuzz::SInput& in, bool exact) {
  tqa::CMemFile file = recordfuzz::Over(in.payload, in.size, in.swap);
  T record;
  if (!record.Load(&file, in.version, 0)) return;
  const int64_t read = file.GetPosition();
  if (read > static_cast<int64_t>(in.size)) std::abort();
  tqa::CMemFile first;
  first.swapBytes = in.swap;
  if (!record.Save(&first, 0)) std::abort();
  if (exact && (first.GetSize() != read || std::memcmp(first.data(), in.payload, static_cast<size_t>(read)) != 0))
    std::abort();
  first.SeekToBegin();
  T again;
  if (!again.Load(&first, again.version, 0)) std::abort();
  tqa::CMemFile second;
  second.swapBytes = in.swap;
  if (!again.Save(&second, 0)) std::abort();
  if (second.GetSize() != first.GetSize() ||
      std::memcmp(second.data(), first.data(), static_cast<size_t>(first.GetSize())) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recordfuzz::SInput in;
  if (!recordfuzz::Split(data, size, in)) return 0;
  if ((data[4] & 2) != 0) {
    Check<tqa::reduce::CTolvaneCameraInfoReduceObject>(in, false);
  } else {
    Check<tqa::reduce::CTolvaneFactoryCalReduceObject>(in, true);
  }
  return 0;
}
