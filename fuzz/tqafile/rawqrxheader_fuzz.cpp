// Arbitrary bytes as a container header for the in-place editor: load it, then on the
// same memory file grow the index, add, resize and remove an entry and store it. Whatever
// is stored loads again, with every end below 4 GiB and no more than 100 slots.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/seqqrxfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  auto f = tqa::CMemFile::Create();
  if (size > 0) f->Write(data, static_cast<uint32_t>(size));
  tqa::file::SRawQRXHeader h;
  if (!h.Load(f.get(), 0)) return 0;
  if (h.indexSlots > tqa::file::SRawQRXHeader::kMaxSlots || h.slots.size() != h.indexSlots) std::abort();
  h.FindEntry(1, 0xFFFF);
  uint32_t slots = 2;
  while (slots <= h.indexSlots) slots *= 2;
  if (h.CountFreeSlots() == 0 && slots <= tqa::file::SRawQRXHeader::kMaxSlots) h.GrowIndex(f.get(), slots);
  const int added = h.AddEntry(3846, 0, 100, 16);
  if (added >= 0 && f->Insert(h.base + h.slots[static_cast<size_t>(added)].dataOffset, 16)) {
    h.ResizeEntry(f.get(), added, 8);
    h.ResizeEntry(f.get(), 0, h.slots.empty() ? 0 : h.slots[0].dataSize / 2);
    h.RemoveEntry(f.get(), added);
  }
  if (h.Store(f.get())) {
    tqa::file::SRawQRXHeader again;
    if (!again.Load(f.get(), 0) || again.indexSlots != h.indexSlots) std::abort();
  }
  return 0;
}
