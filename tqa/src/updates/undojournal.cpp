// The undo journal's form: writing it, reading and checking it, fitting it to a file and
// putting the former bytes back.

#include "updates/undojournal.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fmt/format.h>

namespace tqa::detail {
namespace {

constexpr char kMagic[8] = {'T', 'Q', 'A', 'U', 'N', 'D', 'O', '4'};
// The form before, which kept a check of the bytes a change appends, not the bytes.
constexpr char kOldMagic[8] = {'T', 'Q', 'A', 'U', 'N', 'D', 'O', '3'};
// The present form, marked as the journal of a change that said false.
constexpr char kRefusedMagic[8] = {'T', 'Q', 'A', 'U', 'N', 'D', 'R', '4'};
constexpr uint32_t kFormerFlag = 1;
constexpr uint32_t kNewFlag = 2;

bool ReadAt(IFile& file, int64_t at, void* data, uint32_t n) {
  return file.Seek(at, IFile::kBegin) == at && file.Read(data, n) == n;
}

template <typename T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T Get(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The journal read from its start, a buffer at a time, its CRC-32 kept on the way.
class CJournalReader {
 public:
  CJournalReader(IFile& journal, int64_t size) : journal_(journal), size_(size) {}
  int64_t at() const { return at_; }
  uint32_t crc() const { return crc_; }
  // The check so far taken anew, as over the bytes given (what was read, as it counts).
  void Recount(const uint8_t* read, uint32_t n) { crc_ = UndoCrc(0, read, n); }
  bool failed() const { return failed_; }
  // The next n bytes (n no more than the buffer), or null where the journal ends first.
  const uint8_t* Take(uint32_t n) {
    if (size_ - at_ < n) return nullptr;
    if (end_ - begin_ < n) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      const auto more = static_cast<uint32_t>(std::min<int64_t>(buffer_.size() - end_, size_ - (at_ + end_)));
      if (!ReadAt(journal_, at_ + end_, buffer_.data() + end_, more)) {
        failed_ = true;
        return nullptr;
      }
      end_ += more;
    }
    const uint8_t* p = buffer_.data() + begin_;
    crc_ = UndoCrc(crc_, p, n);
    begin_ += n;
    at_ += n;
    return p;
  }

 private:
  IFile& journal_;
  int64_t size_;
  int64_t at_ = 0;
  uint32_t crc_ = 0;
  bool failed_ = false;
  std::array<uint8_t, 1u << 16> buffer_{};
  uint32_t begin_ = 0, end_ = 0;
};

}  // namespace

uint32_t UndoCrc(uint32_t crc, const void* data, size_t n) {
  return static_cast<uint32_t>(::crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

bool BuildUndoJournal(const SUndoHeader& header, const std::vector<std::pair<int64_t, int64_t>>& ranges,
                      const std::vector<int64_t>& edges, const UndoReader& former, const UndoReader& changed,
                      std::string& out) {
  out.clear();
  out.append(kMagic, 8);
  Put<uint64_t>(out, 0);  // the whole length, once known
  Put(out, header.device);
  Put(out, header.inode);
  Put(out, header.former);
  Put(out, header.length);
  Put(out, header.cut);
  Put(out, kUndoPieceBytes);
  Put<uint32_t>(out, 0);  // the header's check, once the length is in
  std::vector<int64_t> splits(edges);
  splits.push_back(header.former);
  splits.push_back(header.length);
  std::sort(splits.begin(), splits.end());
  uint8_t bytes[kUndoPieceBytes];
  for (const auto& [from, to] : ranges) {
    for (int64_t at = from; at < to;) {
      int64_t next = std::min(to, (at / kUndoPieceBytes + 1) * kUndoPieceBytes);
      if (const auto it = std::upper_bound(splits.begin(), splits.end(), at); it != splits.end()) next = std::min(next, *it);
      const auto n = static_cast<uint32_t>(next - at);
      const bool hasFormer = at < header.former, hasNew = at < header.length;
      const size_t lead = out.size();
      Put(out, at);
      Put(out, n);
      Put<uint32_t>(out, (hasFormer ? kFormerFlag : 0) | (hasNew ? kNewFlag : 0));
      if (hasFormer) {
        if (!former(at, bytes, n)) return false;
        out.append(reinterpret_cast<const char*>(bytes), n);
      }
      if (hasNew) {
        if (!changed(at, bytes, n)) return false;
        out.append(reinterpret_cast<const char*>(bytes), n);
      }
      Put(out, UndoCrc(0, out.data() + lead, out.size() - lead));
      at = next;
    }
  }
  const uint64_t total = out.size() + 4;
  std::memcpy(out.data() + 8, &total, 8);
  const uint32_t headCheck = UndoCrc(0, out.data(), kUndoHeaderBytes - 4);
  std::memcpy(out.data() + kUndoHeaderBytes - 4, &headCheck, 4);
  Put(out, UndoCrc(0, out.data(), out.size()));
  return true;
}

bool ReadUndoJournal(IFile& journal, SUndoJournal& out, std::string& why) {
  out = SUndoJournal{};
  const int64_t size = journal.GetSize();
  if (size < 0) return false;
  CJournalReader in(journal, size);
  const uint8_t* head = in.Take(kUndoHeaderBytes);
  if (head == nullptr) {
    why = in.failed() ? "cannot be read" : fmt::format("holds {} bytes, less than its header", size);
    return !in.failed();
  }
  out.oldForm = std::memcmp(head, kOldMagic, 8) == 0;
  out.refused = std::memcmp(head, kRefusedMagic, 8) == 0;
  // A refused change's mark is its magic alone: the checks are those of the present form.
  std::array<uint8_t, kUndoHeaderBytes> counted{};
  std::memcpy(counted.data(), head, kUndoHeaderBytes);
  if (out.refused) {
    std::memcpy(counted.data(), kMagic, 8);
    in.Recount(counted.data(), kUndoHeaderBytes);
  }
  head = counted.data();
  if ((std::memcmp(head, kMagic, 8) != 0 && !out.oldForm) || Get<uint32_t>(head + 60) != UndoCrc(0, head, 60) ||
      Get<uint32_t>(head + 56) != kUndoPieceBytes) {
    why = "has a damaged header";
    return true;
  }
  const uint64_t total = Get<uint64_t>(head + 8);
  SUndoHeader& h = out.head;
  h.device = Get<uint64_t>(head + 16);
  h.inode = Get<uint64_t>(head + 24);
  h.former = Get<int64_t>(head + 32);
  h.length = Get<int64_t>(head + 40);
  h.cut = Get<int64_t>(head + 48);
  if (h.former < 0 || h.length < 0 || h.cut < 0 || h.cut > std::min(h.former, h.length) ||
      total < kUndoHeaderBytes + 4) {
    why = "has a header that names impossible lengths";
    return true;
  }
  out.header = true;
  out.edges = {h.cut, h.former, h.length};
  // Where the pieces end: the trailer's place, or the journal's end where it is cut short.
  const int64_t piecesEnd = static_cast<int64_t>(std::min<uint64_t>(total - 4, static_cast<uint64_t>(size)));
  int64_t reached = 0;  // the end of the last piece
  bool intact = true;
  while (in.at() < piecesEnd) {
    const int64_t start = in.at();
    const uint8_t* lead = in.Take(kUndoPieceLead);
    if (lead == nullptr || in.at() > piecesEnd) {
      intact = false;
      break;
    }
    SUndoPiece p;
    p.at = Get<int64_t>(lead);
    const uint32_t length = Get<uint32_t>(lead + 8);
    const uint32_t flags = Get<uint32_t>(lead + 12);
    p.hasFormer = (flags & kFormerFlag) != 0;
    p.hasNew = (flags & kNewFlag) != 0;
    // Sizes and offsets from the journal are checked before they are used.
    if (length == 0 || length > kUndoPieceBytes || (flags & ~(kFormerFlag | kNewFlag)) != 0 || flags == 0 ||
        p.at < reached || p.at > std::max(h.former, h.length) - static_cast<int64_t>(length) ||
        p.hasFormer != (p.at < h.former) || p.hasNew != (p.at < h.length) ||
        (p.hasFormer && p.at + length > h.former) || (p.hasNew && p.at + length > h.length)) {
      why = fmt::format("holds a piece at byte {} that names no range of the file", start);
      intact = false;
      break;
    }
    p.length = static_cast<uint16_t>(length);
    uint32_t record = UndoCrc(0, lead, kUndoPieceLead);
    // Where the bytes that follow lie; null where the journal ends first.
    const auto take = [&](uint32_t n, int64_t& where) {
      where = in.at();
      const uint8_t* bytes = in.Take(n);
      if (bytes != nullptr) record = UndoCrc(record, bytes, n);
      return bytes;
    };
    bool whole = true;
    p.newChecked = out.oldForm && !p.hasFormer;
    if (p.hasFormer) whole = take(length, p.kept) != nullptr;
    if (whole && p.hasNew && !p.newChecked) whole = take(length, p.fresh) != nullptr;
    if (whole && p.newChecked) {
      int64_t crcAt = 0;
      const uint8_t* crc = take(4, crcAt);
      whole = crc != nullptr;
      if (whole) p.freshCrc = Get<uint32_t>(crc);
    }
    if (!whole) {
      intact = false;
      break;
    }
    const uint8_t* check = in.Take(4);
    if (check == nullptr || in.at() > piecesEnd) {
      intact = false;
      break;
    }
    reached = p.at + length;
    if (Get<uint32_t>(check) != record) {
      if (intact) why = fmt::format("holds a damaged piece at byte {}", start);
      intact = false;  // its neighbours may still be read
      continue;
    }
    out.edges.push_back(p.at);
    out.edges.push_back(reached);
    out.pieces.push_back(p);
  }
  if (in.failed()) return false;
  std::sort(out.edges.begin(), out.edges.end());
  const uint32_t wholeCrc = in.crc();
  const uint8_t* trailer = intact && in.at() == static_cast<int64_t>(total - 4) ? in.Take(4) : nullptr;
  if (in.failed()) return false;
  out.whole = trailer != nullptr && static_cast<uint64_t>(size) == total && Get<uint32_t>(trailer) == wholeCrc;
  if (!out.whole && why.empty())
    why = static_cast<uint64_t>(size) < total ? fmt::format("is cut short at {} of its {} bytes", size, total)
          : static_cast<uint64_t>(size) > total ? fmt::format("holds {} bytes past its end", size - static_cast<int64_t>(total))
                                                : "fails its check";
  // A change keeps every byte it cuts off or appends: a journal whose pieces leave a gap
  // there names lengths it does not hold (putting back would cut or grow the file to
  // them), and is no change's.
  if (out.whole) {
    int64_t held = h.cut;
    for (const SUndoPiece& p : out.pieces) {
      if (p.at + p.length <= held) continue;
      if (p.at > held) break;
      held = p.at + p.length;
    }
    if (held < std::max(h.former, h.length)) {
      out.whole = false;
      why = fmt::format("holds no piece at byte {} of the file, which its change cuts off or appends", held);
    }
  }
  return true;
}

EUndoFit FitOfFile(IFile& journal, const SUndoJournal& checked, IFile& file, std::string& why) {
  const SUndoHeader& h = checked.head;
  const int64_t size = file.GetSize();
  if (size < 0) {
    why = "the file cannot be read";
    return EUndoFit::Neither;
  }
  const auto badLength = [&] {
    why = fmt::format("the file's length {} is none that its change passes through ({} to {})", size, h.former,
                      h.length);
    return EUndoFit::Neither;
  };
  // The lengths a change cut short leaves: from the one it cuts to up to the longer of
  // the former and the new one, at the edge of a piece or inside the one being written.
  if (size < h.cut || size > std::max(h.former, h.length)) return badLength();
  bool lengthFits = std::binary_search(checked.edges.begin(), checked.edges.end(), size);
  bool allFormer = size == h.former, allNew = size == h.length;
  // The piece the change was writing when it stopped: it alone may be torn.
  const SUndoPiece* torn = nullptr;
  // The first piece within the former length that holds bytes of the change (written in
  // the second pass), and the first appended piece (the first pass) not there whole.
  const SUndoPiece* secondPass = nullptr;
  const SUndoPiece* firstPassShort = nullptr;
  // The appended piece of a journal of the form before that the file ends inside.
  const SUndoPiece* unproven = nullptr;
  uint8_t bytes[kUndoPieceBytes], former[kUndoPieceBytes], fresh[kUndoPieceBytes];
  for (const SUndoPiece& p : checked.pieces) {
    if (p.at >= size) {  // cut off, or not yet appended
      allFormer = allFormer && !p.hasFormer;
      allNew = allNew && !p.hasNew;
      if (!p.hasFormer && firstPassShort == nullptr) firstPassShort = &p;
      continue;
    }
    const auto n = static_cast<uint32_t>(std::min<int64_t>(p.length, size - p.at));
    const bool ends = n < p.length;  // the file ends inside it
    if (!ReadAt(file, p.at, bytes, n) || (p.hasFormer && !ReadAt(journal, p.kept, former, p.length)) ||
        (p.hasNew && !p.newChecked && !ReadAt(journal, p.fresh, fresh, p.length))) {
      why = "the file or the journal cannot be read";
      return EUndoFit::Neither;
    }
    if (p.newChecked && ends) {
      // The one piece a change cut short may be inside of; of its bytes such a journal
      // keeps only a check, which the bytes there cannot be held to.
      if (torn != nullptr) {
        why = fmt::format("the file ends at {}, inside bytes its change appends, and the bytes at offset {} are torn "
                          "as well: a change cut short tears one piece",
                          size, torn->at);
        return EUndoFit::Neither;
      }
      torn = unproven = &p;
      lengthFits = true;
      allFormer = allNew = false;
      continue;
    }
    // Where the file ends inside the piece, what it holds of it.
    const bool isFormer = p.hasFormer && std::memcmp(bytes, former, n) == 0;
    const bool isNew = p.hasNew && (p.newChecked ? UndoCrc(0, bytes, n) == p.freshCrc : std::memcmp(bytes, fresh, n) == 0);
    // Bytes cut off and not yet written again read as zeros.
    const bool isHole = !ends && p.at >= h.cut && h.cut < h.former &&
                        std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
    if (!p.hasFormer && (ends || !isNew) && firstPassShort == nullptr) firstPassShort = &p;
    // Bytes of the second pass: the change's where they are neither the former ones nor
    // zeros not yet written.
    if (p.hasFormer && !isFormer && !isHole && secondPass == nullptr) secondPass = &p;
    if (!ends && (isFormer || isNew || isHole)) {
      allFormer = allFormer && isFormer;
      allNew = allNew && isNew;
      continue;
    }
    // A write that stopped part-way (a full disk): the change's bytes up to a point, then
    // the former ones or the file's end. Nothing else tears a piece: a write killed, or
    // the disk's own, stops at the edge of a page or a sector, which is one of a piece;
    // putting back writes a piece in one write.
    bool isTorn = ends && isNew;
    if (!ends && p.hasFormer && p.hasNew && !p.newChecked) {
      uint32_t k = 0;
      while (k < n && bytes[k] == fresh[k]) ++k;
      isTorn = std::memcmp(bytes + k, former + k, n - k) == 0;
    }
    if (!isTorn || torn != nullptr) {
      why = isTorn ? fmt::format("the bytes at offset {} are torn between the change's and the former ones, as are those "
                                 "at {}: a change cut short tears one piece",
                                 p.at, torn->at)
                   : fmt::format("the bytes at offset {} are neither the former ones nor the change's", p.at);
      return EUndoFit::Neither;
    }
    torn = &p;
    if (ends) lengthFits = true;
    allFormer = allNew = false;
  }
  if (!lengthFits) return badLength();
  if (secondPass != nullptr && firstPassShort != nullptr) {
    why = fmt::format("the bytes at offset {} are the change's, written after those it appends from offset {} on, "
                      "which are not all there",
                      secondPass->at, firstPassShort->at);
    // A change of the form before wrote what it appended to a range that starts within
    // the former length with that range, after the rest, and synced nothing in between:
    // its file cut short may be so, as may one that another change wrote since.
    return checked.oldForm ? EUndoFit::Unproven : EUndoFit::Neither;
  }
  if (unproven != nullptr) {
    why = fmt::format("the file ends at {}, inside bytes its change appends from offset {}, of which a journal of "
                      "the form before keeps only a check, which cannot prove them",
                      size, unproven->at);
    return EUndoFit::Unproven;
  }
  return allNew ? EUndoFit::Changed : allFormer ? EUndoFit::Former : EUndoFit::Part;
}

bool HoldsOnlyEither(IFile& journal, const SUndoJournal& checked, IFile& file, std::string& why) {
  const SUndoHeader& h = checked.head;
  const int64_t size = file.GetSize();
  if (size < h.cut || size > std::max(h.former, h.length)) {
    why = fmt::format("the file's length {} is none that its change passes through ({} to {})", size, h.former,
                      h.length);
    return false;
  }
  uint8_t bytes[kUndoPieceBytes], former[kUndoPieceBytes], fresh[kUndoPieceBytes];
  for (const SUndoPiece& p : checked.pieces) {
    if (p.at >= size) continue;
    const auto n = static_cast<uint32_t>(std::min<int64_t>(p.length, size - p.at));
    if (!ReadAt(file, p.at, bytes, n) || (p.hasFormer && !ReadAt(journal, p.kept, former, p.length)) ||
        (p.hasNew && !ReadAt(journal, p.fresh, fresh, p.length))) {
      why = "the file or the journal cannot be read";
      return false;
    }
    for (uint32_t k = 0; k < n; ++k) {
      // Cut off and not yet written again, a byte reads as zero.
      if ((p.hasFormer && bytes[k] == former[k]) || (p.hasNew && bytes[k] == fresh[k]) ||
          (bytes[k] == 0 && p.at + k >= h.cut))
        continue;
      why = fmt::format("the byte at offset {} is neither the former one nor the change's", p.at + k);
      return false;
    }
  }
  return true;
}

bool MarkRefused(IFile& journal) {
  return journal.Seek(0, IFile::kBegin) == 0 && journal.Write(kRefusedMagic, 8) == 8 && journal.Sync();
}

bool PutBackFormer(IFile& journal, const SUndoJournal& checked, IFile& file) {
  uint8_t bytes[kUndoPieceBytes];
  for (const SUndoPiece& p : checked.pieces) {
    if (!p.hasFormer) continue;
    if (!ReadAt(journal, p.kept, bytes, p.length)) return false;
    if (file.Seek(p.at, IFile::kBegin) != p.at || file.Write(bytes, p.length) != p.length) return false;
  }
  // The former bytes on the disk before the appended ones go: a crash in between leaves
  // the file as the change's first pass did, which the journal still fits.
  const bool cuts = checked.head.length > checked.head.former;
  if (cuts && !file.Sync()) return false;
  // A length the file has already is not set again: that changes nothing, and some file
  // systems refuse even it (FAT through a user-space driver answers it with EPERM), which
  // would leave a file whose bytes are all back refused for good.
  return (file.GetSize() == checked.head.former || file.SetSize(checked.head.former)) && file.Sync();
}

}  // namespace tqa::detail
