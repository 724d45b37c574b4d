// The undo journal's form: writing its records, checking and applying it.

#include "updates/undojournal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tqa::detail {
namespace {

bool ReadAt(IFile& file, int64_t at, void* data, uint32_t n) {
  return file.Seek(at, IFile::kBegin) == at && file.Read(data, n) == n;
}

}  // namespace

uint32_t UndoCrc(uint32_t crc, const void* data, size_t n) {
  return static_cast<uint32_t>(::crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

void PutUndoHeader(std::string& out, const char (&magic)[8], int64_t former, int64_t tag, int64_t length,
                   uint32_t changed) {
  char head[kUndoHeaderBytes];
  std::memcpy(head, magic, 8);
  std::memcpy(head + 8, &former, 8);
  std::memcpy(head + 16, &tag, 8);
  std::memcpy(head + 24, &length, 8);
  std::memcpy(head + 32, &changed, 4);
  const uint32_t check = UndoCrc(0, head, 36);
  std::memcpy(head + 36, &check, 4);
  out.append(head, sizeof head);
}

bool ChangedBytesCrc(IFile& file, const std::vector<std::pair<int64_t, int64_t>>& kept, int64_t former, int64_t length,
                     uint32_t& crc) {
  crc = 0;
  std::vector<uint8_t> bytes;
  const auto add = [&](int64_t from, int64_t to) {
    for (int64_t at = from; at < to;) {
      const auto n = static_cast<uint32_t>(std::min<int64_t>(to - at, kUndoRecordBytes));
      bytes.resize(n);
      if (!ReadAt(file, at, bytes.data(), n)) return false;
      crc = UndoCrc(crc, bytes.data(), n);
      at += n;
    }
    return true;
  };
  for (const auto& [from, to] : kept)
    if (!add(from, std::min(to, length))) return false;
  return add(former, length);
}

bool HoldsChange(IFile& file, const SUndoJournal& checked) {
  uint32_t crc = 0;
  return checked.complete && checked.length >= 0 && file.GetSize() == checked.length &&
         ChangedBytesCrc(file, checked.kept, checked.former, checked.length, crc) && crc == checked.changed;
}

void PutUndoRecords(std::string& out, int64_t at, const uint8_t* bytes, uint64_t n) {
  for (uint64_t done = 0; done < n;) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(n - done, kUndoRecordBytes));
    const int64_t offset = at + static_cast<int64_t>(done);
    char lead[12];
    std::memcpy(lead, &offset, 8);
    std::memcpy(lead + 8, &length, 4);
    const uint32_t check = UndoCrc(UndoCrc(0, lead, 12), bytes + done, length);
    out.append(lead, 12);
    out.append(reinterpret_cast<const char*>(bytes + done), length);
    out.append(reinterpret_cast<const char*>(&check), 4);
    done += length;
  }
}

EUndoCheck CheckUndoJournal(IFile& journal, const char (&magic)[8], SUndoJournal& out, std::string& why) {
  out = SUndoJournal{};
  const int64_t size = journal.GetSize();
  if (size < 0) {
    why = "cannot be read";
    return EUndoCheck::Damaged;
  }
  if (size < kUndoHeaderBytes) return EUndoCheck::Nothing;
  uint8_t head[kUndoHeaderBytes];
  if (!ReadAt(journal, 0, head, kUndoHeaderBytes)) {
    why = "cannot be read";
    return EUndoCheck::Damaged;
  }
  uint32_t check;
  std::memcpy(&check, head + 36, 4);
  if (std::memcmp(head, magic, 8) != 0 || UndoCrc(0, head, 36) != check) {
    why = "has a damaged header";
    return EUndoCheck::Damaged;
  }
  std::memcpy(&out.former, head + 8, 8);
  std::memcpy(&out.tag, head + 16, 8);
  std::memcpy(&out.length, head + 24, 8);
  std::memcpy(&out.changed, head + 32, 4);
  if (out.former < 0 || out.length < 0) {
    why = "names a negative length";
    return EUndoCheck::Damaged;
  }
  std::vector<uint8_t> bytes;
  int64_t at = kUndoHeaderBytes;
  while (size - at >= 12) {
    uint8_t lead[12];
    if (!ReadAt(journal, at, lead, 12)) {
      why = "cannot be read";
      return EUndoCheck::Damaged;
    }
    int64_t offset;
    uint32_t length;
    std::memcpy(&offset, lead, 8);
    std::memcpy(&length, lead + 8, 4);
    if (offset < 0 || length == 0 || length > kUndoRecordBytes || offset > out.former - static_cast<int64_t>(length)) {
      why = "keeps a range outside the file";
      return EUndoCheck::Damaged;
    }
    const int64_t next = at + 12 + length + 4;
    if (next > size) break;  // cut short: it was being written
    bytes.resize(length + 4);
    if (journal.Read(bytes.data(), length + 4) != length + 4) {
      why = "cannot be read";
      return EUndoCheck::Damaged;
    }
    std::memcpy(&check, bytes.data() + length, 4);
    if (UndoCrc(UndoCrc(0, lead, 12), bytes.data(), length) != check) {
      // The last record may have been torn as it was written; one that others follow
      // was whole once.
      if (next == size) break;
      why = "has a damaged record";
      return EUndoCheck::Damaged;
    }
    out.highest = std::max(out.highest, offset + static_cast<int64_t>(length));
    out.kept.emplace_back(offset, offset + static_cast<int64_t>(length));
    at = next;
  }
  out.end = at;
  out.complete = at == size;
  return EUndoCheck::Whole;
}

bool ApplyUndoJournal(IFile& journal, const SUndoJournal& checked, IFile& file) {
  std::vector<uint8_t> bytes;
  for (int64_t at = kUndoHeaderBytes; at < checked.end;) {
    uint8_t lead[12];
    if (!ReadAt(journal, at, lead, 12)) return false;
    int64_t offset;
    uint32_t length;
    std::memcpy(&offset, lead, 8);
    std::memcpy(&length, lead + 8, 4);
    if (length == 0 || length > kUndoRecordBytes) return false;
    bytes.resize(length);
    if (journal.Read(bytes.data(), length) != length) return false;
    if (file.Seek(offset, IFile::kBegin) != offset || file.Write(bytes.data(), length) != length) return false;
    at += 12 + length + 4;
  }
  return file.SetSize(checked.former) && file.Sync();
}

}  // namespace tqa::detail
