// Arbitrary bytes as a QRX container: open it, read every entry whole and in pieces
// (never more than the entry's size), then on a writable copy grow an entry and empty or
// halve it; what is saved must open again with the same entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/qrxfile.h"

namespace {

std::unique_ptr<tqa::CMemFile> Copy(const uint8_t* data, size_t size) {
  auto f = tqa::CMemFile::Create();
  if (size > 0) f->Write(data, static_cast<uint32_t>(size));
  f->SeekToBegin();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  {
    tqa::CQRXFile qrx;
    if (!qrx.Open(Copy(data, size), true)) return 0;
    if (qrx.entries.size() > tqa::CQRXFile::kMaxSlots) std::abort();
    std::vector<uint8_t> buffer(4096);
    for (const auto& entry : qrx.entries) {
      tqa::IFile& f = entry->dataFile;
      f.SeekToBegin();
      uint64_t total = 0;
      for (uint32_t n; (n = f.Read(buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0;) {
        total += n;
        if (total > static_cast<uint64_t>(entry->size)) std::abort();
      }
      f.Seek(entry->size / 2, tqa::IFile::kBegin);
      (void)f.Read(buffer.data(), 7);
    }
    if (qrx.GetIndex(1, tqa::CQRXFile::kAnySubtype, 0, 0xFFFFFFFF, 0) != nullptr &&
        qrx.FindIndex(1, tqa::CQRXFile::kAnySubtype, 0, 0xFFFFFFFF, 0) == tqa::CQRXFile::kNone) {
      std::abort();
    }
  }
  // Writable, on a memory file kept apart so that what Close saves can be opened again.
  auto file = Copy(data, size);
  tqa::CMemFile* keep = file.get();
  tqa::CQRXFile qrx;
  std::unique_ptr<tqa::IFile> owned(file.release());
  if (!qrx.Open(std::move(owned), false)) return 0;
  if (!qrx.entries.empty()) {
    // The input's last byte picks the entry and whether it is emptied or halved.
    const uint8_t pick = data[size - 1];
    tqa::IFile& f = qrx.entries[pick % qrx.entries.size()]->dataFile;
    const int64_t before = f.GetSize();
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    f.Seek(0, tqa::IFile::kEnd);
    const uint32_t written = f.Write(bytes, sizeof bytes);
    if (written != 0 && written != sizeof bytes) std::abort();
    if (f.GetSize() != before + written) std::abort();
    f.SetSize((pick & 0x80) != 0 ? 0 : before / 2);
  }
  qrx.CreateIndex(7, 0, 1, tqa::CQRXFile::kNone);
  // Save and read back from the same bytes: the stream stays ours after the save.
  qrx.Save();
  std::vector<uint8_t> saved(keep->data(), keep->data() + keep->size());
  const size_t count = qrx.entries.size();
  tqa::CQRXFile again;
  if (!again.Open(Copy(saved.data(), saved.size()), true)) std::abort();
  if (again.entries.size() != count) std::abort();
  return 0;
}
