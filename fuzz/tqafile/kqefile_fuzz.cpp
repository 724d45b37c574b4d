// Arbitrary bytes as a KQE container: open it, read every entry whole and in pieces
// (never more than the entry's size, never past 4 GiB), and look entries up.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tqa/memfile.h"
#include "tqafile/kqefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  auto file = tqa::CMemFile::Create();
  if (size > 0) file->Write(data, static_cast<uint32_t>(size));
  file->SeekToBegin();
  tqa::CKQEFile kqe;
  if (!kqe.Open(std::move(file))) {
    if (kqe.isOpen || kqe.file != nullptr) std::abort();
    return 0;
  }
  if (kqe.entries.size() > tqa::CKQEFile::kMaxSlots || !kqe.IsReadOnly()) std::abort();
  std::vector<uint8_t> buffer(4096);
  for (const auto& entry : kqe.entries) {
    if (entry->size < 0 || entry->size > 0xFFFFFFFFll) std::abort();
    tqa::IFile& f = entry->dataFile;
    f.SeekToBegin();
    uint64_t total = 0;
    for (uint32_t n; (n = f.Read(buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0;) {
      total += n;
      if (total > static_cast<uint64_t>(entry->size)) std::abort();
    }
    f.Seek(entry->size / 2, tqa::IFile::kBegin);
    (void)f.Read(buffer.data(), 7);
    if (kqe.GetIndex(entry->type, entry->subtype, entry->version, entry->version, 0) == nullptr) std::abort();
  }
  if (kqe.CreateIndex(7, 0, 1, tqa::CKQEFile::kNone) != tqa::CKQEFile::kNone) std::abort();
  return 0;
}
