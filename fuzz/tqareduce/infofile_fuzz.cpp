// Arbitrary bytes as an info file, read in both byte orders: loading and scanning end
// without fault and agree on the blocks; every listed block lies behind the one before
// it; finishing a writable copy as a streaming file keeps its size and leaves it
// scannable with the same block positions.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "record_fuzz.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tqa::reduce;
  tqa::logger()->Clear();
  for (bool swap : {false, true}) {
    tqa::CMemFile file = recordfuzz::Over(data, size, swap);
    std::vector<SInfoFileBlock> scanned, loaded;
    const bool scanOk = ScanInfoFile(&file, scanned, 0);
    file.SeekToBegin();
    CReduceObjectArray array;
    const bool loadOk = LoadInfoFile(&file, array, loaded, 0);
    if (scanOk != loadOk || scanned.size() != loaded.size()) std::abort();
    for (size_t i = 0; i < scanned.size(); ++i) {
      if (scanned[i].headerPosition != loaded[i].headerPosition) std::abort();
      if (i > 0 && scanned[i].headerPosition <= scanned[i - 1].headerPosition) std::abort();
    }
    if (!scanOk) continue;

    uint32_t counts[] = {3, 1, 4, 1};
    tqa::Span<uint32_t> stream0(counts, 4);
    FinishQMSFile(&file, tqa::Span<tqa::Span<uint32_t>>(&stream0, 1), (data[0] & 1) != 0);
    if (file.GetSize() != static_cast<int64_t>(size)) std::abort();
    std::vector<SInfoFileBlock> after;
    file.SeekToBegin();
    // Patching keeps every size, and an open last block is closed at the end of the file.
    if (!ScanInfoFile(&file, after, 0) || after.size() != scanned.size()) std::abort();
    if (!after.empty() && after.back().size == kOpenBlockSize) std::abort();
    for (size_t i = 0; i < scanned.size(); ++i)
      if (after[i].headerPosition != scanned[i].headerPosition) std::abort();
  }
  return 0;
}
