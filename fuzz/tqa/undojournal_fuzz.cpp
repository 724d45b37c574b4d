// Arbitrary bytes as an undo journal beside a file: the reader must refuse or accept it
// without reading out of bounds or allocating past what it holds, the fit must judge the
// file without fault, and a journal that fits as a change cut short must put the file
// back to the length it names (a whole journal holds every byte of the range it cuts off
// or appends, so that length is bounded by what it holds).
//
// Input: uint32 (little-endian) the file's length n, then n bytes of the file (as many as
// there are), then the journal.
#include <cstdint>
#include <cstring>
#include <string>

#include "tqa/memfile.h"
#include "updates/undojournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t n = 0;
  std::memcpy(&n, data, 4);
  data += 4;
  size -= 4;
  const size_t fileBytes = n < size ? n : size;
  tqa::CMemFile file, journal;
  if (file.Write(data, static_cast<uint32_t>(fileBytes)) != fileBytes) return 0;
  if (journal.Write(data + fileBytes, static_cast<uint32_t>(size - fileBytes)) != size - fileBytes) return 0;
  tqa::detail::SUndoJournal checked;
  std::string why;
  if (!tqa::detail::ReadUndoJournal(journal, checked, why) || !checked.header) return 0;
  std::string where;
  const tqa::detail::EUndoFit fit = tqa::detail::FitOfFile(journal, checked, file, where);
  if (fit == tqa::detail::EUndoFit::Part && checked.whole) {
    if (tqa::detail::PutBackFormer(journal, checked, file) && file.GetSize() != checked.head.former) __builtin_trap();
  }
  return 0;
}
